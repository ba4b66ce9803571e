#include "rotas.h"

#include <cstdlib>
#include <future>
#include <mutex>
#include <string>

#include "acesso.h"
#include "config.h"
#include "corpo_em_curso.h"
#include "dados.h"
#include "json.h"
#include "pagina.h"
#include "plataforma.h"
#include "remoto.h"
#include "validacao_json.h"
#include "vigia.h"

namespace {

constexpr std::size_t kLimiteGuardar = 209'715'200;
constexpr std::size_t kLimiteRemoto = 104'857'600;
// Routes that take no body read at most this much of one.
constexpr std::size_t kLimiteOutros = 64 * 1024;

void guardar(const Pedido& p, const Responder& responder) {
  CorpoEmCurso inteiro(p.corpo);
  CorpoEmCurso& corpo = p.emCurso ? *p.emCurso : inteiro;
  std::unique_lock<std::mutex> trava(travaDados(), std::defer_lock);
  // The body is checked on one side while it goes to the disk on the other,
  // both as it arrives; the check decides before dados.json is replaced.
  // The page's own reads wait only for that replacement, never for the
  // flush of a body that may yet be refused.
  auto valido = std::async(std::launch::async, [&corpo] { return jsonValidoEmCurso(corpo); });
  bool ok = false;
  auto ec = guardarDocs(corpo, plataforma::dataLocal(), [&] {
    ok = valido.get();
    // Held until the answer is written, so the page never sees a later save
    // overtaken by an earlier one.
    if (ok) trava.lock();
    return ok;
  });
  if (!ok) return responder(jsonErr(400, "dados inválidos"));
  if (ec) return responder(jsonErr(500, ec.message()));
  responder(respostaOk());
}

Resposta desligar() {
  gravarConfig("", "");  // on failure the link returns with the next page load
  return respostaOk();
}

Resposta ping() {
  marcarPing();
  return respostaOk();
}

// The start address's one-time code becomes the cookie, and the address bar
// is left on "/", so the code is neither kept in the history nor shown.
Resposta entrar(const Pedido& p) {
  std::string_view codigo;
  for (std::string_view resto = p.consulta; !resto.empty();) {
    std::size_t fim = resto.find('&');
    std::string_view par = resto.substr(0, fim);
    resto = fim == std::string_view::npos ? std::string_view() : resto.substr(fim + 1);
    if (par.starts_with("c=")) codigo = par.substr(2);
  }
  Resposta r{303, "", "", true};
  r.cabecalhos.emplace_back("Location", "/");
  if (trocarCodigoEntrada(codigo)) {
    r.cabecalhos.emplace_back("Set-Cookie", cookieSessao());
  } else if (!cookieValido(p.cookie)) {
    // A code already used, or stale: a window that holds the cookie goes on
    // to the page all the same, any other learns how to open the register.
    return semAcesso("/");
  }
  return r;
}

// A second start of this user's register asks for a code to open its window
// with; holding the cookie proves it is the same user.
Resposta entrada() {
  std::string codigo = novoCodigoEntrada();
  if (codigo.empty()) return jsonErr(500, "sem código");
  return Resposta{200, "application/json", "{\"codigo\":" + jsonTexto(codigo) + "}", true};
}

// A new version's installer, or the uninstaller, needs the running register
// gone before it replaces or removes the executable.
void terminar(const Responder& responder) {
  responder(respostaOk());
  // A save being renamed into place finishes first; every state file
  // survives the cut otherwise.
  travaDados().lock();
  std::_Exit(0);
}

bool soPost(std::string_view caminho) {
  return caminho == "/local/guardar" || caminho == "/local/ligar" || caminho == "/local/sync" ||
         caminho == "/local/desligar" || caminho == "/local/entrada" ||
         caminho == "/local/terminar";
}

}  // namespace

bool recebeEmCurso(std::string_view caminho) {
  return caminho == "/local/guardar";
}

std::size_t limiteCorpo(std::string_view caminho) {
  if (caminho == "/local/guardar") return kLimiteGuardar;
  if (caminho == "/local/ligar" || caminho == "/local/sync") return kLimiteRemoto;
  return kLimiteOutros;
}

void atender(const Pedido& p, const Responder& responder) {
  if (auto recusa = proteger(p)) return responder(std::move(*recusa));
  const std::string& c = p.caminho;
  if (c == "/" || c == "/index.html") return responder(pagina());
  if (c == "/entrar") return responder(entrar(p));
  if (c == "/local/ping") return responder(ping());
  if (!soPost(c)) return responder(textoErr(404, "404 page not found"));
  if (p.metodo != "POST") return responder(Resposta{405, "", "", false});
  if (c == "/local/guardar") return guardar(p, responder);
  if (c == "/local/ligar") return responder(ligar(p.corpo));
  if (c == "/local/sync") return responder(sincronizar(p.corpo));
  if (c == "/local/entrada") return responder(entrada());
  if (c == "/local/terminar") return terminar(responder);
  responder(desligar());
}
