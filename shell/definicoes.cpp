/*
 * Builds the process-wide settings once at start: iniciarDefinicoes fills the one static
 * Definicoes from environment variables and platform folders, and definicoes() afterwards hands
 * out only a read-only view of it.
 */
#include "definicoes.h"

#include <cstdlib>

#include "arranque.h"
#include "plataforma.h"

#ifndef TAVIK_SERVIDOR_PADRAO
#define TAVIK_SERVIDOR_PADRAO "https://caixa.taviksoftware.ao"
#endif

namespace {
Definicoes& mutaveis() {
  static Definicoes d;
  return d;
}
// Tests wait out the cloud's time limit in seconds rather than a minute; a
// shop never sets this.
std::chrono::milliseconds prazoDeTeste(std::chrono::milliseconds padrao) {
  std::string v = plataforma::ambiente("TAVIK_CAIXA_PRAZO_NUVEM_MS");
  char* fim = nullptr;
  long long ms = v.empty() ? 0 : std::strtoll(v.c_str(), &fim, 10);
  // Only a whole positive number counts: with "500ms" strtoll stops at 'm', fim is not at the end,
  // and the default stays.
  return ms > 0 && fim && *fim == '\0' ? std::chrono::milliseconds(ms) : padrao;
}

}  // namespace

const Definicoes& definicoes() {
  return mutaveis();
}

std::filesystem::path pastaBase() {
  std::string local = plataforma::ambiente("LOCALAPPDATA");
  // Without LOCALAPPDATA, the platform's configuration folder is the root.
  std::filesystem::path raiz =
      local.empty() ? plataforma::pastaConfiguracao() : plataforma::caminho(local);
  return raiz / "Tavik Caixa";
}

void iniciarDefinicoes() {
  Definicoes& d = mutaveis();
  std::string servidor = plataforma::ambiente("TAVIK_CAIXA_SERVIDOR");
  d.servidor = servidor.empty() ? TAVIK_SERVIDOR_PADRAO : servidor;
  d.base = pastaBase();
  d.dados = d.base / "dados";
  d.instalado = d.base / plataforma::nomeExecutavel();
  d.prazoNuvem = prazoDeTeste(d.prazoNuvem);
}
