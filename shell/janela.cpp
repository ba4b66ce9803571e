#include "janela.h"

#include <string>
#include <vector>

#include "definicoes.h"
#include "plataforma.h"

namespace {
constexpr const char* kEndereco = "http://127.0.0.1:47231/";
}

std::vector<std::string> argumentosJanela(const std::optional<plataforma::Area>& area) {
  // Its own profile: the page's storage stays apart from the user's everyday browsing.
  std::vector<std::string> argumentos = {
      std::string("--app=") + kEndereco,
      "--user-data-dir=" + plataforma::texto(definicoes().base / "janela"),
  };
  if (area) {
    argumentos.push_back("--window-position=" + std::to_string(area->x) + "," +
                         std::to_string(area->y));
    argumentos.push_back("--window-size=" + std::to_string(area->largura) + "," +
                         std::to_string(area->altura));
  }
  for (const char* a : {"--start-maximized", "--no-first-run", "--no-default-browser-check",
                        "--disable-features=Translate"})
    argumentos.push_back(a);
  return argumentos;
}

void abrirJanela() {
  std::error_code ec;
  const std::vector<std::string> argumentos = argumentosJanela(plataforma::areaTrabalho());
  for (const auto& navegador : plataforma::navegadores()) {
    if (!std::filesystem::exists(navegador, ec)) continue;
    if (!plataforma::iniciar(navegador, argumentos)) return;
  }
  plataforma::abrirEndereco(kEndereco);
}
