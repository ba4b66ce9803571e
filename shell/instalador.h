#pragma once

#include <filesystem>
#include <functional>
#include <system_error>

// Copies the running executable to its installed place, makes the shortcuts
// and starts the installed copy.
void instalar();

// Removes the shortcuts and the executable; the sales data, config.json and
// the window's profile stay.
void desinstalar();

// Replaces `destino` by a copy of `origem`, keeping the replaced file as
// "<destino>.antigo". The copy is written as "<destino>.novo" first, so a
// failed copy never leaves a broken program in place, and a new copy that
// cannot take the name gives it back to the replaced one.
// `renomear` stands for the file system's rename (tests make it fail).
using Renomear = std::function<void(const std::filesystem::path&, const std::filesystem::path&,
                                    std::error_code&)>;
std::error_code copiar(const std::filesystem::path& origem, const std::filesystem::path& destino,
                       const Renomear& renomear = nullptr);

// The shortcuts to the installed place; failures are silent.
void atalhos();
