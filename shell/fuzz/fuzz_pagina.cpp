// Page assembly's escaping: whatever docs map, register identity and
// new-version text reach it, the injected script must end where assembly
// ends it, and the page around it must be left as it was.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pagina.h"

namespace {

constexpr std::string_view kPagina =
    "<!doctype html><html><head><title>Tavik Software</title></head><body><p>x</p></body></html>";

void verificar(bool condicao) {
  if (!condicao) abort();
}

}  // namespace

// Input: caixa, a zero byte, the new-version text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
  std::string_view entrada(reinterpret_cast<const char*>(dados), tamanho);
  size_t a = entrada.find('\0');
  if (a == std::string_view::npos) return 0;
  std::string_view caixa = entrada.substr(0, a);
  std::string_view versao = entrada.substr(a + 1);

  std::string s = montarPagina(kPagina, caixa, versao);
  const std::string_view inicio = "<head><script>window.TAVIK_CAIXA={versao:\"1.0.4\",caixa:";
  verificar(s.starts_with("<!doctype html><html>"));
  size_t i = s.find(inicio);
  verificar(i != std::string::npos);
  size_t fim = s.find('<', i + inicio.size());
  verificar(s.compare(fim, 11, "</script><t") == 0);
  verificar(s.compare(fim - 2, 2, "};") == 0);
  verificar(s.ends_with("<title>Tavik Caixa</title></head><body><p>x</p></body></html>"));
  return 0;
}
