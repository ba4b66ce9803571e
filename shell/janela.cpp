#include "janela.h"

#include <string>
#include <vector>

#include "definicoes.h"
#include "plataforma.h"

std::vector<std::string> argumentosJanela(const std::string& endereco,
                                          const std::optional<plataforma::Area>& area) {
  // Its own profile: the page's storage stays apart from the user's everyday browsing.
  std::vector<std::string> argumentos = {
      "--app=" + endereco,
      "--user-data-dir=" + plataforma::texto(definicoes().base / "janela"),
  };
  if (area) {
    argumentos.push_back("--window-position=" + std::to_string(area->x) + "," +
                         std::to_string(area->y));
    argumentos.push_back("--window-size=" + std::to_string(area->largura) + "," +
                         std::to_string(area->altura));
  }
  // --kiosk-printing: a receipt printed through the window goes to the
  // system's default printer at once; no print dialog stands between F9 and
  // the customer.
  for (const char* a : {"--start-maximized", "--no-first-run", "--no-default-browser-check",
                        "--disable-features=Translate", "--kiosk-printing"})
    argumentos.push_back(a);
  return argumentos;
}

void abrirJanela(const std::string& endereco) {
  std::error_code ec;
  const std::vector<std::string> argumentos =
      argumentosJanela(endereco, plataforma::areaTrabalho());
  for (const auto& navegador : plataforma::navegadores()) {
    if (!std::filesystem::exists(navegador, ec)) continue;
    if (!plataforma::iniciar(navegador, argumentos)) return;
  }
  plataforma::abrirEndereco(endereco);
}
