#include <gtest/gtest.h>

#include "arranque.h"
#include "guarda.h"
#include "pagina.h"
#include "rotas.h"

namespace {

struct CasoGuarda {
  const char* metodo;
  const char* cliente;
  const char* host;
  const char* origem;
  int estado;  // 0: passes to the routes
  const char* corpo;
};

TEST(Guarda, RecusaOQueNaoVemDaPropriaPagina) {
  const CasoGuarda casos[] = {
      {"GET", "127.0.0.1:5000", "127.0.0.1:47231", "", 0, ""},
      {"GET", "127.0.0.1:5000", "localhost:47231", "", 0, ""},
      {"GET", "127.0.0.1:5000", "LOCALHOST:47231", "", 0, ""},
      {"GET", "127.0.0.2:5000", "127.0.0.1:47231", "", 403, "proibido\n"},
      {"GET", "10.0.0.1:5000", "127.0.0.1:47231", "", 403, "proibido\n"},
      {"GET", "", "127.0.0.1:47231", "", 403, "proibido\n"},
      // Another site's name pointed at 127.0.0.1 (DNS rebinding).
      {"GET", "127.0.0.1:5000", "loja-falsa.example:47231", "", 403, "proibido\n"},
      {"GET", "127.0.0.1:5000", "127.0.0.1", "", 403, "proibido\n"},
      {"GET", "127.0.0.1:5000", "", "", 403, "proibido\n"},
      {"POST", "127.0.0.1:5000", "127.0.0.1:47231", "", 0, ""},
      {"POST", "127.0.0.1:5000", "127.0.0.1:47231", "http://127.0.0.1:47231", 0, ""},
      {"POST", "127.0.0.1:5000", "127.0.0.1:47231", "http://localhost:47231", 403, "origem\n"},
      {"POST", "127.0.0.1:5000", "127.0.0.1:47231", "http://127.0.0.1:47231/", 403, "origem\n"},
      {"POST", "127.0.0.1:5000", "127.0.0.1:47231", "null", 403, "origem\n"},
      {"GET", "127.0.0.1:5000", "127.0.0.1:47231", "https://outro.example", 0, ""},
      {"post", "127.0.0.1:5000", "127.0.0.1:47231", "https://outro.example", 0, ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.metodo) + " " + c.cliente + " " + c.host + " " + c.origem);
    Pedido p{c.metodo, "/local/ping", c.host, c.origem, c.cliente, ""};
    auto r = proteger(p);
    if (c.estado == 0) {
      EXPECT_FALSE(r.has_value());
    } else {
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(r->estado, c.estado);
      EXPECT_EQ(r->corpo, c.corpo);
      EXPECT_EQ(r->tipo, "text/plain; charset=utf-8");
    }
  }
}

TEST(Rotas, CaminhosExatosEMetodos) {
  struct Caso {
    const char* metodo;
    const char* caminho;
    int estado;
  } casos[] = {
      {"GET", "/local/ping", 200},        {"POST", "/local/ping", 200},
      {"GET", "/index.htm", 404},         {"POST", "/local/guardar/", 404},
      {"GET", "/api/state", 404},         {"GET", "/local/guardar", 405},
      {"PUT", "/local/ligar", 405},       {"GET", "/local/sync", 405},
      {"DELETE", "/local/desligar", 405},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.metodo) + " " + c.caminho);
    Pedido p{c.metodo, c.caminho, "127.0.0.1:47231", "", "127.0.0.1:1", ""};
    Resposta r;
    atender(p, [&](Resposta x) { r = std::move(x); });
    EXPECT_EQ(r.estado, c.estado);
    if (c.estado == 405) {
      EXPECT_EQ(r.corpo, "");
    }
    if (c.estado == 404) {
      EXPECT_EQ(r.corpo, "404 page not found\n");
    }
  }
}

TEST(Arranque, LugarInstaladoSemDistinguirMaiusculas) {
  EXPECT_TRUE(instalado("/home/ana/.config/Tavik Caixa/Tavik Caixa",
                        "/home/ana/.config/tavik caixa/TAVIK CAIXA"));
  EXPECT_TRUE(instalado("/home/ana/./x/../Tavik Caixa", "/home/ana/Tavik Caixa"));
  EXPECT_FALSE(instalado("/home/ana/Downloads/Tavik Caixa", "/home/ana/.config/Tavik Caixa"));
}

TEST(Rotas, LimitesDoCorpo) {
  EXPECT_EQ(limiteCorpo("/local/guardar"), 209'715'200u);
  EXPECT_EQ(limiteCorpo("/local/alterar"), 209'715'200u);
  EXPECT_LT(limiteCorpo("/local/escritor"), 1'048'576u);
  EXPECT_LT(limiteCorpo("/local/ler"), 16'777'216u);
  EXPECT_EQ(limiteCorpo("/local/sync"), 104'857'600u);
  EXPECT_EQ(limiteCorpo("/local/ligar"), 104'857'600u);
  EXPECT_LT(limiteCorpo("/"), 1'048'576u);
}

const char kPagina[] = "<!doctype html><html><head><title>Tavik Software</title></head></html>";

TEST(Pagina, ObjetoInjetadoLogoAposHeadSemDocs) {
  EXPECT_EQ(montarPagina(kPagina, "{\"id\":\"c1\"}", ""),
            "<!doctype html><html><head><script>window.TAVIK_CAIXA={versao:\"1.0.4\",caixa:{\"id\":"
            "\"c1\"},novaVersao:\"\"};</script><title>Tavik Caixa</title></head></html>");
}

TEST(Pagina, DadosGuardadosNuncaFechamOScript) {
  std::string p = montarPagina(kPagina, "{\"nome\":\"</script><b>\"}", "2.0 <beta> & mais");
  EXPECT_EQ(p.find("</script><b>"), std::string::npos);
  EXPECT_NE(p.find("caixa:{\"nome\":\"\\u003c/script>\\u003cb>\"}"), std::string::npos);
  EXPECT_NE(p.find("novaVersao:\"2.0 \\u003cbeta\\u003e \\u0026 mais\""), std::string::npos);
}

TEST(Pagina, SemHeadNemTituloFicaComoEstava) {
  EXPECT_EQ(montarPagina("<p>sem cabeça</p>", "null", ""), "<p>sem cabeça</p>");
  EXPECT_EQ(montarPagina("<title>Tavik Software</title><head>", "null", ""),
            "<title>Tavik Caixa</title><head><script>window.TAVIK_CAIXA={versao:\"1.0.4\","
            "caixa:null,novaVersao:\"\"};</script>");
}

}  // namespace
