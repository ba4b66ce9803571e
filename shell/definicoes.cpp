#include "definicoes.h"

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
}  // namespace

const Definicoes& definicoes() {
  return mutaveis();
}

std::filesystem::path pastaBase() {
  std::string local = plataforma::ambiente("LOCALAPPDATA");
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
}
