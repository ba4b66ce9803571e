#include "pagina.h"

#include <cstring>
#include <mutex>

#include "config.h"
#include "dados.h"
#include "definicoes.h"
#include "json.h"
#include "pagina_embutida.h"
#include "remoto.h"

namespace {

constexpr std::string_view kCabeca = "<head>";
constexpr std::string_view kTitulo = "<title>Tavik Software</title>";
constexpr std::string_view kNovoTitulo = "<title>Tavik Caixa</title>";

bool soEspacos(std::string_view s) {
  return s.find_first_not_of(" \t\n\r\v\f") == std::string_view::npos;
}

// No "<" may reach the page from stored data: "</script>" in a sale would end
// the script and let the rest of the text act as markup.
void juntarSemMenor(std::string_view s, std::string& saida) {
  while (!s.empty()) {
    const void* achado = std::memchr(s.data(), '<', s.size());
    size_t n = achado ? static_cast<const char*>(achado) - s.data() : s.size();
    saida.append(s.data(), n);
    if (!achado) break;
    saida += "\\u003c";
    s.remove_prefix(n + 1);
  }
}

}  // namespace

std::string montarPagina(std::string_view pagina, std::string_view docs, std::string_view caixa,
                         std::string_view novaVersao) {
  if (soEspacos(docs)) docs = "{}";
  if (caixa.empty()) caixa = "null";

  std::string script = "<script>window.TAVIK_CAIXA={versao:";
  script += jsonTexto(kVersao);
  script += ",caixa:";
  juntarSemMenor(caixa, script);
  script += ",novaVersao:";
  script += jsonTexto(novaVersao);
  script += ",docs:";
  std::string fim = "};</script>";

  size_t cabeca = pagina.find(kCabeca);
  size_t titulo = pagina.find(kTitulo);
  std::string saida;
  saida.reserve(pagina.size() + script.size() + docs.size() + docs.size() / 16 + fim.size());
  // The injected text holds no "<", so the title is found where the page has it.
  size_t i = 0;
  auto ate = [&](size_t pos) {
    saida.append(pagina.substr(i, pos - i));
    i = pos;
  };
  if (titulo != std::string_view::npos && (cabeca == std::string_view::npos || titulo < cabeca)) {
    ate(titulo);
    saida += kNovoTitulo;
    i += kTitulo.size();
    titulo = std::string_view::npos;
  }
  if (cabeca != std::string_view::npos) {
    ate(cabeca + kCabeca.size());
    saida += script;
    juntarSemMenor(docs, saida);
    saida += fim;
  }
  if (titulo != std::string_view::npos) {
    ate(titulo);
    saida += kNovoTitulo;
    i += kTitulo.size();
  }
  ate(pagina.size());
  return saida;
}

Resposta pagina() {
  std::string docs;
  {
    std::lock_guard<std::mutex> trava(travaDados());
    if (!lerDocs(docs)) docs.clear();
  }
  Config c = lerConfig();
  std::string caixa = !c.token.empty() && !c.caixa.empty() ? c.caixa : std::string("null");
  Resposta r;
  r.tipo = "text/html; charset=utf-8";
  r.semCache = true;
  r.corpo = montarPagina(paginaEmbutida(), docs, caixa, novaVersao());
  return r;
}
