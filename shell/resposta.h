#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One answer of the loopback server, built by a handler and written by the server.
struct Resposta {
  int estado = 200;
  std::string tipo;  // Content-Type; empty means no body type (405)
  std::string corpo;
  bool semCache = false;  // Cache-Control: no-store
  // A file name: the browser saves the body as a download under it.
  std::string anexo = {};
  // A body of tens of megabytes goes out in pieces, one after the other,
  // instead of being copied into `corpo`; `dono` keeps what they point into
  // alive. Used in place of `corpo` when not empty.
  std::vector<std::string_view> partes = {};
  std::shared_ptr<const void> dono = {};
  // A body of hundreds of megabytes read from the disk while it is written:
  // each call gives the next piece (valid until the next call), empty at
  // the end, `tamanhoFonte` bytes in all. Used when set.
  std::function<std::string_view()> fonte = {};
  std::uint64_t tamanhoFonte = 0;
  // Further headers, name and value, sent as they are.
  std::vector<std::pair<std::string, std::string>> cabecalhos = {};
};

// The whole body of an answer, whichever form it took (for tests and small answers).
std::string corpoDe(Resposta& r);

// {"ok":true}: exactly these 11 bytes.
Resposta respostaOk();
// The JSON error form: {"e":<message>} and a line break, content type application/json.
Resposta jsonErr(int estado, std::string_view mensagem);
// The plain-text error form: the message and a line break.
Resposta textoErr(int estado, std::string_view mensagem);
