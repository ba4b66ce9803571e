#include "janela.h"

#include <string>
#include <vector>

#include "definicoes.h"
#include "plataforma.h"

void abrirJanela(const std::string& endereco) {
  std::error_code ec;
  // Its own profile: the page's storage stays apart from the user's everyday browsing.
  const std::vector<std::string> argumentos = {
      "--app=" + endereco,
      "--user-data-dir=" + plataforma::texto(definicoes().base / "janela"),
      "--window-size=1366,800",
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-features=Translate",
  };
  for (const auto& navegador : plataforma::navegadores()) {
    if (!std::filesystem::exists(navegador, ec)) continue;
    if (!plataforma::iniciar(navegador, argumentos)) return;
  }
  plataforma::abrirEndereco(endereco);
}
