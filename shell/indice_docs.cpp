/*
 * Builds an IndiceDocs in one pass. VarredorDocs takes the file in pieces and follows its place in
 * the top-level object with a small state machine. For each member it records the decoded key and
 * the value's byte range through IndiceDocs::juntar, and it folds every piece into the CRC. Nested
 * values are not parsed: only their strings and brackets are followed, to find where they end.
 * IndiceDocs keeps entries in file order in ordem and finds them through tabela_, an
 * open-addressing table of packed hash and position that is rebuilt at double size once it passes
 * half full.
 */
#include "indice_docs.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "crc32c.h"
#include "json.h"

namespace {

bool espaco(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A key as written, quotes included, decoded. Keys without an escape (all
// of the page's) need only their quotes taken off.
std::optional<std::string> decodificar(const std::string& bruta) {
  // Without a backslash, the text between the quotes is the key. A raw control character still
  // makes it invalid, so such a key is rejected.
  if (bruta.find('\\') == std::string::npos) {
    for (unsigned char c : bruta)
      if (c < 0x20) return std::nullopt;
    return bruta.substr(1, bruta.size() - 2);
  }
  return jsonString(bruta);
}

}  // namespace

namespace {

std::uint32_t espalhar(std::string_view chave) {
  // Folds the 64-bit std::hash into 32 bits so that it fits the slot's high half.
  std::uint64_t h = std::hash<std::string_view>{}(chave);
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

}  // namespace

std::size_t IndiceDocs::procurar(std::string_view chave, std::uint32_t h) const {
  // The table size is 64 doubled as often as needed, always a power of two, so the mask wraps the
  // linear probe. It is kept at most half full, so the loop always reaches a free slot.
  std::size_t mascara = tabela_.size() - 1;
  for (std::size_t s = h & mascara;; s = (s + 1) & mascara) {
    std::uint64_t v = tabela_[s];
    // The stored hash is compared first, so most other keys are passed without a string
    // comparison.
    if (v == 0) return s;
    if (static_cast<std::uint32_t>(v >> 32) == h &&
        ordem[static_cast<std::uint32_t>(v) - 1].chave == chave)
      return s;
  }
}

void IndiceDocs::colocar(std::size_t i) {
  std::uint32_t h = espalhar(ordem[i].chave);
  // The low half stores the position plus one, so that 0 stays the free mark. A repeated key finds
  // its old slot and overwrites it: "a" at positions 0 and then 5 leaves the slot holding 6.
  tabela_[procurar(ordem[i].chave, h)] = (static_cast<std::uint64_t>(h) << 32) | (i + 1);
}

const EntradaIndice* IndiceDocs::achar(std::string_view chave) const {
  if (tabela_.empty()) return nullptr;
  std::uint64_t v = tabela_[procurar(chave, espalhar(chave))];
  return v == 0 ? nullptr : &ordem[static_cast<std::uint32_t>(v) - 1];
}

void IndiceDocs::juntar(std::string chave, std::uint64_t inicio, std::uint64_t fim) {
  ordem.push_back(EntradaIndice{std::move(chave), inicio, fim});
  if (2 * ordem.size() > tabela_.size()) {
    // Re-placing the entries in order makes a repeated key end up pointing at its last position,
    // as single inserts do.
    tabela_.assign(std::max<std::size_t>(64, tabela_.size() * 2), 0);
    for (std::size_t i = 0; i < ordem.size(); ++i) colocar(i);
  } else {
    colocar(ordem.size() - 1);
  }
}

bool IndiceDocs::viva(std::size_t i) const {
  // A replaced entry stays in ordem, but the table points only at the last one with that key.
  return achar(ordem[i].chave) == &ordem[i];
}

void IndiceDocs::limpar() {
  ordem.clear();
  tabela_.clear();
}

void VarredorDocs::alimentar(std::string_view pedaco) {
  // crc is chained across calls, so the pieces must arrive in file order.
  indice_.crc = crc32c(indice_.crc, pedaco);
  const char* p = pedaco.data();
  const char* fim = p + pedaco.size();
  while (p < fim) {
    // Most of the map is the inside of documents: skip it a run at a time.
    if (estado_ == Estado::Valor && !escalar_) {
      if (emTexto_) {
        const char* q = p;
        // After a backslash the next character is escaped, so it must go through caracter rather
        // than be skipped.
        if (!escape_) {
          while (q < fim && *q != '"' && *q != '\\') ++q;
        }
        pos_ += static_cast<std::uint64_t>(q - p);
        p = q;
        // pos_ advances over each skipped run, so positions stay offsets into the whole file
        // across pieces.
        if (p == fim) break;
      } else if (profundidade_ > 0) {
        // Outside strings only quotes and brackets change the depth. A top-level scalar is not
        // skipped, because it ends on white space, a comma or a brace.
        const char* q = p;
        while (q < fim && *q != '"' && *q != '{' && *q != '}' && *q != '[' && *q != ']') ++q;
        pos_ += static_cast<std::uint64_t>(q - p);
        p = q;
        if (p == fim) break;
      }
    }
    caracter(*p++);
    ++pos_;
  }
}

void VarredorDocs::caracter(char c) {
  switch (estado_) {
    case Estado::Antes:
      if (espaco(c)) return;
      estado_ = c == '{' ? Estado::EsperaChave : Estado::Erro;
      return;
    case Estado::EsperaChave:
      if (espaco(c)) return;
      // A closing brace right after a comma is an error, so {"a":1,} fails.
      if (c == '}' && !virgula_) {
        estado_ = Estado::Fim;
        return;
      }
      if (c != '"') {
        estado_ = Estado::Erro;
        return;
      }
      // The opening quote is kept, because decodificar strips it or parses the key as a JSON
      // string.
      chaveBruta_ = "\"";
      escape_ = false;
      virgula_ = false;
      estado_ = Estado::Chave;
      return;
    case Estado::Chave:
      chaveBruta_ += c;
      if (escape_) {
        escape_ = false;
      } else if (c == '\\') {
        escape_ = true;
      } else if (c == '"') {
        estado_ = Estado::DoisPontos;
      }
      return;
    case Estado::DoisPontos:
      if (espaco(c)) return;
      estado_ = c == ':' ? Estado::EsperaValor : Estado::Erro;
      return;
    case Estado::EsperaValor:
      if (espaco(c)) return;
      // pos_ has not yet advanced for c, so inicio_ is the offset of the value's first character.
      inicio_ = pos_;
      estado_ = Estado::Valor;
      emTexto_ = c == '"';
      escape_ = false;
      escalar_ = !emTexto_ && c != '{' && c != '[';
      profundidade_ = (c == '{' || c == '[') ? 1 : 0;
      if (c == '}' || c == ']' || c == ',' || c == ':') estado_ = Estado::Erro;
      return;
    case Estado::Valor: {
      bool acabou = false;
      if (escalar_) {
        if (espaco(c) || c == ',' || c == '}') {
          // The scalar ended just before this character.
          auto chave = decodificar(chaveBruta_);
          if (!chave) {
            estado_ = Estado::Erro;
            return;
          }
          // The value ends at the terminator's offset. In {"a":12} the value starts at 5 and ends
          // at 7.
          indice_.juntar(std::move(*chave), inicio_, pos_);
          estado_ = Estado::Depois;
          // The terminator is fed again in Depois, so the comma or brace is still seen.
          caracter(c);
          return;
        }
        return;
      }
      if (emTexto_) {
        if (escape_) {
          escape_ = false;
        } else if (c == '\\') {
          escape_ = true;
        } else if (c == '"') {
          emTexto_ = false;
          // A string ends the value only at depth 0, that is, when the value itself is a string.
          acabou = profundidade_ == 0;
        }
      } else if (c == '"') {
        emTexto_ = true;
      } else if (c == '{' || c == '[') {
        ++profundidade_;
      } else if (c == '}' || c == ']') {
        acabou = --profundidade_ == 0;
      }
      if (acabou) {
        auto chave = decodificar(chaveBruta_);
        if (!chave) {
          estado_ = Estado::Erro;
          return;
        }
        // c is the value's last byte, hence pos_ + 1.
        indice_.juntar(std::move(*chave), inicio_, pos_ + 1);
        estado_ = Estado::Depois;
      }
      return;
    }
    case Estado::Depois:
      if (espaco(c)) return;
      if (c == ',') {
        virgula_ = true;
        estado_ = Estado::EsperaChave;
      } else if (c == '}') {
        estado_ = Estado::Fim;
      } else {
        estado_ = Estado::Erro;
      }
      return;
    case Estado::Fim:
      // Only white space may follow the closing brace.
      if (!espaco(c)) estado_ = Estado::Erro;
      return;
    case Estado::Erro:
      return;
  }
}

bool VarredorDocs::terminar() {
  // bytes is set even on failure, to the count of bytes fed.
  indice_.bytes = pos_;
  if (estado_ == Estado::Antes) return true;
  return estado_ == Estado::Fim;
}

bool indexarDocs(std::string_view texto, IndiceDocs& indice) {
  VarredorDocs v;
  v.alimentar(texto);
  bool ok = v.terminar();
  // The index is handed over even when ok is false, holding whatever was indexed before the error.
  indice = std::move(v.indice());
  return ok;
}
