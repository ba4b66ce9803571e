#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "resposta.h"

class CorpoEmCurso;

// What the guard and the routes need to know of one request.
struct Pedido {
  std::string metodo;
  std::string caminho;  // the path, without the query string
  std::string host;     // the Host header
  std::string origem;   // the Origin header; empty when absent
  std::string cliente;  // the peer as address:port, taken from the socket
  std::string_view corpo;
  // Set while the body still arrives: then `corpo` spans the whole body to
  // come, and only the bytes this reports may be read.
  CorpoEmCurso* emCurso = nullptr;
  std::string cookie = {};    // the Cookie header; empty when absent
  std::string consulta = {};  // what follows "?" in the target; empty when none
  // Set instead of `corpo` for a body taken piece by piece as it arrives
  // (a whole shop's file is never held in memory): each call gives the next
  // piece, and an empty one at the end or when the client went away, which
  // the count of bytes against `tamanhoCorpo` tells apart.
  std::function<std::string_view()> pedacos = {};
  std::uint64_t tamanhoCorpo = 0;
};

// The refusal for a request that must not reach the routes; nullopt to let
// it through. Every path but the exchange of the start address needs the
// user's secret in its cookie, so a route added to the table is guarded
// without a word of its own.
std::optional<Resposta> proteger(const Pedido& p);

// The answer to a request without the user's secret: for the page, a few
// words on how to open the register; elsewhere the JSON error form.
Resposta semAcesso(std::string_view caminho);
