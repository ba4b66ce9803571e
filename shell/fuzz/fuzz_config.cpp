// config.json's writer against any token and any register identity the
// cloud could send: what is written must be valid JSON without a raw <, >
// or &, and must read back as the same token and the same identity.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base_temporaria.h"
#include "config.h"
#include "json.h"
#include "plataforma.h"

namespace {

void verificar(bool condicao) {
  if (!condicao) abort();
}

// Two JSON texts equal but for white space and how <, > and & are spelt in strings.
std::string normal(std::string_view valido) {
  std::string s = jsonCompactar(valido);
  for (auto [de, para] : {std::pair{"\\u003c", "<"}, {"\\u003e", ">"}, {"\\u0026", "&"}}) {
    for (size_t i = s.find(de); i != std::string::npos; i = s.find(de, i)) s.replace(i, 6, para);
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  baseTemporaria();
  return 0;
}

// Input: the token, a zero byte, then the identity.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
  std::string_view entrada(reinterpret_cast<const char*>(dados), tamanho);
  size_t corte = entrada.find('\0');
  if (corte == std::string_view::npos) return 0;
  std::string_view token = entrada.substr(0, corte);
  std::string_view caixa = entrada.substr(corte + 1);

  std::error_code ec = gravarConfig(token, caixa);
  if (!caixa.empty() && !jsonValido(caixa)) {
    verificar(static_cast<bool>(ec));
    return 0;
  }
  verificar(!ec);
  std::string escrito;
  verificar(plataforma::lerFicheiro(definicoes().base / "config.json", escrito));
  verificar(jsonValido(escrito));
  verificar(escrito.find_first_of("<>&") == std::string::npos);
  if (token.empty() && caixa.empty()) verificar(escrito == "{}");

  Config lido = lerConfig();
  verificar(lido.token == token);
  if (caixa.empty()) {
    verificar(lido.caixa.empty());
  } else {
    // A string identity holding escapes may legitimately spell them otherwise.
    verificar(normal(lido.caixa) == normal(caixa) || caixa.find('\\') != std::string_view::npos);
  }
  return 0;
}
