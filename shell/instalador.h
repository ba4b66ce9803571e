#pragma once

#include <filesystem>
#include <system_error>

// Copies the running executable to its installed place, makes the shortcuts
// and starts the installed copy.
void instalar();

// Removes the shortcuts and the executable; the sales data, config.json and
// the window's profile stay.
void desinstalar();

// Replaces `destino` by a copy of `origem`, keeping the replaced file as
// "<destino>.antigo". The copy is written as "<destino>.novo" first, so a
// failed copy never leaves a broken program in place.
std::error_code copiar(const std::filesystem::path& origem, const std::filesystem::path& destino);

// The shortcuts to the installed place; failures are silent.
void atalhos();
