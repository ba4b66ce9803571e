#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

// Replaces a state file so that a process cut off at any moment, or a power
// cut, leaves either the old file or the new one, never a mix.
std::error_code gravarAtomico(const std::filesystem::path& caminho, std::string_view bytes);
