#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "resposta.h"

// The page with the injected object in its head, in pieces that point into
// the page given and into the texts held here: keep this in place and the
// page alive while the pieces are used. The docs are not injected: the page
// reads them from /local/chaves and /local/ler, as many as it needs.
struct PaginaMontada {
  std::vector<std::string_view> partes;
  std::string script;  // the injected object
  std::string caixa;   // the register's record, rewritten when it held a "<"
};

// From the texts as read: `caixa` raw, `novaVersao` plain. `ligacaoPerdida`
// adds ligacaoPerdida:true to the object: the page then tells the operator
// that this computer lost its link.
void montarPartes(PaginaMontada& m, std::string_view pagina, std::string_view caixa,
                  std::string_view novaVersao, bool ligacaoPerdida = false);

// The same, joined into one text.
std::string montarPagina(std::string_view pagina, std::string_view caixa,
                         std::string_view novaVersao, bool ligacaoPerdida = false);

// "/" and "/index.html": the embedded page with the register's link of this moment.
Resposta pagina();
