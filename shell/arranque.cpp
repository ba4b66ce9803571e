#include "arranque.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "acesso.h"
#include "instalador.h"
#include "janela.h"
#include "loja.h"
#include "passagem.h"
#include "plataforma.h"
#include "remoto.h"
#include "servidor.h"
#include "vigia.h"

namespace fs = std::filesystem;

namespace {

// Tests shorten the watchdog's rhythm; a shop never sets these.
std::chrono::milliseconds intervalo(const char* variavel, std::chrono::milliseconds padrao) {
  std::string v = plataforma::ambiente(variavel);
  char* fim = nullptr;
  long long ms = v.empty() ? 0 : std::strtoll(v.c_str(), &fim, 10);
  return ms > 0 && fim && *fim == '\0' ? std::chrono::milliseconds(ms) : padrao;
}

char minuscula(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool instalado(const fs::path& executavel, const fs::path& lugar) {
  // By the file itself: a base folder reached through a link has another
  // spelling than the executable's own resolved path, and a copy that never
  // counted as installed would install itself over and over.
  if (auto mesmo = plataforma::mesmoFicheiro(executavel, lugar)) return *mesmo;
  std::string a = plataforma::texto(fs::absolute(executavel).lexically_normal());
  std::string b = plataforma::texto(fs::absolute(lugar).lexically_normal());
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (minuscula(a[i]) != minuscula(b[i])) return false;
  }
  return true;
}

int arrancar(int argc, char** argv) {
  iniciarDefinicoes();
  const Definicoes& d = definicoes();
  plataforma::criarPastaPrivada(d.dados);
  carregarSegredo();

  if (argc > 1 && std::string(argv[1]) == "--desinstalar") {
    desinstalar();
    return 0;
  }
  auto proprio = plataforma::executavel();
  if (!proprio || !instalado(*proprio, d.instalado)) {
    instalar();
    return 0;
  }
  auto ouvinte = abrirOuvinte();
  if (!ouvinte) {
    // Already running, as a rule: a window onto it, when it is this user's.
    entregar();
    return 0;
  }
  // The journal is replayed before the first request can read the state.
  iniciarLoja();
  // Made before the server runs, so the window's code is known when it arrives.
  const std::string codigo = novoCodigoEntrada();
  std::thread(verificarVersao).detach();
  std::thread(servir, std::move(ouvinte)).detach();
  abrirJanela(enderecoEntrada(codigo));
  vigiar(intervalo("TAVIK_CAIXA_VIGIA_MS", std::chrono::seconds(30)),
         intervalo("TAVIK_CAIXA_LIMITE_PING_MS", std::chrono::seconds(240)));
}
