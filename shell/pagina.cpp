#include "pagina.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "config.h"
#include "dados.h"
#include "definicoes.h"
#include "json.h"
#include "pagina_embutida.h"
#include "plataforma_memoria.h"
#include "remoto.h"

namespace {

constexpr std::string_view kCabeca = "<head>";
constexpr std::string_view kTitulo = "<title>Tavik Software</title>";
constexpr std::string_view kNovoTitulo = "<title>Tavik Caixa</title>";
constexpr std::string_view kFim = "};</script>";

// No "<" may reach the page from stored data: "</script>" in a sale would end
// the script and let the rest of the text act as markup. Text without one,
// the usual case, is used as it is; otherwise it is rewritten into `copia`
// in one pass, its room counted first.
std::string_view semMenor(std::string_view s, std::string& copia) {
  size_t menores = 0;
  for (size_t i = s.find('<'); i != std::string_view::npos; i = s.find('<', i + 1)) ++menores;
  if (menores == 0) return s;
  copia.clear();
  copia.reserve(s.size() + menores * 5);
  while (!s.empty()) {
    const void* achado = std::memchr(s.data(), '<', s.size());
    size_t n = achado ? static_cast<const char*>(achado) - s.data() : s.size();
    copia.append(s.data(), n);
    if (!achado) break;
    copia += "\\u003c";
    s.remove_prefix(n + 1);
  }
  return copia;
}

}  // namespace

void montarPartes(PaginaMontada& m, std::string_view pagina, std::string_view caixa,
                  std::string_view novaVersao, bool ligacaoPerdida) {
  if (caixa.empty()) caixa = "null";

  m.partes.clear();
  m.script = "<script>window.TAVIK_CAIXA={versao:";
  m.script += jsonTexto(kVersao);
  m.script += ",caixa:";
  m.script += semMenor(caixa, m.caixa);
  m.script += ",novaVersao:";
  m.script += jsonTexto(novaVersao);
  if (ligacaoPerdida) m.script += ",ligacaoPerdida:true";
  m.script += kFim;

  size_t cabeca = pagina.find(kCabeca);
  size_t titulo = pagina.find(kTitulo);
  // The injected text holds no "<", so the title is found where the page has it.
  size_t i = 0;
  auto ate = [&](size_t pos) {
    if (pos > i) m.partes.push_back(pagina.substr(i, pos - i));
    i = pos;
  };
  auto trocarTitulo = [&] {
    ate(titulo);
    m.partes.push_back(kNovoTitulo);
    i += kTitulo.size();
    titulo = std::string_view::npos;
  };
  if (titulo != std::string_view::npos && (cabeca == std::string_view::npos || titulo < cabeca)) {
    trocarTitulo();
  }
  if (cabeca != std::string_view::npos) {
    ate(cabeca + kCabeca.size());
    m.partes.push_back(m.script);
  }
  if (titulo != std::string_view::npos) trocarTitulo();
  ate(pagina.size());
}

std::string montarPagina(std::string_view pagina, std::string_view caixa,
                         std::string_view novaVersao, bool ligacaoPerdida) {
  PaginaMontada m;
  montarPartes(m, pagina, caixa, novaVersao, ligacaoPerdida);
  std::string saida;
  for (auto p : m.partes) saida += p;
  return saida;
}

Resposta pagina() {
  // Everything the pieces point into, alive until the answer is written.
  struct Conteudo {
    std::string caixa;
    PaginaMontada montada;
  };
  auto c = std::make_shared<Conteudo>();
  Config config = lerConfig();
  c->caixa = !config.token.empty() && !config.caixa.empty() ? config.caixa : std::string("null");
  montarPartes(c->montada, paginaEmbutida(), c->caixa, novaVersao(), config.ligacaoPerdida);
  Resposta r;
  r.tipo = "text/html; charset=utf-8";
  r.semCache = true;
  r.partes = c->montada.partes;
  r.dono = std::move(c);
  return r;
}
