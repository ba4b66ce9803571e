#pragma once

#include <filesystem>
#include <string_view>

#include "definicoes.h"

// The base folder: LOCALAPPDATA/Tavik Caixa, else the user's configuration
// folder joined with "Tavik Caixa".
std::filesystem::path pastaBase();

// Fixes the process-wide settings from the environment. Called once, before
// any background task starts.
void iniciarDefinicoes();

// True when `executavel` is the installed place: the same file on the disk;
// when either cannot be looked at, the same path, letters compared without
// regard to case.
bool instalado(const std::filesystem::path& executavel, const std::filesystem::path& lugar);

// The whole start sequence: picks the role and runs it; returns the exit code.
int arrancar(int argc, char** argv);
