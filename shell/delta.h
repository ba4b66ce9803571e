#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "documento.h"

// One save of the page: whole documents to put, keys to delete, and
// records to put or delete inside one array member of a document, applied
// in that order. The body is checked whole before anything is applied.
class Delta {
 public:
  Delta();
  ~Delta();
  Delta(const Delta&) = delete;
  Delta& operator=(const Delta&) = delete;

  // nullopt when the body is a valid change; otherwise why it is not.
  std::optional<std::string> ler(std::string_view corpo);

  // The `escritor` member; nullopt when absent.
  const std::optional<std::string>& escritor() const { return escritor_; }
  // Every key the change touches, each once.
  const std::vector<std::string>& chaves() const { return chaves_; }
  // Whether the key's new value depends on its current one.
  bool precisaAtual(const std::string& chave) const;

  // The whole document the change puts at `chave`, as text; nullopt when none.
  std::optional<std::string> poe(const std::string& chave) const;
  // Whether the change deletes `chave` (after its put, before its records).
  bool apaga(const std::string& chave) const;
  // The record changes for `chave`, nullptr when none.
  const MudancaRegistos* registos(const std::string& chave) const;

  // The new text of `chave` given its current one (nullopt: absent), nullopt
  // when the key ends up absent. Works on the whole text: the state applies
  // changes to split documents instead, and this stays as their reference. `erro` is set, and
  // nothing returned, when the current document cannot take the change.
  std::optional<std::string> aplicar(const std::string& chave,
                                     const std::optional<std::string_view>& atual,
                                     std::string& erro) const;

 private:
  struct Dados;
  std::unique_ptr<Dados> d_;
  std::optional<std::string> escritor_;
  std::vector<std::string> chaves_;
};
