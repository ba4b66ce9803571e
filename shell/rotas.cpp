#include "rotas.h"

#include <future>
#include <mutex>
#include <string>

#include "config.h"
#include "corpo_em_curso.h"
#include "dados.h"
#include "impressao.h"
#include "json.h"
#include "pagina.h"
#include "plataforma.h"
#include "remoto.h"
#include "validacao_json.h"
#include "vigia.h"

namespace {

constexpr std::size_t kLimiteGuardar = 209'715'200;
constexpr std::size_t kLimiteRemoto = 104'857'600;
// A receipt or a session report with its copies, as base64.
constexpr std::size_t kLimiteImprimir = 1'048'576;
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

bool soPost(std::string_view caminho) {
  return caminho == "/local/guardar" || caminho == "/local/ligar" || caminho == "/local/sync" ||
         caminho == "/local/desligar" || caminho == "/local/imprimir";
}

}  // namespace

bool recebeEmCurso(std::string_view caminho) {
  return caminho == "/local/guardar";
}

std::size_t limiteCorpo(std::string_view caminho) {
  if (caminho == "/local/guardar") return kLimiteGuardar;
  if (caminho == "/local/ligar" || caminho == "/local/sync") return kLimiteRemoto;
  if (caminho == "/local/imprimir") return kLimiteImprimir;
  return kLimiteOutros;
}

void atender(const Pedido& p, const Responder& responder) {
  if (auto recusa = proteger(p)) return responder(std::move(*recusa));
  const std::string& c = p.caminho;
  if (c == "/" || c == "/index.html") return responder(pagina());
  if (c == "/local/ping") return responder(ping());
  if (c == "/local/impressoras") return responder(impressoras());
  if (!soPost(c)) return responder(textoErr(404, "404 page not found"));
  if (p.metodo != "POST") return responder(Resposta{405, "", "", false});
  if (c == "/local/guardar") return guardar(p, responder);
  if (c == "/local/ligar") return responder(ligar(p.corpo));
  if (c == "/local/sync") return responder(sincronizar(p.corpo));
  if (c == "/local/imprimir") return responder(imprimir(p.corpo));
  responder(desligar());
}
