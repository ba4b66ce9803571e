/*
 * Builds the shared answer forms (the plain ok, the JSON error and the plain-text error) and
 * gathers an answer's whole body, whichever of its three body forms it holds.
 */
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

// Checks the forms in the order they take precedence: a set source wins over pieces, and pieces
// win over `corpo`. A source is read until its first empty piece, so this call uses it up.
std::string corpoDe(Resposta& r) {
  if (r.fonte) {
    std::string s;
    for (auto p = r.fonte(); !p.empty(); p = r.fonte()) s += p;
    return s;
  }
  if (!r.partes.empty()) {
    std::string s;
    for (auto p : r.partes) s += p;
    return s;
  }
  return r.corpo;
}
