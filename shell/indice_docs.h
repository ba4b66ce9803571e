#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Where each document of the docs map lies in dados.json: the byte range of
// each top-level member's value, found by one streaming pass that keeps no
// tree. Reads and folds then take a document's bytes straight from the file.

struct EntradaIndice {
  std::string chave;  // decoded
  std::uint64_t inicio = 0;
  std::uint64_t fim = 0;  // one past the value's last byte
};

struct IndiceDocs {
  std::vector<EntradaIndice> ordem;  // in file order; a repeated key keeps its last
  std::uint64_t bytes = 0;
  std::uint32_t crc = 0;  // CRC-32C of the whole file

  const EntradaIndice* achar(std::string_view chave) const;
  // Adds a member (a later one replaces an earlier of the same key).
  void juntar(std::string chave, std::uint64_t inicio, std::uint64_t fim);
  // The entry at `i` is the live one of its key.
  bool viva(std::size_t i) const;
  void limpar();

 private:
  // Open addressing over `ordem`: each slot the key's hash (high half) and
  // its position plus one (low half), 0 when free. A map of a million small
  // keys is indexed while its save arrives; a node per key would not keep up.
  std::vector<std::uint64_t> tabela_;
  std::size_t procurar(std::string_view chave, std::uint32_t h) const;
  void colocar(std::size_t i);
};

// Fed the file in pieces, in order.
class VarredorDocs {
 public:
  void alimentar(std::string_view pedaco);
  // False when the text was not one JSON object (or was cut short); white
  // space alone counts as an empty map, as the page has always read it.
  bool terminar();
  IndiceDocs& indice() { return indice_; }

 private:
  enum class Estado {
    Antes,
    EsperaChave,
    Chave,
    DoisPontos,
    EsperaValor,
    Valor,
    Depois,
    Fim,
    Erro
  };
  void caracter(char c);
  IndiceDocs indice_;
  Estado estado_ = Estado::Antes;
  std::uint64_t pos_ = 0;
  std::string chaveBruta_;
  std::uint64_t inicio_ = 0;
  int profundidade_ = 0;  // inside the current value
  bool emTexto_ = false;
  bool escape_ = false;
  bool escalar_ = false;  // the value is a number or a literal
  bool virgula_ = false;  // a member must follow
};

// The whole text at once.
bool indexarDocs(std::string_view texto, IndiceDocs& indice);
