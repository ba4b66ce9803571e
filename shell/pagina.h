#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "resposta.h"

// The page with the injected object in its head, in pieces, so that a docs
// map of tens of megabytes goes out without being copied into one text. The
// pieces point into the texts given and into the texts held here: keep this
// in place and those alive while the pieces are used.
struct PaginaMontada {
  std::vector<std::string_view> partes;
  std::string script;        // the injected object up to its docs
  std::string docsSemMenor;  // the docs rewritten, when they held a "<"
  std::string caixa;         // likewise for the register's record
};

// From the texts as read: `docs` and `caixa` raw (docs may be empty or white
// space), `novaVersao` plain.
// `ligacaoPerdida` adds ligacaoPerdida:true to the object: the page then
// tells the operator that this computer lost its link.
void montarPartes(PaginaMontada& m, std::string_view pagina, std::string_view docs,
                  std::string_view caixa, std::string_view novaVersao, bool ligacaoPerdida = false);

// The same, joined into one text.
std::string montarPagina(std::string_view pagina, std::string_view docs, std::string_view caixa,
                         std::string_view novaVersao, bool ligacaoPerdida = false);

// "/" and "/index.html": the embedded page with the saved state of this moment.
Resposta pagina();
