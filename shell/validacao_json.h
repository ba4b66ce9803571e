#pragma once

#include <cstddef>
#include <string_view>

// Validation of whole JSON texts, which for the docs map can reach 200 MiB.
// The fast validator exists only where its library builds; the portable one
// builds everywhere and judges the texts the fast one cannot.

// Bytes that must be readable after the end of a text for jsonValidoComFolga.
inline constexpr std::size_t kFolgaJson = 64;

// As jsonValido, without copying: the caller guarantees kFolgaJson readable
// bytes after the end of `texto` (their content does not matter).
bool jsonValidoComFolga(std::string_view texto);

// The fast validator; `comFolga` as above.
bool jsonValidoRapido(std::string_view texto, bool comFolga);

// The portable validator: streams through the text with no tree in memory.
bool jsonValidoPortatil(std::string_view texto);
