#pragma once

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
  // A body of tens of megabytes goes out in pieces, one after the other,
  // instead of being copied into `corpo`; `dono` keeps what they point into
  // alive. Used in place of `corpo` when not empty.
  std::vector<std::string_view> partes = {};
  std::shared_ptr<const void> dono = {};
  // Further headers, name and value, sent as they are.
  std::vector<std::pair<std::string, std::string>> cabecalhos = {};
};

// {"ok":true}: exactly these 11 bytes.
Resposta respostaOk();
// The JSON error form: {"e":<message>} and a line break, content type application/json.
Resposta jsonErr(int estado, std::string_view mensagem);
// The plain-text error form: the message and a line break.
Resposta textoErr(int estado, std::string_view mensagem);
