#pragma once

#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

class CorpoEmCurso;

// Replaces a state file so that a process cut off at any moment, or a power
// cut, leaves either the old file or the new one, never a mix.
std::error_code gravarAtomico(const std::filesystem::path& caminho, std::string_view bytes);

// As above, asking `confirmar` once the new bytes are on the disk and before
// they replace the file: false leaves the file as it was and returns
// std::errc::operation_canceled. Lets a slow check of the bytes run while
// they are written.
std::error_code gravarAtomico(const std::filesystem::path& caminho, std::string_view bytes,
                              const std::function<bool()>& confirmar);

// As above for bytes still arriving, through the temporary file given: each
// piece goes to it as it comes. A body that ends short of its length is
// never put in place; it returns std::errc::operation_canceled as a refusal.
std::error_code gravarAtomico(const std::filesystem::path& caminho,
                              const std::filesystem::path& temporario, CorpoEmCurso& bytes,
                              const std::function<bool()>& confirmar);
