#include "guarda.h"

#include "acesso.h"

namespace {

bool semMaiusculas(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

// What may be asked without the secret: only the exchange that hands it over.
// The page carries its styles and scripts inside itself, so there are no
// separate files to let through.
bool semSegredo(std::string_view caminho) {
  return caminho == "/entrar";
}

constexpr std::string_view kPaginaSemAcesso =
    "<!doctype html><html lang=\"pt\"><head><meta charset=\"utf-8\"><title>Tavik Caixa</title>"
    "</head><body style=\"font-family:sans-serif;margin:3em\"><h1>Tavik Caixa</h1><p>Abra o "
    "Tavik Caixa pelo seu atalho no Ambiente de Trabalho ou no Menu Iniciar.</p></body></html>\n";

}  // namespace

Resposta semAcesso(std::string_view caminho) {
  if (caminho == "/" || caminho == "/index.html") {
    return Resposta{401, "text/html; charset=utf-8", std::string(kPaginaSemAcesso), true};
  }
  return jsonErr(401, kMensagemSemAcesso);
}

std::optional<Resposta> proteger(const Pedido& p) {
  if (!p.cliente.starts_with("127.0.0.1:")) return textoErr(403, "proibido");
  // A page elsewhere on the web can point its own name at 127.0.0.1 and read
  // the register as if it were its own site; its requests still carry that
  // name in Host, so only our own names pass.
  if (!semMaiusculas(p.host, "127.0.0.1:47231") && !semMaiusculas(p.host, "localhost:47231")) {
    return textoErr(403, "proibido");
  }
  if (p.metodo == "POST" && !p.origem.empty() && p.origem != "http://127.0.0.1:47231") {
    return textoErr(403, "origem");
  }
  // The port is the whole machine's: another account, or any program, reaches
  // it as easily as this user's window does.
  if (!semSegredo(p.caminho) && !cookieValido(p.cookie)) return semAcesso(p.caminho);
  return std::nullopt;
}
