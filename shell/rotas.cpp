#include "rotas.h"

#include <rapidjson/document.h>

#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "acesso.h"
#include "config.h"
#include "copias.h"
#include "corpo_em_curso.h"
#include "dados.h"
#include "escritor.h"
#include "impressao.h"
#include "json.h"
#include "loja.h"
#include "pagina.h"
#include "plataforma.h"
#include "remoto.h"
#include "vigia.h"

namespace {

constexpr std::size_t kLimiteGuardar = 209'715'200;
// A backup file is the whole shop, which passes the save's limit after a
// couple of busy years: a shop moving to a new computer must still get in.
constexpr std::size_t kLimiteImportar = 4'294'967'296;
// One save's changes, never the shop's size.
constexpr std::size_t kLimiteAlterar = 209'715'200;
constexpr std::size_t kLimiteRemoto = 104'857'600;
// A receipt or a session report with its copies, as base64.
constexpr std::size_t kLimiteImprimir = 1'048'576;
// Routes that take no body read at most this much of one.
constexpr std::size_t kLimiteOutros = 64 * 1024;
// A list of keys to read: thousands of them in a shop of some years.
constexpr std::size_t kLimiteLer = 4 << 20;

void guardar(const Pedido& p, const Responder& responder) {
  CorpoEmCurso inteiro(p.corpo);
  CorpoEmCurso& corpo = p.emCurso ? *p.emCurso : inteiro;
  responder(guardarLoja(corpo));
}

Resposta outraJanela() {
  return Resposta{
      409, "application/json",
      "{\"erro\":" + jsonTexto("Esta caixa está aberta noutra janela.") + ",\"escritor\":false}",
      true};
}

Resposta escritor(std::string_view corpo) {
  rapidjson::Document d;
  d.Parse<rapidjson::kParseValidateEncodingFlag>(corpo.data(), corpo.size());
  if (d.HasParseError() || !d.IsObject()) return jsonErr(400, "pedido inválido");
  auto id = d.FindMember("escritor");
  if (id == d.MemberEnd() || !id->value.IsString() || id->value.GetStringLength() == 0)
    return jsonErr(400, "falta o escritor");
  std::string_view quem(id->value.GetString(), id->value.GetStringLength());
  auto bandeira = [&](const char* nome) {
    auto m = d.FindMember(nome);
    return m != d.MemberEnd() && m->value.IsBool() && m->value.GetBool();
  };
  if (bandeira("libertar")) {
    libertarEscritor(quem);
    return respostaOk();
  }
  return pedirEscritor(quem, bandeira("tomar")) ? respostaOk() : outraJanela();
}

int hexa(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One parameter of a query string, percent-decoded; nullopt when absent.
std::optional<std::string> parametro(std::string_view consulta, std::string_view nome) {
  while (!consulta.empty()) {
    size_t fim = consulta.find('&');
    std::string_view par = consulta.substr(0, fim);
    consulta = fim == std::string_view::npos ? std::string_view() : consulta.substr(fim + 1);
    size_t igual = par.find('=');
    if (par.substr(0, igual) != nome) continue;
    std::string v;
    std::string_view bruto = igual == std::string_view::npos ? "" : par.substr(igual + 1);
    for (size_t i = 0; i < bruto.size(); ++i) {
      if (bruto[i] == '%' && i + 2 < bruto.size() && hexa(bruto[i + 1]) >= 0 &&
          hexa(bruto[i + 2]) >= 0) {
        v += static_cast<char>(hexa(bruto[i + 1]) * 16 + hexa(bruto[i + 2]));
        i += 2;
      } else {
        v += bruto[i] == '+' ? ' ' : bruto[i];
      }
    }
    return v;
  }
  return std::nullopt;
}

// A body handed whole (a caller that announced no length, or a test) is
// one piece like any other.
void importar(const Pedido& p, const Responder& responder) {
  std::function<std::string_view()> pedacos = p.pedacos;
  std::uint64_t tamanho = p.pedacos ? p.tamanhoCorpo : p.corpo.size();
  if (!pedacos) {
    pedacos = [resto = p.corpo]() mutable { return std::exchange(resto, std::string_view()); };
  }
  responder(importarLoja(pedacos, tamanho, parametro(p.consulta, "escritor").value_or("")));
}

Resposta desligar() {
  gravarConfig("", "");  // on failure the link returns with the next page load
  return respostaOk();
}

Resposta ping(std::string_view consulta) {
  marcarPing();
  auto id = parametro(consulta, "escritor");
  if (!id) return respostaOk();
  bool e = !id->empty() && renovarEscritor(*id);
  return Resposta{200, "application/json",
                  std::string("{\"ok\":true,\"escritor\":") + (e ? "true" : "false") + "}", true};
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
         caminho == "/local/desligar" || caminho == "/local/ler" || caminho == "/local/alterar" ||
         caminho == "/local/escritor" || caminho == "/local/entrada" ||
         caminho == "/local/terminar" || caminho == "/local/repor" ||
         caminho == "/local/copia-externa" || caminho == "/local/importar" ||
         caminho == "/local/imprimir" || caminho == "/local/preparar";
}

}  // namespace

bool recebeEmCurso(std::string_view caminho) {
  return caminho == "/local/guardar";
}

bool recebeAosPedacos(std::string_view caminho) {
  return caminho == "/local/importar";
}

std::size_t limiteCorpo(std::string_view caminho) {
  if (caminho == "/local/guardar") return kLimiteGuardar;
  if (caminho == "/local/importar") return kLimiteImportar;
  if (caminho == "/local/alterar") return kLimiteAlterar;
  if (caminho == "/local/ler") return kLimiteLer;
  if (caminho == "/local/ligar" || caminho == "/local/sync") return kLimiteRemoto;
  if (caminho == "/local/imprimir") return kLimiteImprimir;
  return kLimiteOutros;
}

void atender(const Pedido& p, const Responder& responder) {
  if (auto recusa = proteger(p)) return responder(std::move(*recusa));
  encaminhar(p, responder);
}

void encaminhar(const Pedido& p, const Responder& responder) {
  const std::string& c = p.caminho;
  if (c == "/" || c == "/index.html") return responder(pagina());
  if (c == "/entrar") return responder(entrar(p));
  if (c == "/local/ping") return responder(ping(p.consulta));
  if (c == "/local/chaves") return responder(chavesLoja());
  if (c == "/local/copias") return responder(listarCopias());
  if (c == "/local/copia") return responder(lerCopia(parametro(p.consulta, "nome").value_or("")));
  if (c == "/local/exportar") return responder(exportarLoja());
  if (c == "/local/copia-externa" && p.metodo != "POST") return responder(copiaExterna());
  if (c == "/local/impressoras") return responder(impressoras());
  if (!soPost(c)) return responder(textoErr(404, "404 page not found"));
  if (p.metodo != "POST") return responder(Resposta{405, "", "", false});
  if (c == "/local/guardar") return guardar(p, responder);
  if (c == "/local/alterar") return responder(alterarLoja(p.corpo));
  if (c == "/local/ler") return responder(lerLoja(p.corpo));
  if (c == "/local/preparar") return responder(prepararLoja(p.corpo));
  if (c == "/local/escritor") return responder(escritor(p.corpo));
  if (c == "/local/repor") return responder(reporCopia(p.corpo));
  if (c == "/local/copia-externa") return responder(definirCopiaExterna(p.corpo));
  if (c == "/local/importar") return importar(p, responder);
  if (c == "/local/ligar") return responder(ligar(p.corpo));
  if (c == "/local/sync") return responder(sincronizar(p.corpo));
  if (c == "/local/entrada") return responder(entrada());
  if (c == "/local/terminar") return terminar(responder);
  if (c == "/local/imprimir") return responder(imprimir(p.corpo));
  responder(desligar());
}
