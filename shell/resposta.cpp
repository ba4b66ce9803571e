#include "resposta.h"

#include "json.h"

Resposta respostaOk() {
  return Resposta{200, "application/json", "{\"ok\":true}", false};
}

Resposta jsonErr(int estado, std::string_view mensagem) {
  return Resposta{estado, "application/json", "{\"e\":" + jsonTexto(mensagem) + "}\n", false};
}

Resposta textoErr(int estado, std::string_view mensagem) {
  std::string corpo(mensagem);
  corpo += '\n';
  return Resposta{estado, "text/plain; charset=utf-8", corpo, false};
}
