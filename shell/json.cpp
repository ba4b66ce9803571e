/*
 * Scans and rewrites JSON text that a validator has already accepted, so the scanning helpers
 * never check syntax. They only find where a string literal, a bare literal or a nested value
 * ends. jsonCompactar and jsonIndentar walk the text once, dropping white space, passing string
 * literals through copiarTexto and re-emitting structure. jsonMembro skips whole member values
 * with fimValor and decodes each key with jsonString, while jsonTexto turns raw UTF-8 into a
 * quoted literal. Output of jsonTexto, jsonCompactar and jsonIndentar has <, > and & escaped.
 */
#include "json.h"

#include <cstdint>
#include <cstring>

#include "validacao_json.h"

namespace {

bool espaco(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

size_t saltarEspacos(std::string_view s, size_t i) {
  while (i < s.size() && espaco(s[i])) ++i;
  return i;
}

// Index just past the string literal that starts at s[i] == '"'.
size_t fimTexto(std::string_view s, size_t i) {
  // A backslash skips the character after it, so an escaped quote does not end the literal. A
  // literal with no closing quote runs to the end of the text.
  for (++i; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '"') {
      return i + 1;
    }
  }
  return s.size();
}

// Index just past a number, true, false or null.
size_t fimLiteral(std::string_view s, size_t i) {
  while (i < s.size() && !espaco(s[i]) && !std::strchr(",:]}", s[i])) ++i;
  return i;
}

// Index just past the value that starts at s[i]; the text is known valid.
size_t fimValor(std::string_view s, size_t i) {
  if (s[i] == '"') return fimTexto(s, i);
  if (s[i] != '{' && s[i] != '[') return fimLiteral(s, i);
  // Both bracket kinds share one counter, and string literals are skipped whole so brackets inside
  // them are not counted. For [1,{"a]":2}] the depth goes 1, 2, back to 1 and reaches 0 at the
  // last ], so the index just after it is returned.
  int profundidade = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '"') {
      i = fimTexto(s, i);
      continue;
    }
    if (c == '{' || c == '[') ++profundidade;
    if ((c == '}' || c == ']') && --profundidade == 0) return i + 1;
    ++i;
  }
  return s.size();
}

// Copies a string literal as written, except <, > and &, which would let a
// stored value close a script element or open markup once inside a page.
void copiarTexto(std::string_view literal, std::string& saida) {
  for (char c : literal) {
    switch (c) {
      case '<':
        // Any JSON parser decodes the escape back to the same character, so the stored value is
        // unchanged.
        saida += "\\u003c";
        break;
      case '>':
        saida += "\\u003e";
        break;
      case '&':
        saida += "\\u0026";
        break;
      default:
        saida += c;
    }
  }
}

// Length of the valid UTF-8 sequence at s[i], or 0.
size_t tamanhoUtf8(std::string_view s, size_t i) {
  // Lead bytes 0xC0, 0xC1 and those above 0xF4 are refused at once. The remaining overlong and
  // surrogate forms are caught only after the sequence is decoded.
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  size_t n;
  uint32_t cp;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  // The length is checked before any continuation byte is read.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // E0 80 80 decodes to 0, which is below 0x800, so this overlong three-byte form is refused.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  return n;
}

