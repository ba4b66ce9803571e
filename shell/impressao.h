#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "resposta.h"

// Receipt printing for the page: the bytes it prepared (the printer's own
// commands) go to a network printer, a system queue or a device file. Every
// send ends within kLimiteImpressao; the page never waits on the printer to
// finish a sale, only to learn whether the receipt went out.

inline constexpr std::chrono::seconds kLimiteImpressao{10};

// POST /local/imprimir {ligacao, destino, porta, dados (base64)}.
Resposta imprimir(std::string_view corpo);

// GET /local/impressoras: {"sistema": ..., "impressoras": [names]}.
Resposta impressoras();

// Sends to a printer listening on raw TCP (port 9100 by convention).
// Before sending, asks the printer for its paper sensor and refuses to send
// when it reports no paper; a printer that does not answer the question is
// sent to anyway. Empty text on success, else what went wrong.
std::string imprimirEmRede(const std::string& host, unsigned short porta, std::string_view dados,
                           std::chrono::steady_clock::time_point prazo);

// Standard base64 (padding optional); nullopt on any other character.
std::optional<std::string> base64Decodificar(std::string_view texto);
