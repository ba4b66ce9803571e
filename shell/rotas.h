#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "guarda.h"
#include "resposta.h"

// Sends the answer and returns once it has been written (or the client is gone).
using Responder = std::function<void(Resposta)>;

// The most body bytes a route reads; what lies beyond is not read.
std::size_t limiteCorpo(std::string_view caminho);

// Whether the route starts on its body while the rest still arrives
// (Pedido::emCurso); the others are handed whole bodies.
bool recebeEmCurso(std::string_view caminho);

// Whether the route takes its body piece by piece (Pedido::pedacos); it
// needs the body's length announced.
bool recebeAosPedacos(std::string_view caminho);

// The route table alone, for a request the guard already let through.
void encaminhar(const Pedido& p, const Responder& responder);

// The guard, then the route table. Runs on the request's own task.
void atender(const Pedido& p, const Responder& responder);
