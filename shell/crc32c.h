#pragma once

#include <cstdint>
#include <string_view>

// CRC-32C (Castagnoli). Continues from `crc` (0 to start), so a text that
// arrives in pieces gives the same value as the whole.
std::uint32_t crc32c(std::uint32_t crc, std::string_view bytes);
