#include "validacao_json.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "corpo_em_curso.h"

namespace {

using Byte = unsigned char;

constexpr std::uint64_t kUns = 0x0101010101010101ull;
constexpr std::uint64_t kAltos = 0x8080808080808080ull;

// Whether any of the eight bytes is below `n` (n <= 128): exact for "any".
constexpr std::uint64_t abaixo(std::uint64_t v, Byte n) {
  return (v - kUns * n) & ~v & kAltos;
}
constexpr std::uint64_t igual(std::uint64_t v, Byte c) {
  return abaixo(v ^ (kUns * c), 1);
}

// The index of the first byte flagged in a word loaded from memory.
int primeiro(std::uint64_t achados) {
  if constexpr (std::endian::native == std::endian::little) return std::countr_zero(achados) / 8;
  return std::countl_zero(achados) / 8;
}

bool espaco(int c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}
bool digito(int c) {
  return c >= '0' && c <= '9';
}
bool hex(int c) {
  return digito(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The text as a cursor; with a body still arriving, running out of bytes
// waits for the next piece.
class Leitor {
 public:
  Leitor(std::string_view texto, CorpoEmCurso* corpo)
      : inicio_(reinterpret_cast<const Byte*>(texto.data())),
        p_(inicio_),
        fim_(inicio_ + texto.size()),
        corpo_(corpo) {}

  // The next byte without taking it; -1 at the end of the text.
  int ver() { return p_ < fim_ || mais() ? *p_ : -1; }
  int tirar() {
    int c = ver();
    if (c >= 0) ++p_;
    return c;
  }
  bool tirar(int esperado) {
    if (ver() != esperado) return false;
    ++p_;
    return true;
  }

  void saltarEspacos() {
    if (p_<fim_&& * p_> ' ') return;  // compact text, the usual case
    for (;;) {
      while (p_ < fim_ && espaco(*p_)) ++p_;
      if (p_ < fim_ || !mais()) return;
    }
  }

  // After the opening quote.
  bool texto() {
    for (;;) {
      // The bulk of a docs map: eight plain ASCII bytes at a time.
      while (fim_ - p_ >= 8) {
        std::uint64_t v;
        std::memcpy(&v, p_, 8);
        std::uint64_t achados = (v & kAltos) | abaixo(v, 0x20) | igual(v, '"') | igual(v, '\\');
        if (achados) {
          // The lowest flag is exact, and the bytes are in memory order.
          p_ += primeiro(achados);
          break;
        }
        p_ += 8;
      }
      int c = tirar();
      if (c == '"') return true;
      if (c < 0x20) return false;  // the end of the text, too
      if (c == '\\') {
        if (!escape()) return false;
      } else if (c >= 0x80 && !utf8(c)) {
        return false;
      }
    }
  }

  // After the first character, '-' or a digit.
  bool numero(int c) {
    if (c == '-') c = tirar();
    if (c != '0') {
      if (c < '1' || c > '9') return false;
      digitos();
    }
    if (ver() == '.') {
      ++p_;
      if (!digitos()) return false;
    }
    int e = ver();
    if (e == 'e' || e == 'E') {
      ++p_;
      int s = ver();
      if (s == '+' || s == '-') ++p_;
      if (!digitos()) return false;
    }
    return true;
  }

  bool literal(const char* resto) {
    for (; *resto; ++resto) {
      if (!tirar(*resto)) return false;
    }
    return true;
  }

 private:
  bool mais() {
    if (!corpo_) return false;
    std::size_t ja = static_cast<std::size_t>(fim_ - inicio_);
    std::size_t n = corpo_->esperar(ja);
    if (n <= ja) return false;
    fim_ = inicio_ + n;
    return true;
  }

  bool digitos() {
    if (!digito(ver())) return false;
    while (digito(ver())) ++p_;
    return true;
  }

  bool escape() {
    int c = tirar();
    switch (c) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        return true;
      case 'u':
        for (int i = 0; i < 4; ++i) {
          if (!hex(tirar())) return false;
        }
        return true;
      default:
        return false;
    }
  }

  // The rest of a multi-byte character: no overlong forms, no surrogates,
  // nothing past U+10FFFF.
  bool utf8(int c) {
    int segue;
    int min = 0x80, max = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      segue = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      segue = 2;
      if (c == 0xE0) min = 0xA0;
      if (c == 0xED) max = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      segue = 3;
      if (c == 0xF0) min = 0x90;
      if (c == 0xF4) max = 0x8F;
    } else {
      return false;
    }
    int b = tirar();
    if (b < min || b > max) return false;
    for (int i = 1; i < segue; ++i) {
      b = tirar();
      if (b < 0x80 || b > 0xBF) return false;
    }
    return true;
  }

  const Byte* inicio_;
  const Byte* p_;
  const Byte* fim_;
  CorpoEmCurso* corpo_;
};

// A member's name and its colon, white space before each.
bool chave(Leitor& l) {
  l.saltarEspacos();
  if (!l.tirar('"') || !l.texto()) return false;
  l.saltarEspacos();
  return l.tirar(':');
}

// Without recursion, so that no nesting can exhaust the call stack: the
// kind of each enclosing container, object or array, is one bit on a stack
// of its own, and the innermost one's is kept at hand.
class Pilha {
 public:
  bool vazia() const { return n_ == 0; }
  // Keeps the kind of the container being left for later.
  void guardar(bool objeto) {
    if (n_ / 64 == bits_.size()) bits_.push_back(0);
    std::uint64_t bit = std::uint64_t{1} << (n_ % 64);
    bits_[n_ / 64] = objeto ? bits_[n_ / 64] | bit : bits_[n_ / 64] & ~bit;
    ++n_;
  }
  bool retomar() {
    --n_;
    return (bits_[n_ / 64] >> (n_ % 64)) & 1;
  }

