#pragma once

#include <string>
#include <string_view>

#include "resposta.h"

// The relay to the cloud service. The page never talks to the internet and
// never sees the bearer token: everything goes through these calls.

// /local/ligar: link this register with a one-time code. `corpo` is the request body.
Resposta ligar(std::string_view corpo);
// /local/sync: relay the page's sync body with the stored token. `corpo` is
// the request body, already cut at 104,857,600 bytes by the server.
Resposta sincronizar(std::string_view corpo);
// Once at start, in the background: look for a newer version.
void verificarVersao();
// The new-version text: empty until the update check publishes one; never torn.
std::string novaVersao();