// jsonString only passes values up to 0x10FFFF that are not surrogates, so four bytes always
// suffice.
void escreverUtf8(uint32_t cp, std::string& saida) {
  if (cp < 0x80) {
    saida += static_cast<char>(cp);
  } else if (cp < 0x800) {
    saida += static_cast<char>(0xC0 | (cp >> 6));
    saida += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    saida += static_cast<char>(0xE0 | (cp >> 12));
    saida += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    saida += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    saida += static_cast<char>(0xF0 | (cp >> 18));
    saida += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    saida += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    saida += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Reads exactly four hex digits of either case, so "00E9" gives 0xE9. Returns nullopt if fewer
// than four characters remain or any digit is not hex.
std::optional<uint32_t> hex4(std::string_view s, size_t i) {
  if (i + 4 > s.size()) return std::nullopt;
  uint32_t v = 0;
  for (size_t k = i; k < i + 4; ++k) {
    char c = s[k];
    v <<= 4;
    if (c >= '0' && c <= '9') {
      v |= static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      v |= static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      v |= static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
  }
  return v;
}

// Only ASCII A–Z are folded; bytes of multi-byte UTF-8 compare as they are.
bool mesmoNome(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

void novaLinha(int nivel, std::string& saida) {
  saida += '\n';
  saida.append(static_cast<size_t>(nivel), ' ');
}

}  // namespace

bool jsonValido(std::string_view texto) {
  return jsonValidoTexto(texto);
}

std::string jsonTexto(std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  std::string saida;
  // The two extra bytes are for the quotes; escapes can still make the string grow.
  saida.reserve(s.size() + 2);
  saida += '"';
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      size_t n = tamanhoUtf8(s, i);
      if (n == 0) {
        saida += "\\ufffd";
        ++i;
      } else if (n == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
                 (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {
        // Line and paragraph separators end a line in older script parsers.
        saida += (s[i + 2] & 1) ? "\\u2029" : "\\u2028";
        // E2 80 A8 is U+2028 and E2 80 A9 is U+2029. The 0xFE mask matches both, and the low bit
        // picks which escape is written.
        i += 3;
      } else {
        saida.append(s.substr(i, n));
        i += n;
      }
      continue;
    }
    switch (c) {
      case '"':
        saida += "\\\"";
        break;
      case '\\':
        saida += "\\\\";
        break;
      case '\n':
        saida += "\\n";
        break;
      case '\r':
        saida += "\\r";
        break;
      case '\t':
        saida += "\\t";
        break;
      case '<':
      case '>':
      case '&':
        saida += "\\u00";
        saida += kHex[c >> 4];
        saida += kHex[c & 15];
        break;
      default:
        if (c < 0x20) {
          saida += "\\u00";
          saida += kHex[c >> 4];
          saida += kHex[c & 15];
        } else {
          saida += static_cast<char>(c);
        }
    }
    ++i;
  }
  saida += '"';
  return saida;
}

std::string jsonCompactar(std::string_view valido) {
  std::string saida;
  saida.reserve(valido.size());
  for (size_t i = 0; i < valido.size();) {
    char c = valido[i];
    // White space is dropped only outside strings; string literals are skipped whole, so spaces
    // inside them are kept.
    if (espaco(c)) {
      ++i;
    } else if (c == '"') {
      size_t fim = fimTexto(valido, i);
      copiarTexto(valido.substr(i, fim - i), saida);
      i = fim;
    } else {
      saida += c;
      ++i;
    }
  }
  return saida;
}

std::string jsonIndentar(std::string_view valido, int nivel) {
  std::string saida;
  saida.reserve(valido.size() * 2);
  for (size_t i = 0; i < valido.size();) {
    char c = valido[i];
    if (espaco(c)) {
      ++i;
    } else if (c == '"') {
      size_t fim = fimTexto(valido, i);
      copiarTexto(valido.substr(i, fim - i), saida);
      i = fim;
    } else if (c == '{' || c == '[') {
      // Looks past white space to see whether the container is empty before opening a new indented
      // line.
      size_t j = saltarEspacos(valido, i + 1);
      saida += c;
      if (j < valido.size() && (valido[j] == '}' || valido[j] == ']')) {
        saida += valido[j];  // an empty object or array stays on one line
        i = j + 1;
      } else {
        // The level rises before the newline on opening and falls before it on closing. At level
        // 0, {"a":1} becomes {, newline, one space, "a": 1, newline, }.
        novaLinha(++nivel, saida);
        i = j;
      }
    } else if (c == '}' || c == ']') {
      novaLinha(--nivel, saida);
      saida += c;
      ++i;
    } else if (c == ',') {
      saida += ',';
      novaLinha(nivel, saida);
      ++i;
    } else if (c == ':') {
      saida += ": ";
      ++i;
    } else {
      // Numbers, true, false and null are copied exactly as written.
      size_t fim = fimLiteral(valido, i);
      saida.append(valido.substr(i, fim - i));
      i = fim;
    }
  }
  return saida;
}

std::optional<std::string_view> jsonMembro(std::string_view objeto, std::string_view nome) {
  // The whole text is validated first, so the scanning helpers below may assume valid input.
  if (!jsonValido(objeto)) return std::nullopt;
  size_t i = saltarEspacos(objeto, 0);
  if (i >= objeto.size() || objeto[i] != '{') return std::nullopt;
  i = saltarEspacos(objeto, i + 1);
  while (i < objeto.size() && objeto[i] == '"') {
    size_t fimNome = fimTexto(objeto, i);
    std::optional<std::string> chave = jsonString(objeto.substr(i, fimNome - i));
    i = saltarEspacos(objeto, fimNome);
    // In valid text the character after the key and its white space is the colon.
    i = saltarEspacos(objeto, i + 1);  // past ':'
    size_t fim = fimValor(objeto, i);
    // The first matching key wins. The value is returned as raw text, neither decoded nor
    // re-escaped.
    if (chave && mesmoNome(*chave, nome)) return objeto.substr(i, fim - i);
    i = saltarEspacos(objeto, fim);
    if (i < objeto.size() && objeto[i] == ',') i = saltarEspacos(objeto, i + 1);
  }
  return std::nullopt;
}

std::optional<std::string> jsonString(std::string_view valor) {
  size_t i = saltarEspacos(valor, 0);
  if (i >= valor.size() || valor[i] != '"') return std::nullopt;
  std::string saida;
  for (++i; i < valor.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(valor[i]);
    if (c == '"') {
      // Anything other than white space after the closing quote makes the text not a single
      // string.
      return saltarEspacos(valor, i + 1) == valor.size() ? std::optional(saida) : std::nullopt;
    }
    // Raw control bytes are refused, while bytes of 0x80 and above are copied without a UTF-8
    // check.
    if (c < 0x20) return std::nullopt;
    if (c != '\\') {
      saida += static_cast<char>(c);
      continue;
    }
    if (++i >= valor.size()) return std::nullopt;
    switch (valor[i]) {
      case '"':
      case '\\':
      case '/':
        saida += valor[i];
        break;
      case 'b':
        saida += '\b';
        break;
      case 'f':
        saida += '\f';
        break;
      case 'n':
        saida += '\n';
        break;
      case 'r':
        saida += '\r';
        break;
      case 't':
        saida += '\t';
        break;
      case 'u': {
        std::optional<uint32_t> cp = hex4(valor, i + 1);
        if (!cp) return std::nullopt;
        i += 4;
        if (*cp >= 0xD800 && *cp <= 0xDBFF && i + 6 < valor.size() && valor[i + 1] == '\\' &&
            valor[i + 2] == 'u') {
          std::optional<uint32_t> baixo = hex4(valor, i + 3);
          if (baixo && *baixo >= 0xDC00 && *baixo <= 0xDFFF) {
            *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*baixo - 0xDC00);
            // Skips the second escape. If that escape is not a low surrogate, it is left for the
            // next pass and the first becomes U+FFFD.
            i += 6;
          }
        }
        // A lone surrogate cannot be written as UTF-8.
        if (*cp >= 0xD800 && *cp <= 0xDFFF) *cp = 0xFFFD;
        escreverUtf8(*cp, saida);
        break;
      }
      default:
        return std::nullopt;
    }
  }
  // Reached only when the closing quote is missing.
  return std::nullopt;
}
