/*
 * Checks the local server's pieces one at a time. proteger stands before every route and weighs
 * the client address, the Host, the Origin and the access cookie. The other tests cover atender's
 * routing and limiteCorpo's body limits, instalado's comparison of an executable's place, and
 * montarPagina's injection of state into the page. They also cover the access secret with its
 * cookie and one-use start code, and DecisaoVigia's timing. Most tests build a loopback Pedido
 * with the valid cookie, so only one factor varies. The secret is process-wide, so the test that
 * reloads it puts the earlier value back for the tests that follow.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "acesso.h"
#include "arranque.h"
#include "guarda.h"
#include "pagina.h"
#include "pasta_temporaria.h"
#include "rotas.h"
#include "vigia.h"

namespace {

// One guard case. estado 0 means proteger lets the request through to the routes; otherwise it is
// the status that must come back with the plain-text body.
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
    // The valid cookie is always set, so only the address, Host and Origin decide.
    p.cookie = cookieDoUtilizador();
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

// Paths match exactly, so a trailing slash gives 404. A known path with the wrong method gives 405
// with an empty body.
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
    p.cookie = cookieDoUtilizador();
    Resposta r;
    // atender delivers its answer through the callback, which here copies it out.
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

// The comparison ignores letter case, and . and .. segments are resolved before it.
TEST(Arranque, LugarInstaladoSemDistinguirMaiusculas) {
  EXPECT_TRUE(instalado("/home/ana/.config/Tavik Caixa/Tavik Caixa",
                        "/home/ana/.config/tavik caixa/TAVIK CAIXA"));
  EXPECT_TRUE(instalado("/home/ana/./x/../Tavik Caixa", "/home/ana/Tavik Caixa"));
  EXPECT_FALSE(instalado("/home/ana/Downloads/Tavik Caixa", "/home/ana/.config/Tavik Caixa"));
}

// mkdtemp gives a unique folder. The same file reached through a folder link counts as installed,
// while another file in that folder does not.
TEST(Arranque, LugarInstaladoPelaIdentidadeDoFicheiro) {
  namespace fs = std::filesystem;
  std::string modelo = (fs::temp_directory_path() / "tavik-lugar-XXXXXX").string();
  ASSERT_NE(mkdtemp(modelo.data()), nullptr);
  const fs::path raiz = modelo;
  fs::create_directories(raiz / "real" / "Tavik Caixa");
  std::ofstream(raiz / "real" / "Tavik Caixa" / "Tavik Caixa") << "x";
  std::ofstream(raiz / "real" / "Tavik Caixa" / "outro") << "x";
  fs::create_directory_symlink(raiz / "real", raiz / "ligacao");
  const fs::path lugar = raiz / "ligacao" / "Tavik Caixa" / "Tavik Caixa";
  // The running executable's path comes resolved, the installed place through the link.
  EXPECT_TRUE(instalado(raiz / "real" / "Tavik Caixa" / "Tavik Caixa", lugar));
  EXPECT_FALSE(instalado(raiz / "real" / "Tavik Caixa" / "outro", lugar));
  fs::remove_all(raiz);
}

// 209,715,200 is 200 × 1,048,576 bytes and 104,857,600 is 100 MiB. The other routes are only
// bounded from above.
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

// The script goes right after <head> and carries versao, the caixa JSON verbatim and novaVersao.
// The title text is replaced.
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

// Without <head> the page comes back untouched. The title is replaced wherever it stands, and the
// script still follows a <head> at the very end.
TEST(Pagina, SemHeadNemTituloFicaComoEstava) {
  EXPECT_EQ(montarPagina("<p>sem cabeça</p>", "null", ""), "<p>sem cabeça</p>");
  EXPECT_EQ(montarPagina("<title>Tavik Software</title><head>", "null", ""),
            "<title>Tavik Caixa</title><head><script>window.TAVIK_CAIXA={versao:\"1.0.4\","
            "caixa:null,novaVersao:\"\"};</script>");
}

}  // namespace

namespace {

// Calls atender directly, past proteger, as a loopback request with the fixed Host and no Origin,
// and returns what the callback received.
Resposta atenderCom(const std::string& metodo, const std::string& caminho,
                    const std::string& cookie, const std::string& consulta = "") {
  Pedido p{metodo, caminho, "127.0.0.1:47231", "", "127.0.0.1:1", ""};
  p.cookie = cookie;
  p.consulta = consulta;
  Resposta r;
  atender(p, [&](Resposta x) { r = std::move(x); });
  return r;
}

// Value of the first header whose name matches nome exactly, or empty when there is none.
std::string cabecalho(const Resposta& r, const std::string& nome) {
  for (const auto& [n, v] : r.cabecalhos)
    if (n == nome) return v;
  return "";
}

}  // namespace

// Every route, unknown ones too, answers 401 from proteger unless the cookie carries the exact
// secret. The page paths get HTML containing the word atalho and none of the injected state; the
// rest get JSON with kMensagemSemAcesso.
TEST(Acesso, SemOSegredoDoUtilizadorNenhumaRotaResponde) {
  const std::string certo = cookieDoUtilizador();
  const std::string valor = segredo();
  // The cookies tried: empty, a blank value, one character short of the 64-character secret, one
  // over, all zeros, the right value under another name, and the name with a prefix.
  const std::string cookies[] = {
      "",
      "tavik_caixa=",
      "tavik_caixa=" + valor.substr(0, 63),
      "tavik_caixa=" + valor + "0",
      "tavik_caixa=" + std::string(64, '0'),
      "outro=" + valor,
      "xtavik_caixa=" + valor,
  };
  const std::pair<const char*, const char*> rotas[] = {
      {"GET", "/"},
      {"GET", "/index.html"},
      {"GET", "/local/ping"},
      {"POST", "/local/guardar"},
      {"POST", "/local/ligar"},
      {"POST", "/local/sync"},
      {"POST", "/local/desligar"},
      {"POST", "/local/entrada"},
      {"POST", "/local/terminar"},
      {"GET", "/api/state"},
      {"GET", "/local/uma-rota-futura"},
  };
  for (const auto& [metodo, caminho] : rotas) {
    for (const auto& cookie : cookies) {
      SCOPED_TRACE(std::string(metodo) + " " + caminho + " [" + cookie + "]");
      Pedido p{metodo, caminho, "127.0.0.1:47231", "", "127.0.0.1:1", ""};
      p.cookie = cookie;
      auto r = proteger(p);
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(r->estado, 401);
      if (std::string(caminho) == "/" || std::string(caminho) == "/index.html") {
        EXPECT_EQ(r->tipo, "text/html; charset=utf-8");
        EXPECT_NE(r->corpo.find("atalho"), std::string::npos);
        EXPECT_EQ(r->corpo.find("TAVIK_CAIXA"), std::string::npos);
      } else {
        EXPECT_EQ(r->tipo, "application/json");
        EXPECT_NE(r->corpo.find(kMensagemSemAcesso), std::string::npos);
      }
    }
  }
  // The secret among other cookies, as a browser sends them, passes.
  Pedido p{"GET", "/local/ping", "127.0.0.1:47231", "", "127.0.0.1:1", ""};
  // Browsers join cookies with "; ", so the named one must be found among the others.
  p.cookie = "tema=escuro; " + certo + "; idioma=pt";
  EXPECT_FALSE(proteger(p).has_value());
}

// The 64-character start code, which is not the secret, opens /entrar once. It gives a 303 to /
// that sets the cookie as HttpOnly and SameSite=Strict.
TEST(Acesso, OCodigoDoArranqueTrocaSeUmaVezPeloCookie) {
  const std::string cookie = cookieDoUtilizador();
  const std::string codigo = novoCodigoEntrada();
  ASSERT_EQ(codigo.size(), 64u);
  EXPECT_NE(codigo, segredo());

  Resposta r = atenderCom("GET", "/entrar", "", "c=" + codigo);
  EXPECT_EQ(r.estado, 303);
  EXPECT_EQ(cabecalho(r, "Location"), "/");
  EXPECT_EQ(cabecalho(r, "Set-Cookie"), cookie + "; Path=/; HttpOnly; SameSite=Strict");

  // Used once: without the cookie the code opens nothing any more; a window
  // that holds the cookie goes on to the page.
  r = atenderCom("GET", "/entrar", "", "c=" + codigo);
  EXPECT_EQ(r.estado, 401);
  EXPECT_EQ(cabecalho(r, "Set-Cookie"), "");
  r = atenderCom("GET", "/entrar", cookie, "c=" + codigo);
  EXPECT_EQ(r.estado, 303);
  EXPECT_EQ(cabecalho(r, "Set-Cookie"), "");

  // An empty query, a blank code, the secret itself, a made-up 64-character code, and a fresh code
  // under another parameter name all fail.
  for (const std::string& consulta : std::vector<std::string>{
           "", "c=", "c=" + segredo(), "c=" + std::string(64, 'a'), "x=" + novoCodigoEntrada()}) {
    SCOPED_TRACE(consulta);
    EXPECT_EQ(atenderCom("GET", "/entrar", "", consulta).estado, 401);
  }

  // A second start of the same user asks for a code of its own.
  r = atenderCom("POST", "/local/entrada", cookie);
  ASSERT_EQ(r.estado, 200);
  // 11 is the length of {"codigo":", so the next 64 characters are the new code, which opens
  // /entrar just as the first did.
  const std::string dado = r.corpo.substr(11, 64);
  EXPECT_EQ(r.corpo, "{\"codigo\":\"" + dado + "\"}");
  EXPECT_EQ(cabecalho(atenderCom("GET", "/entrar", "", "c=" + dado), "Set-Cookie"),
            cookie + "; Path=/; HttpOnly; SameSite=Strict");
}

TEST(Acesso, ComparacaoEValorDoCookie) {
  // Strings of different length are unequal, and two empty strings are equal.
  EXPECT_TRUE(iguaisTempoConstante("abc", "abc"));
  EXPECT_FALSE(iguaisTempoConstante("abc", "abd"));
  EXPECT_FALSE(iguaisTempoConstante("abc", "ab"));
  EXPECT_TRUE(iguaisTempoConstante("", ""));
  // valorCookie trims the spaces around the value, and a name with no = gives empty.
  EXPECT_EQ(valorCookie("a=1; tavik_caixa=xyz ;b=2", "tavik_caixa"), "xyz");
  EXPECT_EQ(valorCookie("a=1", "tavik_caixa"), "");
  EXPECT_EQ(valorCookie("tavik_caixa", "tavik_caixa"), "");
}

// carregarSegredo creates the missing folders and writes a 64-character secret with mode 0600
// inside a 0700 folder. It reads the same secret back on the next load.
TEST(Acesso, SegredoDoUtilizadorSoDeleEGuardadoEntreArranques) {
  namespace fs = std::filesystem;
  std::string modelo = (fs::temp_directory_path() / "tavik-segredo-XXXXXX").string();
  ASSERT_NE(mkdtemp(modelo.data()), nullptr);
  const fs::path raiz = modelo;
  // segredo() is process-wide and the other tests' cookies come from it, so its value is kept to
  // put back at the end.
  const std::string antes = segredo();
  const fs::path ficheiro = raiz / "dados" / "tavik-caixa" / "chave-acesso";
  carregarSegredo(ficheiro);
  const std::string primeiro = segredo();
  EXPECT_EQ(primeiro.size(), 64u);
  struct stat st;
  ASSERT_EQ(stat(ficheiro.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(ficheiro.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  carregarSegredo(ficheiro);
  EXPECT_EQ(segredo(), primeiro);  // the same on every start

  // Beside the token's key, in the user's data folder.
  setenv("XDG_DATA_HOME", (raiz / "xdg").c_str(), 1);
  EXPECT_EQ(ficheiroSegredo(), raiz / "xdg" / "tavik-caixa" / "chave-acesso");
  unsetenv("XDG_DATA_HOME");

  // A damaged file is replaced; a place where nothing can be kept still
  // gives this process a secret of its own.
  std::ofstream(ficheiro) << "curto";
  // Five characters are not a valid secret, so a new one replaces them.
  carregarSegredo(ficheiro);
  EXPECT_EQ(segredo().size(), 64u);
  EXPECT_NE(segredo(), primeiro);
  // ficheiro is a regular file, so nothing can be made beneath it, yet the secret is still 64
  // characters.
  carregarSegredo(ficheiro / "nao-pode");
  EXPECT_EQ(segredo().size(), 64u);
  fs::remove_all(raiz);
  // The old value is put back by reloading it from a file that holds it. When there was none,
  // nothing is restored.
  if (!antes.empty()) {
    // Back to the secret the other tests of this process use.
    fs::path f = fs::temp_directory_path() / "tavik-segredo-reposto";
    std::ofstream(f) << antes;
    carregarSegredo(f);
    fs::remove(f);
  }
}

// DecisaoVigia keeps state between calls, so each case gets a fresh one and feeds it the steps in
// order. It ends the page once more than 240,000 ms pass since the later of the last ping and the
// moment a new suspension was first seen. That gives 18,030,000 + 240,001 = 18,270,001 in the
// Windows case and 230,000 + 240,001 = 470,001 in the Linux case. Exactly 240,000 is not yet over.
TEST(Vigia, UmComputadorQueDormiuDaAPaginaOPrazoInteiro) {
  using ms = std::chrono::milliseconds;
  const ms limite{240'000};
  struct Passo {
    ms agora, ultimoPing, suspenso;
    bool termina;
  };
  struct Caso {
    const char* nome;
    std::vector<Passo> passos;
  } casos[] = {
      {"sem pings termina depois do limite",
       {{ms(30'000), ms(0), ms(0), false},
        {ms(240'000), ms(0), ms(0), false},
        {ms(240'001), ms(0), ms(0), true}}},
      {"um ping recente mantém", {{ms(300'000), ms(200'000), ms(0), false}}},
      // Windows: the steady clock counted five hours asleep.
      {"acordar depois de horas, relógio que conta o sono",
       {{ms(30'000), ms(0), ms(0), false},
        {ms(18'030'000), ms(0), ms(18'000'000), false},
        {ms(18'060'000), ms(0), ms(18'000'000), false},
        {ms(18'270'001), ms(0), ms(18'000'000), true}}},
      // Linux: the steady clock stood still, the page was asleep as well.
      {"acordar depois de horas, relógio que não conta o sono",
       {{ms(200'000), ms(0), ms(0), false},
        {ms(230'000), ms(0), ms(18'000'000), false},
        {ms(440'000), ms(0), ms(18'000'000), false},
        {ms(470'001), ms(0), ms(18'000'000), true}}},
      {"o ping depois de acordar conta como sempre",
       {{ms(18'030'000), ms(0), ms(18'000'000), false},
        {ms(18'060'000), ms(18'050'000), ms(18'000'000), false},
        {ms(18'290'001), ms(18'050'000), ms(18'000'000), true}}},
      {"uma diferença de relógios de milissegundos não é sono",
       {{ms(240'001), ms(0), ms(15), true}}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    // A suspension as small as 15 ms is not taken as sleep, so the last case still ends at
    // 240,001.
    DecisaoVigia d(limite, ms(0));
    for (const auto& p : c.passos) {
      EXPECT_EQ(d.terminar(p.agora, p.ultimoPing, p.suspenso), p.termina) << p.agora.count();
    }
  }
}
