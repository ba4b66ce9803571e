// The shared client's policy (redirects, where the token may go, the one
// overall time-out), driven through a scripted exchange instead of a network.

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "cliente_https.h"

namespace {

// One call to trocarHttps as enviarHttps made it: method, address, body, the full Authorization
// value and that hop's deadline.
struct Troca {
  std::string metodo, url, corpo, autorizacao;
  std::chrono::steady_clock::time_point prazo;
};

// The script shared by trocarHttps and the tests. feitas records each hop, and respostas is
// consumed from the front. A set falha is returned before any answer is taken.
struct Guiao {
  std::vector<Troca> feitas;
  std::deque<RespostaHttps> respostas;
  std::error_code falha;
};
// Global, because trocarHttps has a fixed signature and can reach the script no other way.
Guiao guiao;

RespostaHttps redirige(int estado, std::string destino) {
  RespostaHttps r;
  r.estado = estado;
  r.redireccao = std::move(destino);
  return r;
}
RespostaHttps final(int estado, std::string corpo) {
  RespostaHttps r;
  r.estado = estado;
  r.corpo = std::move(corpo);
  return r;
}

// Resets the shared script, clearing feitas and falha, so nothing carries over between tests or
// loop cases. Each test queues one answer per hop it expects.
void preparar(std::vector<RespostaHttps> respostas) {
  guiao = Guiao();
  guiao.respostas.assign(respostas.begin(), respostas.end());
}

}  // namespace

// Takes the place of the network exchange under enviarHttps. It records the hop first, so even a
// failed one is counted, then hands back the next scripted answer.
std::error_code trocarHttps(std::string_view metodo, std::string_view url, std::string_view corpo,
                            std::string_view autorizacao,
                            std::chrono::steady_clock::time_point prazo, RespostaHttps& resposta) {
  guiao.feitas.push_back(
      {std::string(metodo), std::string(url), std::string(corpo), std::string(autorizacao), prazo});
  if (guiao.falha) return guiao.falha;
  resposta = guiao.respostas.front();
  guiao.respostas.pop_front();
  return {};
}

TEST(ClientePolitica, TokenSoSegueParaAMesmaOrigem) {
  struct Caso {
    const char* destino;
    bool levaToken;
  } casos[] = {
      {"https://nuvem.ao/outro", true},
      {"https://NUVEM.ao:443/outro", true},  // the same server spelled otherwise
      {"HTTPS://nuvem.ao/x", true},
      {"https://outra.ao/api", false},
      {"https://nuvem.ao:8443/api", false},
      {"https://nuvem.ao.outra.ao/api", false},
      {"https://nuvem.ao@outra.ao/api", false},
  };
  for (const Caso& c : casos) {
    preparar({redirige(307, c.destino), final(200, "{}")});
    RespostaHttps r;
    ASSERT_FALSE(enviarHttps({"POST", "https://nuvem.ao/api/caixa/sync", "{}", "segredo"}, r))
        << c.destino;
    ASSERT_EQ(guiao.feitas.size(), 2u) << c.destino;
    EXPECT_EQ(guiao.feitas[0].autorizacao, "Bearer segredo");
    EXPECT_EQ(guiao.feitas[1].autorizacao, c.levaToken ? "Bearer segredo" : "") << c.destino;
    EXPECT_EQ(r.estado, 200);
  }
}

// The origin is compared with the first request, not with the previous hop. The token is dropped
// at outra:1 and sent again at nuvem:8080.
TEST(ClientePolitica, TokenVoltaQuandoORedireccionamentoRegressaAOrigem) {
  preparar(
      {redirige(307, "http://outra:1/a"), redirige(307, "http://nuvem:8080/b"), final(200, "ok")});
  RespostaHttps r;
  ASSERT_FALSE(enviarHttps({"POST", "http://nuvem:8080/api", "x", "t"}, r));
  EXPECT_EQ(guiao.feitas[1].autorizacao, "");
  EXPECT_EQ(guiao.feitas[2].autorizacao, "Bearer t");
}

// A downgrade fails before the http address is tried, so only the first hop is recorded. http to
// https is followed.
TEST(ClientePolitica, NuncaDeHttpsParaHttp) {
  preparar({redirige(302, "http://nuvem.ao/api")});
  RespostaHttps r;
  EXPECT_EQ(enviarHttps({"GET", "https://nuvem.ao/api", "", "t"}, r),
            std::error_code(ErroHttps::redireccaoInsegura));
  EXPECT_EQ(guiao.feitas.size(), 1u);  // the plain-text address is never contacted

  // Upwards is fine.
  preparar({redirige(302, "https://nuvem.ao/api"), final(200, "")});
  EXPECT_FALSE(enviarHttps({"GET", "http://nuvem.ao/api", "", ""}, r));
}

