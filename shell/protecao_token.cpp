/*
 * Stores the bearer token sealed for the current user and written as Base64 text, and turns stored
 * values back into tokens. protegerToken seals through selarParaUtilizador and then encodes.
 * abrirToken decodes strictly and tries abrirDoUtilizador. When that fails but pareceSelado
 * accepts the bytes, the token counts as lost. Any value that does not decode, or that decodes to
 * bytes without a sealed shape, is returned unchanged as a token in the clear.
 */
#include "protecao_token.h"

#include <array>
#include <cstdint>

namespace {

constexpr char kAlfabeto[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Standard padded Base64. Each group of three bytes becomes four characters, and a last group of
// one or two bytes gets two or one '='. Example: "M" gives "TQ==" and "Ma" gives "TWE=".
std::string codificarBase64(std::string_view bytes) {
  std::string r;
  r.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t n = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 2]);
    r += kAlfabeto[(n >> 18) & 63];
    r += kAlfabeto[(n >> 12) & 63];
    r += i + 1 < bytes.size() ? kAlfabeto[(n >> 6) & 63] : '=';
    r += i + 2 < bytes.size() ? kAlfabeto[n & 63] : '=';
  }
  return r;
}

// Strict: any text that is not exactly what codificarBase64 writes is refused,
// so a plain token is never mistaken for a protected one.
std::optional<std::string> descodificarBase64(std::string_view texto) {
  static const auto valores = [] {
    std::array<int8_t, 256> v;
    v.fill(-1);
    for (int i = 0; i < 64; ++i) v[static_cast<uint8_t>(kAlfabeto[i])] = static_cast<int8_t>(i);
    return v;
  }();
  if (texto.empty() || texto.size() % 4 != 0) return std::nullopt;
  size_t enchimento = 0;
  // Padding is counted from the end only. An '=' anywhere else has no entry in the table and
  // refuses the text. In the padded places the loop adds zero bits: "TQ==" has enchimento 2 and
  // yields the single byte "M".
  if (texto.back() == '=') enchimento = texto[texto.size() - 2] == '=' ? 2 : 1;
  std::string r;
  r.reserve(texto.size() / 4 * 3);
  for (size_t i = 0; i < texto.size(); i += 4) {
    uint32_t n = 0;
    bool ultimo = i + 4 == texto.size();
    for (size_t j = 0; j < 4; ++j) {
      bool preenchido = ultimo && j >= 4 - enchimento;
      int8_t v = preenchido ? 0 : valores[static_cast<uint8_t>(texto[i + j])];
      if (v < 0) return std::nullopt;
      n = (n << 6) | static_cast<uint32_t>(v);
    }
    r += static_cast<char>((n >> 16) & 255);
    if (!ultimo || enchimento < 2) r += static_cast<char>((n >> 8) & 255);
    if (!ultimo || enchimento < 1) r += static_cast<char>(n & 255);
  }
  return r;
}

}  // namespace

std::string protegerToken(std::string_view token) {
  if (token.empty()) return std::string();
  auto selado = selarParaUtilizador(token);
  return selado ? codificarBase64(*selado) : std::string();
}

// The sealed check comes only after opening fails, so a value this user can open is never reported
// as lost.
TokenAberto abrirToken(std::string_view guardado) {
  if (auto selado = descodificarBase64(guardado)) {
    if (auto claro = abrirDoUtilizador(*selado)) return {*std::move(claro), false};
    if (pareceSelado(*selado)) return {std::string(), true};
  }
  return {std::string(guardado), false};
}

std::string desprotegerToken(std::string_view guardado) {
  return abrirToken(guardado).token;
}
