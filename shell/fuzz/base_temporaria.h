#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "arranque.h"
#include "plataforma.h"

// A base folder of the harness's own, in memory when the system offers it:
// every save flushes to the disk, and a real disk would slow the run a
// hundredfold. The cloud address points at a closed port.
inline std::filesystem::path& raizTemporaria() {
  static std::filesystem::path raiz;
  return raiz;
}

inline void baseTemporaria() {
  std::filesystem::path raiz = std::filesystem::exists("/dev/shm")
                                   ? std::filesystem::path("/dev/shm")
                                   : std::filesystem::temp_directory_path();
  std::string modelo = (raiz / "tavik-fuzz-XXXXXX").string();
  if (!mkdtemp(modelo.data())) abort();
  raizTemporaria() = modelo;
  atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(raizTemporaria(), ec);
  });
  setenv("LOCALAPPDATA", modelo.c_str(), 1);
  setenv("TAVIK_CAIXA_SERVIDOR", "http://127.0.0.1:9", 1);
  iniciarDefinicoes();
  plataforma::criarPastaPrivada(definicoes().dados);
}
