#include "indice_docs.h"

#include "crc32c.h"
#include "json.h"

namespace {

bool espaco(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

const EntradaIndice* IndiceDocs::achar(std::string_view chave) const {
  auto it = posicao.find(std::string(chave));
  return it == posicao.end() ? nullptr : &ordem[it->second];
}

void IndiceDocs::juntar(std::string chave, std::uint64_t inicio, std::uint64_t fim) {
  posicao[chave] = ordem.size();
  ordem.push_back(EntradaIndice{std::move(chave), inicio, fim});
}

bool IndiceDocs::viva(std::size_t i) const {
  auto it = posicao.find(ordem[i].chave);
  return it != posicao.end() && it->second == i;
}

void VarredorDocs::alimentar(std::string_view pedaco) {
  indice_.crc = crc32c(indice_.crc, pedaco);
  const char* p = pedaco.data();
  const char* fim = p + pedaco.size();
  while (p < fim) {
    // Most of the map is the inside of documents: skip it a run at a time.
    if (estado_ == Estado::Valor && !escalar_) {
      if (emTexto_) {
        const char* q = p;
        if (!escape_) {
          while (q < fim && *q != '"' && *q != '\\') ++q;
        }
        pos_ += static_cast<std::uint64_t>(q - p);
        p = q;
        if (p == fim) break;
      } else if (profundidade_ > 0) {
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
      if (c == '}' && !virgula_) {
        estado_ = Estado::Fim;
        return;
      }
      if (c != '"') {
        estado_ = Estado::Erro;
        return;
      }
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
          auto chave = jsonString(chaveBruta_);
          if (!chave) {
            estado_ = Estado::Erro;
            return;
          }
          indice_.juntar(std::move(*chave), inicio_, pos_);
          estado_ = Estado::Depois;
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
        auto chave = jsonString(chaveBruta_);
        if (!chave) {
          estado_ = Estado::Erro;
          return;
        }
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
      if (!espaco(c)) estado_ = Estado::Erro;
      return;
    case Estado::Erro:
      return;
  }
}

bool VarredorDocs::terminar() {
  indice_.bytes = pos_;
  if (estado_ == Estado::Antes) return true;
  return estado_ == Estado::Fim;
}

bool indexarDocs(std::string_view texto, IndiceDocs& indice) {
  VarredorDocs v;
  v.alimentar(texto);
  bool ok = v.terminar();
  indice = std::move(v.indice());
  return ok;
}
