/*
 * Speaks, as this user, to whatever already listens on the register's port on the loopback
 * address. Each exchange is one short HTTP/1.1 request that carries the user's secret in a cookie
 * and runs to completion on its own io_context. entregar asks the running register for a one-time
 * entry code and opens a window on it. terminarEmCurso asks the register to end, then polls the
 * port until nothing accepts a connection. Answers are sorted into this user's register, another
 * account's, one that predates the secret, or some other program.
 */
#include "passagem.h"

#include <thread>
// Before Asio: its coroutine support in this Boost uses std::exchange unincluded.
#include <utility>
//
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "acesso.h"
#include "definicoes.h"
#include "janela.h"
#include "json.h"
#include "plataforma.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr unsigned kErro = 16;
constexpr auto kLimitePassagem = std::chrono::seconds(10);

tcp::endpoint pontoRegisto() {
  return tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), kPorta);
}

// A version from before the secret answers every request it does not know so.
bool versaoAnterior(const std::optional<RespostaLocal>& r) {
  return r && r->estado == 404 && r->corpo == "404 page not found\n";
}

}  // namespace

std::optional<RespostaLocal> pedirLocal(std::string_view metodo, std::string_view caminho,
                                        std::chrono::milliseconds limite) {
  // A fresh io_context per call: io.run() returns only once the connect, write and read chain has
  // finished or failed, so the handlers' references to these locals stay valid.
  asio::io_context io;
  beast::tcp_stream fluxo(io);
  beast::flat_buffer buffer;
  http::request<http::empty_body> pedido(
      http::string_to_verb(beast::string_view(metodo.data(), metodo.size())),
      beast::string_view(caminho.data(), caminho.size()), 11);
  pedido.set(http::field::host, "127.0.0.1:" + std::to_string(kPorta));
  pedido.set(http::field::cookie, std::string(kCookieAcesso) + "=" + segredo());
  pedido.content_length(0);
  // Without keep-alive the server closes after answering, so the read ends with that one response.
  pedido.keep_alive(false);
  http::response_parser<http::string_body> resposta;
  // A body over 64 KiB makes the read fail, which also yields nullopt.
  resposta.body_limit(64 * 1024);
  bool ok = false;
  // One deadline covers connect, write and read together; when it passes, the pending operation
  // fails, ok stays false and the call returns nullopt.
  fluxo.expires_after(limite);
  fluxo.async_connect(pontoRegisto(), [&](beast::error_code ec) {
    if (ec) return;
    http::async_write(fluxo, pedido, [&](beast::error_code ec, std::size_t) {
      if (ec) return;
      http::async_read(fluxo, buffer, resposta,
                       [&](beast::error_code ec, std::size_t) { ok = !ec; });
    });
  });
  io.run();
  if (!ok) return std::nullopt;
  return RespostaLocal{static_cast<int>(resposta.get().result_int()), resposta.get().body()};
}

std::string enderecoEntrada(std::string_view codigo) {
  return "http://127.0.0.1:" + std::to_string(kPorta) + "/entrar?c=" + std::string(codigo);
}

bool portaLivre() {
  asio::io_context io;
  tcp::socket s(io);
  beast::error_code ec;
  s.connect(pontoRegisto(), ec);
  // A successful connect leaves ec empty and so means the port is taken; any connect error at all
  // counts as free.
  return static_cast<bool>(ec);
}

void entregar() {
  auto r = pedirLocal("POST", "/local/entrada", kLimitePassagem);
  // A 200 whose body lacks a non-empty string codigo passes none of the checks below and ends in
  // the message about another program holding the port.
  if (r && r->estado == 200) {
    auto membro = jsonMembro(r->corpo, "codigo");
    auto codigo = membro ? jsonString(*membro) : std::nullopt;
    if (codigo && !codigo->empty()) return abrirJanela(enderecoEntrada(*codigo));
  }
  // A window onto a register that refuses this user would show nothing of
  // use, and one onto another user's register must never open.
  if (r && r->estado == 401 && r->corpo.find(kMensagemSemAcesso) != std::string::npos) {
    plataforma::msg("Tavik Caixa",
                    "O Tavik Caixa já está aberto noutra conta deste computador.\n\nCada conta tem "
                    "o seu próprio caixa, e este não abre o de outra conta. Feche o Tavik Caixa "
                    "nessa conta (ou termine a sessão dela) e abra-o de novo aqui.",
                    kErro);
    return;
  }
  if (versaoAnterior(r)) {
    // It cannot tell whose window it is.
    plataforma::msg("Tavik Caixa",
                    "Uma versão anterior do Tavik Caixa ainda está aberta neste computador.\n\n"
                    "Feche a janela do caixa, espere cinco minutos e abra-o de novo.",
                    kErro);
    return;
  }
  plataforma::msg("Tavik Caixa",
                  "Não foi possível abrir o Tavik Caixa: outro programa está a usar a porta " +
                      std::to_string(kPorta) +
                      " deste computador.\n\nFeche esse programa (ou reinicie o computador) e "
                      "abra o Tavik Caixa de novo.",
                  kErro);
}

FimEmCurso terminarEmCurso(std::chrono::milliseconds limite) {
  if (portaLivre()) return FimEmCurso::livre;
  // The deadline is fixed before the request, so time spent waiting for the answer, up to
  // kLimitePassagem, counts against limite.
  auto fim = std::chrono::steady_clock::now() + limite;
  auto r = pedirLocal("POST", "/local/terminar", kLimitePassagem);
  // An older register of ours knows no such request and goes on serving.
  if (versaoAnterior(r)) return FimEmCurso::ocupado;
  // Another user's register or another program: nothing of ours to end.
  if (!r || r->estado != 200) return FimEmCurso::alheio;
  // Polls every 50 ms: with a limite of 2 s that is about 40 checks, and one last check after the
  // deadline decides between livre and ocupado.
  while (std::chrono::steady_clock::now() < fim) {
    if (portaLivre()) return FimEmCurso::livre;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return portaLivre() ? FimEmCurso::livre : FimEmCurso::ocupado;
}
