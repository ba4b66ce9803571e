#include "guarda.h"

namespace {

bool semMaiusculas(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

}  // namespace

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
  return std::nullopt;
}
