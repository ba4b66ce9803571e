#pragma once

#include <string>
#include <string_view>

#include "resposta.h"

// The page with the injected object in its head, from the texts as read:
// `docs` and `caixa` raw (docs may be empty or white space), `novaVersao` plain.
std::string montarPagina(std::string_view pagina, std::string_view docs, std::string_view caixa,
                         std::string_view novaVersao);

// "/" and "/index.html": the embedded page with the saved state of this moment.
Resposta pagina();
