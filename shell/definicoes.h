#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "cliente_https.h"

// Process-wide settings, fixed by the start sequence before any background
// task exists and only read afterwards.
struct Definicoes {
  std::string servidor;             // cloud base address, no trailing slash added or removed
  std::filesystem::path base;       // base folder
  std::filesystem::path dados;      // data folder: base / "dados"
  std::filesystem::path instalado;  // the installed executable
  // Each cloud call, redirects and all, ends within this; tests shorten it.
  std::chrono::milliseconds prazoNuvem = kPrazoPedido;
};

inline constexpr const char* kVersao = "1.0.4";
inline constexpr const char* kAgenteUtilizador = "Tavik-Caixa/1.0.4";
inline constexpr unsigned short kPorta = 47231;

const Definicoes& definicoes();