// 301, 302 and 303 turn the POST into a GET with no body, while 307 and 308 keep both method and
// body. The target address passes through unchanged.
TEST(ClientePolitica, MetodoECorpoNosRedireccionamentos) {
  struct Caso {
    int estado;
    const char* metodo;
    const char* corpo;
  } casos[] = {{301, "GET", ""},
               {302, "GET", ""},
               {303, "GET", ""},
               {307, "POST", "{\"vendas\":[]}"},
               {308, "POST", "{\"vendas\":[]}"}};
  for (const Caso& c : casos) {
    preparar({redirige(c.estado, "https://nuvem.ao/b"), final(200, "")});
    RespostaHttps r;
    ASSERT_FALSE(enviarHttps({"POST", "https://nuvem.ao/a", "{\"vendas\":[]}", ""}, r));
    EXPECT_EQ(guiao.feitas[1].metodo, c.metodo) << c.estado;
    EXPECT_EQ(guiao.feitas[1].corpo, c.corpo) << c.estado;
    EXPECT_EQ(guiao.feitas[1].url, "https://nuvem.ao/b");
  }
}

// A 3xx with no redireccao is not followed; it comes back as the final answer with its body.
TEST(ClientePolitica, UmTresCentosSemDestinoEAResposta) {
  preparar({final(302, "sem Location")});
  RespostaHttps r;
  ASSERT_FALSE(enviarHttps({"GET", "https://nuvem.ao/a", "", ""}, r));
  EXPECT_EQ(r.estado, 302);
  EXPECT_EQ(r.corpo, "sem Location");
}

// Ten redirects plus the final answer make eleven exchanges and succeed. An eleventh redirect
// gives redireccoesDemais.
TEST(ClientePolitica, DezRedireccionamentosNoMaximo) {
  std::vector<RespostaHttps> muitos(10, redirige(302, "https://nuvem.ao/a"));
  muitos.push_back(final(200, "fim"));
  preparar(muitos);
  RespostaHttps r;
  ASSERT_FALSE(enviarHttps({"GET", "https://nuvem.ao/a", "", ""}, r));
  EXPECT_EQ(r.corpo, "fim");

  preparar(std::vector<RespostaHttps>(11, redirige(302, "https://nuvem.ao/a")));
  EXPECT_EQ(enviarHttps({"GET", "https://nuvem.ao/a", "", ""}, r),
            std::error_code(ErroHttps::redireccoesDemais));
}

// The deadline is fixed once for the whole chain. Both hops get the same time point, at least
// kPrazoPedido after the call began and under five seconds more.
TEST(ClientePolitica, UmSoPrazoParaTodosOsSaltos) {
  preparar({redirige(302, "https://nuvem.ao/b"), final(200, "")});
  RespostaHttps r;
  auto antes = std::chrono::steady_clock::now();
  ASSERT_FALSE(enviarHttps({"GET", "https://nuvem.ao/a", "", ""}, r));
  EXPECT_EQ(guiao.feitas[0].prazo, guiao.feitas[1].prazo);
  auto prazo = guiao.feitas[0].prazo - antes;
  EXPECT_GE(prazo, kPrazoPedido);
  EXPECT_LT(prazo, kPrazoPedido + std::chrono::seconds(5));
}

// A token holding CR LF would put a line of its own, X-Outro, among the headers. The call fails
// with cabecalhoInvalido before any exchange.
TEST(ClientePolitica, TokenComQuebraDeLinhaNaoESequerEnviado) {
  preparar({final(200, "")});
  RespostaHttps r;
  EXPECT_EQ(enviarHttps({"POST", "https://nuvem.ao/a", "", "abc\r\nX-Outro: 1"}, r),
            std::error_code(ErroHttps::cabecalhoInvalido));
  EXPECT_TRUE(guiao.feitas.empty());
}

// Bracketed IPv6 hosts keep their port in the origin: [::1]:8080 keeps the token, while [::1]:8081
// loses it.
TEST(ClientePolitica, OrigemComEnderecoIPv6) {
  preparar(
      {redirige(307, "http://[::1]:8080/b"), redirige(307, "http://[::1]:8081/c"), final(200, "")});
  RespostaHttps r;
  ASSERT_FALSE(enviarHttps({"POST", "http://[::1]:8080/api", "{}", "t"}, r));
  EXPECT_EQ(guiao.feitas[1].autorizacao, "Bearer t");
  EXPECT_EQ(guiao.feitas[2].autorizacao, "");
}