 private:
  std::vector<std::uint64_t> bits_;
  std::size_t n_ = 0;
};

bool validar(Leitor& l) {
  Pilha fora;
  bool dentro = false;  // whether any container is open
  bool objeto = false;  // the innermost one's kind
  auto abrir = [&](bool eObjeto) {
    if (dentro) fora.guardar(objeto);
    dentro = true;
    objeto = eObjeto;
  };
  for (;;) {
    l.saltarEspacos();
    int c = l.tirar();
    switch (c) {
      case '{':
        l.saltarEspacos();
        if (l.tirar('}')) break;
        abrir(true);
        if (!chave(l)) return false;
        continue;
      case '[':
        l.saltarEspacos();
        if (l.tirar(']')) break;
        abrir(false);
        continue;
      case '"':
        if (!l.texto()) return false;
        break;
      case 't':
        if (!l.literal("rue")) return false;
        break;
      case 'f':
        if (!l.literal("alse")) return false;
        break;
      case 'n':
        if (!l.literal("ull")) return false;
        break;
      default:
        if (c != '-' && !digito(c)) return false;
        if (!l.numero(c)) return false;
    }
    // A value ended: it may close containers, and a comma opens the next.
    for (;;) {
      l.saltarEspacos();
      if (!dentro) return l.ver() < 0;
      int d = l.tirar();
      if (d == ',') {
        if (objeto && !chave(l)) return false;
        break;
      }
      if (d != (objeto ? '}' : ']')) return false;
      if (fora.vazia()) {
        dentro = false;
      } else {
        objeto = fora.retomar();
      }
    }
  }
}

}  // namespace

bool jsonValidoTexto(std::string_view texto) {
  Leitor l(texto, nullptr);
  return validar(l);
}

bool jsonValidoEmCurso(CorpoEmCurso& corpo) {
  Leitor l(std::string_view(corpo.dados(), 0), &corpo);
  return validar(l);
}
