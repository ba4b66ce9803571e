#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// The record changes of one save for one document, inside its array member.
struct MudancaRegistos {
  std::string membro;
  std::vector<std::pair<std::string, std::string>> put;  // id key, the record's JSON text
  std::vector<std::string> del;                          // id keys
  // Other members of the document set beside the records (its stamps):
  // name, JSON text. Never the records' own member.
  std::vector<std::pair<std::string, std::string>> campos;
};

class Documento;
// A key's value in the state; nullptr where the key takes its bytes from dados.json.
using Valor = std::shared_ptr<const Documento>;

// A key's value between folds: absent, a whole JSON text, or split around
// the array member that record changes touch. A split document keeps the
// text before and after that array and each record's text on its own, with
// an index by id, so that a sale costs the records it carries and not the
// month's or the year's container. The text it gives is byte for byte what
// writing the whole document after the same changes gives.
//
// A value never changes once the state holds it, with one exception: the
// records of a document that only the state holds (no fold, no read in
// progress) pass to the value that replaces it and are changed there. A
// held one is copied first, so a fold or a read always sees its own moment.
class Documento {
 public:
  static Valor ausente();
  static Valor inteiro(std::string texto);

  bool existe() const { return existe_; }
  bool partido() const { return registos_ != nullptr; }
  std::uint64_t tamanho() const;
  std::string texto() const;

  // The text, piece by piece, in order.
  template <class F>
  void pecas(F&& f) const {
    if (!registos_) {
      f(std::string_view(texto_));
      return;
    }
    f(std::string_view(moldura_->antes));
    bool primeiro = true;
    for (const auto& r : registos_->textos) {
      if (r.empty()) continue;
      if (!primeiro) f(std::string_view(",", 1));
      primeiro = false;
      f(std::string_view(r));
    }
    f(std::string_view(moldura_->depois));
  }

  // Where a read of the text has got to.
  struct Cursor {
    int fase = 0;
    std::size_t i = 0;
    bool virgula = false;
  };
  // Appends the text after `c` to `saida` until `saida` holds `ate` bytes or
  // the text ends; true once it has ended.
  bool escrever(Cursor& c, std::string& saida, std::size_t ate) const;

  // A new document, not yet in the state, ready to take record changes in
  // `membro`: `atual` split (nullptr or absent: a new document), sharing
  // its records when `soDoEstado` says only the state holds `atual`.
  // nullptr when `atual` is not a JSON object.
  static std::shared_ptr<Documento> preparar(const Valor& atual, bool soDoEstado,
                                             const std::string& membro);
  // `atual` split as it stands, ahead of the record changes to come in
  // `membro`; nullptr unless it is a JSON object whose `membro` is an
  // array, since splitting ahead must leave what it holds as it was.
  static std::shared_ptr<Documento> partir(const Valor& atual, const std::string& membro);
  // Applies changes made for this document's member. Cannot fail.
  void aplicar(const MudancaRegistos& m);

 private:
  struct Moldura {
    std::string membro;
    std::string antes;   // up to the member array's '['
    std::string depois;  // from its ']'
  };
  struct Registos {
    std::vector<std::string> textos;                              // empty: deleted
    std::unordered_map<std::string, std::size_t> onde;            // an id's first record
    std::unordered_multimap<std::string, std::size_t> repetidos;  // later ones with the same id
    std::uint64_t bytes = 0;                                      // of the live texts
    std::size_t vivos = 0;
  };
  static std::shared_ptr<Registos> compacta(const Registos& r);
  static std::shared_ptr<Documento> dividir(const Valor& atual, const std::string& membro,
                                            bool criar);

  bool existe_ = false;
  std::string texto_;
  std::shared_ptr<const Moldura> moldura_;
  std::shared_ptr<Registos> registos_;
};
