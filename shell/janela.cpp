#include "janela.h"

#include <string>
#include <vector>

#include "definicoes.h"
#include "plataforma.h"

namespace {
constexpr const char* kEndereco = "http://127.0.0.1:47231/";
}

void abrirJanela() {
  std::error_code ec;
  // Its own profile: the page's storage stays apart from the user's everyday browsing.
  const std::vector<std::string> argumentos = {
      std::string("--app=") + kEndereco,
      "--user-data-dir=" + plataforma::texto(definicoes().base / "janela"),
      "--window-size=1366,800",
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-features=Translate",
      // The receipt printed through the window goes to the system's default
      // printer at once: no print dialog stands between F9 and the customer.
      "--kiosk-printing",
  };
  for (const auto& navegador : plataforma::navegadores()) {
    if (!std::filesystem::exists(navegador, ec)) continue;
    if (!plataforma::iniciar(navegador, argumentos)) return;
  }
  plataforma::abrirEndereco(kEndereco);
}
