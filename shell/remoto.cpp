#include "remoto.h"

// Placeholder until the relay lands: the cloud is never reached.
Resposta ligar(std::string_view) {
  return jsonErr(503, "Sem ligação à internet. Ligue o computador à rede para fazer a ligação.");
}
Resposta sincronizar(std::string_view) { return jsonErr(503, "Sem ligação à internet."); }
void verificarVersao() {}
std::string novaVersao() { return std::string(); }
