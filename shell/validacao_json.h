#pragma once

#include <cstddef>
#include <string_view>

// Validation of whole JSON texts, which for the docs map can reach 200 MiB.
// Both validators accept the same texts. The fast one exists only where its
// library builds; the portable one builds everywhere.

// Bytes that callers keep readable after the end of a text for
// jsonValidoComFolga; the validators no longer read them.
inline constexpr std::size_t kFolgaJson = 64;

// As jsonValido, without copying.
bool jsonValidoComFolga(std::string_view texto);

// The fast validator; `comFolga` is kept for older callers and changes nothing.
bool jsonValidoRapido(std::string_view texto, bool comFolga);

// The portable validator: streams through the text with no tree in memory.
bool jsonValidoPortatil(std::string_view texto);

// As jsonValidoPortatil, for a text whose UTF-8 has been checked already.
bool jsonGramaticaValida(std::string_view texto);
