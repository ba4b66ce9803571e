// The journaled store through the routes, in process: saves as changes,
// reads of the current state, recovery after a restart, and folding.
#include "loja.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "copias.h"
#include "crc32c.h"
#include "delta.h"
#include "diario.h"
#include "escritor.h"
#include "indice_docs.h"
#include "json.h"
#include "pasta_temporaria.h"
#include "rotas.h"

namespace fs = std::filesystem;

namespace {

// The same JSON value, whatever the spacing and member order.
std::string normal(std::string_view texto) {
  // Numbers are reparsed as doubles, so "1.50" and "1.5" normalise alike; unparsable text comes
  // back marked, so the failure message shows it.
  rapidjson::Document d;
  d.Parse(texto.data(), texto.size());
  if (d.HasParseError()) return "INVALIDO: " + std::string(texto);
  // A recursive lambda that receives itself: the children are sorted first, then the object's own
  // members by name, at every depth; arrays keep their order.
  auto ordenar = [](auto& self, rapidjson::Value& v) -> void {
    if (v.IsObject()) {
      for (auto& m : v.GetObject()) self(self, m.value);
      std::sort(v.MemberBegin(), v.MemberEnd(), [](const auto& a, const auto& b) {
        return std::string_view(a.name.GetString()) < std::string_view(b.name.GetString());
      });
    } else if (v.IsArray()) {
      for (auto& x : v.GetArray()) self(self, x);
    }
  };
  ordenar(ordenar, d);
  rapidjson::StringBuffer b;
  rapidjson::Writer<rapidjson::StringBuffer> w(b);
  d.Accept(w);
  return b.GetString();
}

// Each test gets a fresh folder from ComPastaBase, and window janela-1 takes the writer lease at
// once, since the tests below show that saves from a window without it are refused with 409.
class Loja : public ComPastaBase {
 protected:
  void SetUp() override {
    ComPastaBase::SetUp();
    ASSERT_TRUE(pedirEscritor("janela-1", true));
  }

  // Builds a request as the local page would send it, with the user's cookie. The response is kept
  // from the callback; if atender does not call it before returning, r stays default-constructed.
  Resposta pedir(const std::string& metodo, const std::string& caminho, const std::string& corpo,
                 const std::string& consulta = "") {
    Pedido p{metodo, caminho, "127.0.0.1:47231", "", "127.0.0.1:5000", corpo};
    p.consulta = consulta;
    p.cookie = cookieDoUtilizador();
    Resposta r;
    atender(p, [&](Resposta x) { r = std::move(x); });
    return r;
  }
  // Splices "escritor":"janela-1" in as the first member: {"put":{}} becomes
  // {"escritor":"janela-1","put":{}}. "{}" is handled apart, because substr(1) would leave a comma
  // before the closing brace.
  static std::string comEscritor(const std::string& mudanca) {
    if (mudanca == "{}") return "{\"escritor\":\"janela-1\"}";
    return "{\"escritor\":\"janela-1\"," + mudanca.substr(1);
  }
  Resposta alterar(const std::string& mudanca) {
    return pedir("POST", "/local/alterar", comEscritor(mudanca));
  }
  // Every document of the current state, as /local/ler gives them.
  std::string tudo() {
    // Checks that the announced size matches the bytes actually given, then returns only the
    // normalised docs member; "?" marks a body that could not be read.
    Resposta r = pedir("POST", "/local/ler", "{\"todas\":true}");
    EXPECT_EQ(r.estado, 200);
    std::uint64_t anunciado = r.tamanhoFonte;
    std::string s = corpoDe(r);
    EXPECT_EQ(s.size(), anunciado) << s;
    rapidjson::Document d;
    d.Parse(s.data(), s.size());
    EXPECT_FALSE(d.HasParseError()) << s;
    if (d.HasParseError() || !d.IsObject() || !d.HasMember("docs")) return "?";
    rapidjson::StringBuffer b;
    rapidjson::Writer<rapidjson::StringBuffer> w(b);
    d["docs"].Accept(w);
    return normal(b.GetString());
  }
  fs::path docs() const { return definicoes().dados / "dados.json"; }
  // A data folder as an older build left it: dados.json alone.
  void escreverDocs(const std::string& s) {
    // Waits on any fold first, so that none is still running when its files are removed below.
    esperarDobras();
    // Every journal generation and the fold file go, so the restart sees dados.json alone.
    for (auto g : geracoesDiario(definicoes().dados))
      fs::remove(caminhoDiario(definicoes().dados, g));
    fs::remove(definicoes().dados / "dados.dobra");
    std::ofstream(docs(), std::ios::binary) << s;
    iniciarLoja();
  }
};

TEST_F(Loja, LojaNovaNaoTemChavesESeqZero) {
  Resposta r = pedir("GET", "/local/chaves", "");
  EXPECT_EQ(r.estado, 200);
  EXPECT_EQ(r.corpo, "{\"seq\":0,\"chaves\":{}}");
  EXPECT_EQ(tudo(), "{}");
}

TEST_F(Loja, DadosDeUmaVersaoAnteriorLeemSeSemPassos) {
  escreverDocs(
      " {\"cfg\": {\"a\":1},\n\"ven-e1-2026-12\":{\"docs\":[{\"id\":\"v1\",\"t\":\"<b>\"}]},"
      "\"n\":-1.5e3, \"s\":\"x\\\"}\" , \"z\":null, \"t\":true}\n");
  Resposta r = pedir("GET", "/local/chaves", "");
  // Each size is the byte length of the raw value as written: {"a":1} is 7, -1.5e3 is 6, and
  // "x\"}" with its quotes and backslash is 6. The keys come in file order.
  EXPECT_EQ(
      r.corpo,
      "{\"seq\":0,\"chaves\":{\"cfg\":7,\"ven-e1-2026-12\":32,\"n\":6,\"s\":6,\"z\":4,\"t\":4}}");
  // The unknown key "nada" is left out, the repeated "cfg" appears once, and values keep their
  // original bytes.
  Resposta l = pedir("POST", "/local/ler", "{\"chaves\":[\"cfg\",\"nada\",\"s\",\"cfg\"]}");
  EXPECT_EQ(corpoDe(l), "{\"seq\":0,\"docs\":{\"cfg\":{\"a\":1},\"s\":\"x\\\"}\"}}");
}

TEST_F(Loja, AlterarAplicaPutDelERecEResponde) {
  escreverDocs("{\"a\":1,\"b\":{\"x\":[{\"id\":\"1\",\"v\":1},{\"id\":\"2\",\"v\":2}]},\"c\":3}");
  // The rec on "b" replaces id 2 in place, appends id 3 and removes id 1; the rec on the missing
  // key "e" creates {"y":[...]}.
  Resposta r = alterar(
      "{\"put\":{\"d\":{\"novo\":true}},\"del\":[\"a\"],"
      "\"rec\":{\"b\":{\"m\":\"x\",\"put\":[{\"id\":\"2\",\"v\":20},{\"id\":\"3\",\"v\":3}],"
      "\"del\":[\"1\"]},\"e\":{\"m\":\"y\",\"put\":[{\"id\":7}]}}}");
  ASSERT_EQ(r.estado, 200) << r.corpo;
  EXPECT_EQ(r.corpo, "{\"ok\":true,\"seq\":1}");
  std::string esperado = normal(
      "{\"b\":{\"x\":[{\"id\":\"2\",\"v\":20},{\"id\":\"3\",\"v\":3}]},\"c\":3,"
      "\"d\":{\"novo\":true},\"e\":{\"y\":[{\"id\":7}]}}");
  EXPECT_EQ(tudo(), esperado);
  // dados.json is not rewritten by a save.
  EXPECT_EQ(ComPastaBase::ler(docs()).substr(0, 6), "{\"a\":1");
  // A restart replays the journal to the same state.
  iniciarLoja();
  EXPECT_EQ(tudo(), esperado);
  EXPECT_EQ(pedir("GET", "/local/chaves", "").corpo.substr(0, 9), "{\"seq\":1,");
  // A fold writes it into dados.json, and the journal goes.
  ASSERT_TRUE(dobrarLoja());
  EXPECT_EQ(normal(ComPastaBase::ler(docs())), esperado);
  iniciarLoja();
  EXPECT_EQ(tudo(), esperado);
  EXPECT_EQ(pedir("GET", "/local/chaves", "").corpo.substr(0, 9), "{\"seq\":1,");
  // Sequence numbers carry on after a fold: the next save is 2.
  EXPECT_EQ(alterar("{\"put\":{\"f\":1}}").corpo, "{\"ok\":true,\"seq\":2}");
}

// Each change over the same starting map: the state it leaves, or its refusal.
TEST_F(Loja, TabelaDeAlteracoes) {
  const std::string inicio =
      "{\"v\":{\"l\":[{\"id\":\"1\",\"q\":1},{\"id\":2,\"q\":2},\"solto\"],\"outro\":5},"
      "\"s\":\"texto\",\"x\":1}";
  // The ordering case traces as follows: put sets s and x, del then removes both, and rec
  // recreates x as {"r":[{"id":1}]}, so s is absent from the result.
  struct Caso {
    const char* nome;
    const char* mudanca;
    int estado;
    const char* depois;  // the whole map after, for a 200
  } casos[] = {
      {"vazia", "{}", 200, nullptr},
      {"put cria e substitui", "{\"put\":{\"x\":{\"a\":[1]},\"n\":\"<novo>\"}}", 200,
       "{\"v\":{\"l\":[{\"id\":\"1\",\"q\":1},{\"id\":2,\"q\":2},\"solto\"],\"outro\":5},"
       "\"s\":\"texto\",\"x\":{\"a\":[1]},\"n\":\"<novo>\"}"},
      {"del apaga e ignora o que falta", "{\"del\":[\"x\",\"nada\"]}", 200,
       "{\"v\":{\"l\":[{\"id\":\"1\",\"q\":1},{\"id\":2,\"q\":2},\"solto\"],\"outro\":5},"
       "\"s\":\"texto\"}"},
      {"rec substitui no lugar e acrescenta no fim; id 2 numero nao e \"2\"",
       "{\"rec\":{\"v\":{\"m\":\"l\",\"put\":[{\"id\":\"2\",\"q\":9},{\"id\":\"1\",\"q\":0},"
       "{\"id\":2,\"q\":3}]}}}",
       200,
       "{\"v\":{\"l\":[{\"id\":\"1\",\"q\":0},{\"id\":2,\"q\":3},\"solto\",{\"id\":\"2\",\"q\":9}],"
       "\"outro\":5},\"s\":\"texto\",\"x\":1}"},
      {"rec del", "{\"rec\":{\"v\":{\"m\":\"l\",\"del\":[\"1\",\"nada\"]}}}", 200,
       "{\"v\":{\"l\":[{\"id\":2,\"q\":2},\"solto\"],\"outro\":5},\"s\":\"texto\",\"x\":1}"},
      {"rec cria o documento", "{\"rec\":{\"novo\":{\"m\":\"docs\",\"put\":[{\"id\":\"a\"}]}}}",
       200,
       "{\"v\":{\"l\":[{\"id\":\"1\",\"q\":1},{\"id\":2,\"q\":2},\"solto\"],\"outro\":5},"
       "\"s\":\"texto\",\"x\":1,\"novo\":{\"docs\":[{\"id\":\"a\"}]}}"},
      {"rec torna o membro numa lista", "{\"rec\":{\"v\":{\"m\":\"outro\",\"put\":[{\"id\":1}]}}}",
       200,
       "{\"v\":{\"l\":[{\"id\":\"1\",\"q\":1},{\"id\":2,\"q\":2},\"solto\"],\"outro\":[{\"id\":1}]}"
       ","
       "\"s\":\"texto\",\"x\":1}"},
      {"put, del e rec pela ordem: del depois de put, rec depois de del",
       "{\"rec\":{\"x\":{\"m\":\"r\",\"put\":[{\"id\":1}]}},\"del\":[\"x\",\"s\"],"
       "\"put\":{\"s\":2,\"x\":{\"r\":[{\"id\":0}]}}}",
       200,
       "{\"v\":{\"l\":[{\"id\":\"1\",\"q\":1},{\"id\":2,\"q\":2},\"solto\"],\"outro\":5},"
       "\"x\":{\"r\":[{\"id\":1}]}}"},
      {"JSON invalido", "{\"put\":{\"a\":1}", 400, nullptr},
      {"nao e objecto", "[1]", 400, nullptr},
      {"put nao e objecto", "{\"put\":[1]}", 400, nullptr},
      {"del com numero", "{\"del\":[\"a\",1]}", 400, nullptr},
      {"rec sem m", "{\"rec\":{\"v\":{\"put\":[{\"id\":1}]}}}", 400, nullptr},
      {"registo sem id", "{\"rec\":{\"v\":{\"m\":\"l\",\"put\":[{\"q\":1}]}}}", 400, nullptr},
      {"rec num texto", "{\"rec\":{\"s\":{\"m\":\"l\",\"put\":[{\"id\":1}]}}}", 400, nullptr},
      {"UTF-8 invalido", "{\"put\":{\"a\":\"\xff\"}}", 400, nullptr},
      {"campos nao e objecto", "{\"rec\":{\"v\":{\"m\":\"l\",\"campos\":[1]}}}", 400, nullptr},
      {"campos muda o membro dos registos", "{\"rec\":{\"v\":{\"m\":\"l\",\"campos\":{\"l\":[]}}}}",
       400, nullptr},
      {"refusal after a valid part changes nothing",
       "{\"put\":{\"x\":2},\"rec\":{\"s\":{\"m\":\"l\",\"put\":[{\"id\":1}]}}}", 400, nullptr},
  };
  for (const auto& c : casos) {
    escreverDocs(inicio);
    ASSERT_TRUE(pedirEscritor("janela-1", true));
    Resposta r = alterar(c.mudanca);
    EXPECT_EQ(r.estado, c.estado) << c.nome << ": " << r.corpo;
    // A refused change must leave the starting map exactly as it was.
    std::string esperado = normal(c.depois ? c.depois : inicio);
    EXPECT_EQ(tudo(), esperado) << c.nome;
    if (r.estado == 400) {
      // Every 400 carries an "e" member explaining the refusal.
      EXPECT_NE(r.corpo.find("\"e\":"), std::string::npos) << c.nome;
    }
    iniciarLoja();
    EXPECT_EQ(tudo(), esperado) << c.nome << " after a restart";
    // The journal is spent by a fold; start the next case clean.
    ASSERT_TRUE(dobrarLoja()) << c.nome;
    EXPECT_EQ(normal(ComPastaBase::ler(docs())), esperado) << c.nome << " folded";
  }
}

TEST_F(Loja, SoOEscritorGuardaEUmaJanelaMortaLargaAVez) {
  ASSERT_EQ(alterar("{\"put\":{\"a\":1}}").estado, 200);
  auto escritor = [&](const char* corpo) { return pedir("POST", "/local/escritor", corpo); };
  // Without tomar, a second window cannot take a lease that janela-1 holds.
  Resposta r = escritor("{\"escritor\":\"janela-2\",\"tomar\":false}");
  EXPECT_EQ(r.estado, 409);
  EXPECT_EQ(r.corpo, "{\"erro\":\"Esta caixa está aberta noutra janela.\",\"escritor\":false}");
  EXPECT_EQ(escritor("{\"escritor\":\"janela-1\",\"tomar\":false}").corpo, "{\"ok\":true}");
  // With tomar:true it takes over, and janela-1's next save gets 409.
  EXPECT_EQ(escritor("{\"escritor\":\"janela-2\",\"tomar\":true}").corpo, "{\"ok\":true}");
  r = alterar("{\"put\":{\"a\":2}}");
  EXPECT_EQ(r.estado, 409);
  EXPECT_EQ(r.corpo, "{\"erro\":\"Esta caixa está aberta noutra janela.\",\"escritor\":false}");
  EXPECT_EQ(pedir("GET", "/local/ping", "", "escritor=janela-1").corpo,
            "{\"ok\":true,\"escritor\":false}");
  // The query value is percent-decoded before comparing: janela%2D2 reads as janela-2.
  EXPECT_EQ(pedir("GET", "/local/ping", "", "escritor=janela%2D2").corpo,
            "{\"ok\":true,\"escritor\":true}");
  // With no escritor in the query, the reply has no escritor field at all.
  EXPECT_EQ(pedir("GET", "/local/ping", "", "").corpo, "{\"ok\":true}");
  // A closing window gives the lease up; the other may take it without taking over.
  EXPECT_EQ(escritor("{\"escritor\":\"janela-2\",\"libertar\":true}").corpo, "{\"ok\":true}");
  // After libertar, a plain request with no tomar gets the free lease.
  EXPECT_EQ(escritor("{\"escritor\":\"janela-1\"}").corpo, "{\"ok\":true}");
  EXPECT_EQ(alterar("{\"put\":{\"a\":3}}").estado, 200);
  EXPECT_EQ(tudo(), "{\"a\":3}");
  // A request without a window name is refused with 400.
  EXPECT_EQ(escritor("{\"tomar\":true}").estado, 400);
}

// Records as a crash or a bad disk leaves them: replay keeps every record
// before the first damaged one and nothing from it on.
TEST_F(Loja, DiarioDanificadoReproduzAteAoUltimoRegistoSao) {
  const char* mudancas[] = {"{\"put\":{\"a\":1}}", "{\"put\":{\"b\":2}}",
                            "{\"rec\":{\"c\":{\"m\":\"l\",\"put\":[{\"id\":1}]}}}"};
  const char* estados[] = {"{}", "{\"a\":1}", "{\"a\":1,\"b\":2}",
                           "{\"a\":1,\"b\":2,\"c\":{\"l\":[{\"id\":1}]}}"};
  // Where each record starts in the file, and its end.
  std::vector<std::uint64_t> inicio{0};
  for (auto m : mudancas)
    inicio.push_back(inicio.back() + kCabecalhoRegisto + comEscritor(m).size());
  std::uint64_t fim = inicio.back();
  struct Dano {
    const char* nome;
    std::function<void(std::string&)> fazer;
    // How many of the three records the replay must keep; estados[sobrevivem] is the state they
    // produce.
    int sobrevivem;
  } danos[] = {
      {"intacto", [](std::string&) {}, 3},
      {"cortado a meio do ultimo corpo", [&](std::string& f) { f.resize(fim - 3); }, 2},
      {"cortado a meio do cabecalho", [&](std::string& f) { f.resize(inicio[2] + 5); }, 2},
      {"zeros depois do ultimo", [&](std::string& f) { f.append(4096, '\0'); }, 3},
      {"comprimento que aponta para la do fim", [&](std::string& f) { f[inicio[1] + 3] = '\x7f'; },
       1},
      {"comprimento enorme no ultimo",
       [&](std::string& f) { f.replace(inicio[2], 4, "\xff\xff\xff\xff"); }, 2},
      {"um bit trocado no corpo do segundo", [&](std::string& f) { f[inicio[2] - 2] ^= 1; }, 1},
      {"checksum errado no primeiro", [&](std::string& f) { f[5] ^= 0x40; }, 0},
      {"seq trocado no terceiro", [&](std::string& f) { f[inicio[2] + 8] ^= 1; }, 2},
      {"lixo acrescentado", [&](std::string& f) { f += "lixo de um registo"; }, 3},
  };
  for (const auto& d : danos) {
    escreverDocs("{}");
    ASSERT_TRUE(pedirEscritor("janela-1", true));
    // Folding the empty map leaves exactly one journal generation, which then holds just these
    // three records.
    ASSERT_TRUE(dobrarLoja());  // a fresh, empty generation
    auto antes = geracoesDiario(definicoes().dados);
    ASSERT_EQ(antes.size(), 1u) << d.nome;
    fs::path diario = caminhoDiario(definicoes().dados, antes[0]);
    for (auto m : mudancas) ASSERT_EQ(alterar(m).estado, 200) << d.nome;
    std::string f = ComPastaBase::ler(diario);
    // The file size must equal the computed end, which confirms the offsets used by the damage
    // cases.
    ASSERT_EQ(f.size(), fim) << d.nome;
    d.fazer(f);
    // Truncating on open makes a shortened string shorten the file, not just overwrite its start.
    std::ofstream(diario, std::ios::binary | std::ios::trunc) << f;
    iniciarLoja();
    EXPECT_EQ(tudo(), normal(estados[d.sobrevivem])) << d.nome;
    // Later saves land after the damage and survive the next restart.
    ASSERT_TRUE(pedirEscritor("janela-1", true));
    ASSERT_EQ(alterar("{\"put\":{\"z\":0}}").estado, 200) << d.nome;
    iniciarLoja();
    std::string com = estados[d.sobrevivem];
    // "{}" becomes {"z":0}; any other state loses its closing brace and gets ,"z":0} appended, so
    // {"a":1} becomes {"a":1,"z":0}.
    com = com.size() == 2 ? "{\"z\":0}" : com.substr(0, com.size() - 1) + ",\"z\":0}";
    EXPECT_EQ(tudo(), normal(com)) << d.nome;
  }
}

// Many changes to the same keys, folded at different points: the file, a
// restart and the live state always agree.
TEST_F(Loja, DobrarDaOMesmoQueReproduzir) {
  escreverDocs("{\"fixo\":{\"nao\":\"mexe\"},\"ven\":{\"docs\":[]},\"apagar\":1}");
  ASSERT_TRUE(pedirEscritor("janela-1", true));
  // Ids cycle modulo 7, every fifth change also removes id (i+3)%7, k0 to k3 are overwritten in
  // turn, and change 30 removes "apagar".
  for (int i = 0; i < 60; ++i) {
    std::string id = std::to_string(i % 7);
    std::string m = "{\"rec\":{\"ven\":{\"m\":\"docs\",\"put\":[{\"id\":\"" + id +
                    "\",\"i\":" + std::to_string(i) + "}]" +
                    (i % 5 == 0 ? ",\"del\":[\"" + std::to_string((i + 3) % 7) + "\"]" : "") +
                    "}},\"put\":{\"k" + std::to_string(i % 4) + "\":" + std::to_string(i) + "}" +
                    (i == 30 ? ",\"del\":[\"apagar\"]" : "") + "}";
    ASSERT_EQ(alterar(m).estado, 200) << m;
    // Folds come after changes 12, 25, 38 and 51; restarts come after 16, 33 and 50.
    if (i % 13 == 12) {
      std::string vivo = tudo();
      ASSERT_TRUE(dobrarLoja());
      EXPECT_EQ(tudo(), vivo);
      EXPECT_EQ(normal(ComPastaBase::ler(docs())), vivo) << i;
      // The dated copy in copias is named by today's local date and must match the state just
      // folded.
      std::string copia = ComPastaBase::ler(definicoes().dados / "copias" /
                                            ("dados-" + plataforma::dataLocal() + ".json"));
      EXPECT_EQ(normal(copia), vivo) << "today's copy follows each fold";
    }
    if (i % 17 == 16) {
      std::string vivo = tudo();
      iniciarLoja();
      EXPECT_EQ(tudo(), vivo) << i;
    }
  }
  Resposta c = pedir("GET", "/local/chaves", "");
  // Sixty accepted changes give seq 60, whatever folds and restarts came between them.
  EXPECT_EQ(c.corpo.substr(0, 10), "{\"seq\":60,");
}

// A read that started before a fold and a later save still gives the state
// of its own moment, whole.
TEST_F(Loja, LeituraEmCursoSobreviveADobraETroca) {
  // 3 << 20 is 3,145,728 bytes, so a read that is started but not finished still has most of its
  // body unread.
  std::string grande(3 << 20, 'x');
  escreverDocs("{\"a\":\"" + grande + "\",\"b\":1}");
  ASSERT_TRUE(pedirEscritor("janela-1", true));
  ASSERT_EQ(alterar("{\"put\":{\"b\":2}}").estado, 200);
  Resposta r = pedir("POST", "/local/ler", "{\"todas\":true}");
  // Only the first piece is taken now; the rest is drained after two saves and two folds.
  std::string lido(r.fonte());  // the start only
  ASSERT_EQ(alterar("{\"put\":{\"a\":\"curto\",\"b\":3}}").estado, 200);
  ASSERT_TRUE(dobrarLoja());
  ASSERT_EQ(alterar("{\"del\":[\"a\"]}").estado, 200);
  ASSERT_TRUE(dobrarLoja());
  for (auto p = r.fonte(); !p.empty(); p = r.fonte()) lido += p;
  EXPECT_EQ(lido.size(), r.tamanhoFonte);
  // The read still yields the state at seq 1, with the long a and b equal to 2.
  EXPECT_EQ(normal(lido), normal("{\"seq\":1,\"docs\":{\"a\":\"" + grande + "\",\"b\":2}}"));
  EXPECT_EQ(tudo(), "{\"b\":3}");
}

TEST_F(Loja, GuardarOMapaInteiroSubstituiEDescartaODiario) {
  escreverDocs("{\"a\":1}");
  ASSERT_TRUE(pedirEscritor("janela-1", true));
  ASSERT_EQ(alterar("{\"put\":{\"b\":2}}").estado, 200);
  Resposta r = pedir("POST", "/local/guardar", "{\"c\":3}");
  ASSERT_EQ(r.estado, 200) << r.corpo;
  EXPECT_EQ(tudo(), "{\"c\":3}");
  // Replacing the whole map counts as a step (seq 2) and leaves only the keys it carried.
  EXPECT_EQ(pedir("GET", "/local/chaves", "").corpo, "{\"seq\":2,\"chaves\":{\"c\":1}}");
  ASSERT_EQ(alterar("{\"put\":{\"d\":4}}").estado, 200);
  iniciarLoja();
  EXPECT_EQ(tudo(), "{\"c\":3,\"d\":4}");
  EXPECT_EQ(pedir("GET", "/local/chaves", "").corpo.substr(0, 9), "{\"seq\":3,");
  // A refused map changes nothing.
  EXPECT_EQ(pedir("POST", "/local/guardar", "{\"c\":").estado, 400);
  EXPECT_EQ(tudo(), "{\"c\":3,\"d\":4}");
}

// The whole-text form of applying changes, from before documents were kept
// split around their records: what the state must match byte for byte.
struct Referencia {
  // Raw value bytes per key; std::map keeps keys sorted, which fixes the order that mapa writes.
  std::map<std::string, std::string> docs;
  // False when the change is refused; nothing changes then.
  bool aplicar(std::string_view corpo) {
    Delta d;
    // A true result from ler is treated as a refusal of the whole body.
    if (d.ler(corpo)) return false;
    // All new values are worked out before any is stored, so one key's error leaves docs
    // untouched; nullopt means the key is deleted.
    std::map<std::string, std::optional<std::string>> novos;
    for (const auto& k : d.chaves()) {
      std::optional<std::string_view> atual;
      auto it = docs.find(k);
      if (it != docs.end()) atual = it->second;
      std::string erro;
      novos[k] = d.aplicar(k, atual, erro);
      if (!erro.empty()) return false;
    }
    for (auto& [k, v] : novos) {
      if (v)
        docs[k] = *v;
      else
        docs.erase(k);
    }
    return true;
  }
  std::string mapa() const {
    std::string s = "{";
    // Keys are escaped with jsonTexto and values are pasted as raw bytes, so the output matches
    // the store byte for byte only if the store keeps the same spelling.
    for (const auto& [k, v] : docs) s += (s.size() > 1 ? "," : "") + jsonTexto(k) + ":" + v;
    return s + "}";
  }
};

// Long runs of record changes over containers of every shape, with folds,
// restarts and reads that stay open across later saves: every key's bytes,
// its size in /local/chaves, dados.json after a fold and what an open read
// gives all match the whole-text reference.
TEST_F(Loja, RegistosPartidosDaoOsMesmosBytesQueOTextoInteiro) {
  // 3000 records of about 140 bytes each make a large container, with ids "m0" to "m2999".
  std::string grande = "{\"cab\":{\"n\":1},\"l\":[";
  for (int i = 0; i < 3000; ++i)
    grande += (i ? "," : "") + std::string("{\"id\":\"m") + std::to_string(i) + "\",\"t\":\"" +
              std::string(120, static_cast<char>('a' + i % 26)) + "\"}";
  grande += "],\"fim\":[1,2]}";
  // Covers repeated and non-object records, a null id, a member written twice, a text document and
  // an empty one, with spacing kept in the raw bytes.
  const std::string inicio =
      "{\"ven\": {\"docs\": [{\"id\":\"1\",\"v\":1.50,\"t\":\"caf\\u00e9\"}, {\"id\":1,\"v\":2},"
      " \"solto\", {\"id\":\"1\",\"dup\":true}, {\"sem\":\"id\"}, {\"id\":null}], "
      "\"mes\":\"12\"},\n"
      " \"mov\": " +
      grande +
      ",\n \"dupla\": {\"l\":5, \"l\":[{\"id\":1}]}, \"txt\": \"nao e objecto\", \"vazio\": {}}";
  escreverDocs(inicio);
  ASSERT_TRUE(pedirEscritor("janela-1", true));
  Referencia ref;
  {
    rapidjson::Document d;
    d.Parse(inicio.data(), inicio.size());
    ASSERT_FALSE(d.HasParseError());
    IndiceDocs i;
    // The index supplies each key's exact byte range, so the reference starts from the same bytes
    // the store holds.
    ASSERT_TRUE(indexarDocs(inicio, i));
    for (auto& m : d.GetObject()) {
      const auto* e = i.achar(m.name.GetString());
      ref.docs[m.name.GetString()] = inicio.substr(e->inicio, e->fim - e->inicio);
    }
  }
  std::uint64_t seq = 0;
  // Each key, read alone, must come back byte for byte, and the sizes in /local/chaves must equal
  // the reference's byte lengths.
  auto conferir = [&](const std::string& quando) {
    for (const auto& [k, v] : ref.docs) {
      Resposta r = pedir("POST", "/local/ler", "{\"chaves\":[" + jsonTexto(k) + "]}");
      std::string esperado =
          "{\"seq\":" + std::to_string(seq) + ",\"docs\":{" + jsonTexto(k) + ":" + v + "}}";
      std::string lido = corpoDe(r);
      ASSERT_EQ(lido.size(), r.tamanhoFonte) << quando << " " << k;
      ASSERT_EQ(lido, esperado) << quando << " " << k;
    }
    rapidjson::Document c;
    std::string chaves = pedir("GET", "/local/chaves", "").corpo;
    c.Parse(chaves.data(), chaves.size());
    ASSERT_TRUE(c.IsObject()) << chaves;
    std::map<std::string, std::uint64_t> tamanhos, esperados;
    for (auto& m : c["chaves"].GetObject()) tamanhos[m.name.GetString()] = m.value.GetUint64();
    for (const auto& [k, v] : ref.docs) esperados[k] = v.size();
    ASSERT_EQ(tamanhos, esperados) << quando;
  };

  // A small generator, so that a failure can be replayed step by step.
  std::uint32_t semente = 12345;
  auto sorte = [&](std::uint32_t n) {
    // A linear congruential step; the lowest eight bits are dropped before the modulo.
    semente = semente * 1103515245u + 12345u;
    return (semente >> 8) % n;
  };
  // "1", 1 and 1.0 are all present as different ids; "m5" and "m2999" reach the large container;
  // "x" starts absent.
  const char* ids[] = {"\"1\"", "\"2\"", "\"3\"", "1", "2", "1.0", "\"m5\"", "\"m2999\"", "\"x\""};
  auto registos = [&](int passo) {
    std::string put, del;
    for (std::uint32_t n = sorte(4); n > 0; --n)
      put += (put.empty() ? "" : ",") + std::string("{\"id\":") + ids[sorte(9)] +
             ",\"i\":" + std::to_string(passo) + ",\"t\":\"\\u00e9\\\"<\"}";
    for (std::uint32_t n = sorte(3); n > 0; --n)
      del += (del.empty() ? "" : ",") + std::string(ids[sorte(9)]);
    return "\"put\":[" + put + "],\"del\":[" + del + "]";
  };
  // ven docs is listed twice to weight it; mov cab is an object, not a list; txt is a string and
  // gets refused; novo starts absent.
  const char* alvos[][2] = {{"ven", "docs"}, {"ven", "docs"}, {"mov", "l"},   {"mov", "l"},
                            {"mov", "cab"},  {"dupla", "l"},  {"vazio", "x"}, {"txt", "l"},
                            {"novo", "r"},   {"ven", "mes"}};

  struct Aberta {
    Resposta r;
    std::string lido;
    std::string esperado;
  };
  std::vector<Aberta> abertas;
  auto acabar = [&](Aberta& a, const std::string& quando) {
    for (auto p = a.r.fonte(); !p.empty(); p = a.r.fonte()) a.lido += p;
    EXPECT_EQ(a.lido.size(), a.r.tamanhoFonte) << quando;
    EXPECT_EQ(normal(a.lido), normal(a.esperado)) << quando;
  };

  for (int passo = 1; passo <= 240; ++passo) {
    std::string q = "passo " + std::to_string(passo);
    std::string corpo = "{\"rec\":{";
    std::uint32_t n = 1 + sorte(2);
    std::set<int> usados;
    for (std::uint32_t j = 0; j < n; ++j) {
      int a = static_cast<int>(sorte(10));
      // Every ven target shares slot 0, so ven appears at most once per change; a skipped target
      // leaves the size unchanged, which keeps the commas right.
      if (!usados.insert(std::string(alvos[a][0]) == "ven" ? 0 : a).second) continue;
      corpo += (usados.size() > 1 ? "," : "") + jsonTexto(alvos[a][0]) +
               ":{\"m\":" + jsonTexto(alvos[a][1]) + "," + registos(passo) + "}";
    }
    corpo += "}";
    // One time in twelve each: ven is replaced whole alongside its records, novo is deleted, or a
    // non-object put is added.
    switch (sorte(12)) {
      case 0:
        corpo += ",\"put\":{\"ven\":{\"docs\":[{\"id\":\"1\"}],\"mes\":\"01\"}}";
        break;
      case 1:
        corpo += ",\"del\":[\"novo\"]";
        break;
      case 2:
        corpo += ",\"put\":{\"novo\":[1]}";
        break;  // not an object: refused with the rec
    }
    if (passo == 100 || passo == 130) {
      // Most of the big container's records at once: the holes are compacted.
      std::string del;
      // Step 100 removes m0 to m1999 and step 130 removes m2000 to m2899, replacing the generated
      // body; the brace below closes it.
      for (int i = passo == 100 ? 0 : 2000; i < (passo == 100 ? 2000 : 2900); ++i)
        del += (del.empty() ? "\"m" : ",\"m") + std::to_string(i) + "\"";
      corpo = "{\"rec\":{\"mov\":{\"m\":\"l\",\"del\":[" + del + "]}}";
    }
    corpo += "}";
    // The reference decides acceptance, and the store must agree with 200 or 400; only accepted
    // changes advance seq.
    bool aceita = ref.aplicar(corpo);
    Resposta r = alterar(corpo);
    ASSERT_EQ(r.estado, aceita ? 200 : 400) << q << " " << corpo << " -> " << r.corpo;
    if (aceita) ++seq;
    conferir(q);

    if (passo % 9 == 0) {
      // A read left open over the next saves and folds: it keeps its moment.
      Aberta a{pedir("POST", "/local/ler", "{\"todas\":true}"), "", ""};
      a.lido = a.r.fonte();
      a.esperado = "{\"seq\":" + std::to_string(seq) + ",\"docs\":" + ref.mapa() + "}";
      abertas.push_back(std::move(a));
    }
    // At most two reads stay open; the oldest is finished when a third opens, so each read spans
    // many saves and may outlast folds and restarts.
    if (abertas.size() > 2) {
      acabar(abertas.front(), q + " (open read)");
      abertas.erase(abertas.begin());
    }
    // Folds at multiples of 23 and restarts at multiples of 41 fall between the open reads.
    if (passo % 23 == 0) {
      ASSERT_TRUE(dobrarLoja()) << q;
      EXPECT_EQ(normal(ComPastaBase::ler(docs())), normal(ref.mapa())) << q << " folded";
      conferir(q + " after a fold");
    }
    if (passo % 41 == 0) {
      iniciarLoja();
      ASSERT_TRUE(pedirEscritor("janela-1", true));
      conferir(q + " after a restart");
    }
  }
  for (auto& a : abertas) acabar(a, "the last open reads");
}

// Sequences of record changes on one split document where the whole-text
// form has its corner cases: each ends in the same bytes as the reference,
// live, folded and after a restart.
TEST_F(Loja, SequenciasDeRegistosComoOTextoInteiro) {
  const std::string inicio =
      "{\"ven\": {\"docs\": [{\"id\":\"1\",\"v\":1.50}, {\"id\":1}, \"solto\", {\"id\":\"1\","
      "\"dup\":true}, {\"sem\":\"id\"}, {\"id\":null}, {\"id\":\"2\"}], \"mes\":\"12\"},"
      " \"dupla\": {\"l\":5, \"l\":[{\"id\":1}]}, \"txt\": \"x\", \"vazio\": {}}";
  // Both arrays are always written, even when empty: rec("ven","docs","","\"1\"") only deletes.
  auto rec = [](const char* k, const char* m, const char* put, const char* del = "") {
    return std::string("{\"rec\":{\"") + k + "\":{\"m\":" + jsonTexto(m) + ",\"put\":[" + put +
           "],\"del\":[" + del + "]}}}";
  };
  struct Caso {
    const char* nome;
    std::vector<std::string> mudancas;
  } casos[] = {
      {"repetidos: put muda o primeiro, del leva todos",
       {rec("ven", "docs", "{\"id\":\"1\",\"n\":1}"), rec("ven", "docs", "", "\"1\""),
        rec("ven", "docs", "{\"id\":\"1\",\"n\":2}")}},
      {"1, 1.0 e \"1\" sao ids diferentes",
       {rec("ven", "docs", "{\"id\":1,\"a\":1},{\"id\":1.0}"), rec("ven", "docs", "", "1.0"),
        rec("ven", "docs", "{\"id\":1.0,\"b\":1}", "\"1\"")}},
      {"apagado e posto de novo vai para o fim",
       {rec("ven", "docs", "{\"id\":\"3\"}", "\"2\""), rec("ven", "docs", "{\"id\":\"2\"}")}},
      {"put e del do mesmo id na mesma mudanca",
       {rec("ven", "docs", "{\"id\":\"9\"},{\"id\":\"9\",\"v\":2}", "\"9\""),
        rec("ven", "docs", "{\"id\":\"8\"},{\"id\":\"8\",\"v\":2}")}},
      {"outro membro, que nao era lista, e depois o primeiro",
       {rec("ven", "docs", "{\"id\":\"4\"}"), rec("ven", "mes", "{\"id\":\"5\"}"),
        rec("ven", "docs", "{\"id\":\"6\"}", "\"1\"")}},
      {"membro repetido: muda o primeiro",
       {rec("dupla", "l", "{\"id\":2}"), rec("dupla", "l", "")}},
      {"nome de membro com escapes e documento vazio",
       {rec("vazio", "a\"b\xc3\xa9\n", "{\"id\":\"\\u0000\"}"),
        rec("vazio", "a\"b\xc3\xa9\n", "{\"id\":\"\\u0000\",\"v\":1}")}},
      {"apagado e recriado pelos registos",
       {rec("ven", "docs", "{\"id\":\"4\"}"), "{\"del\":[\"ven\"]}",
        rec("ven", "docs", "{\"id\":\"4\"}")}},
      {"inteiro e registos na mesma mudanca",
       {rec("ven", "docs", "{\"id\":\"4\"}"),
        "{\"put\":{\"ven\":{\"docs\":[{\"id\":\"4\"}],\"z\":1}},"
        "\"rec\":{\"ven\":{\"m\":\"docs\",\"put\":[{\"id\":\"5\"}]}}}",
        rec("ven", "docs", "{\"id\":\"6\"}", "\"4\"")}},
      {"campos do documento com os registos: no lugar ou no fim",
       {rec("ven", "docs", "{\"id\":\"4\"}"),
        "{\"rec\":{\"ven\":{\"m\":\"docs\",\"put\":[{\"id\":\"5\"}],"
        "\"campos\":{\"_uP\":\"Ana\",\"mes\":{\"n\":1.50}}}}}",
        "{\"rec\":{\"ven\":{\"m\":\"docs\",\"del\":[\"4\"],\"campos\":{\"_uP\":\"Rui\"}}}}",
        "{\"rec\":{\"novo\":{\"m\":\"docs\",\"campos\":{\"_uE\":\"2026\"}}}}"}},
      {"recusa num texto nao muda o documento ja partido",
       {rec("ven", "docs", "{\"id\":\"4\"}"),
        "{\"rec\":{\"ven\":{\"m\":\"docs\",\"put\":[{\"id\":\"7\"}]},\"txt\":{\"m\":\"l\"}}}",
        rec("ven", "docs", "{\"id\":\"5\"}")}},
  };
  for (const auto& c : casos) {
    escreverDocs(inicio);
    ASSERT_TRUE(pedirEscritor("janela-1", true));
    Referencia ref;
    IndiceDocs i;
    ASSERT_TRUE(indexarDocs(inicio, i));
    // The reference starts from the indexed raw bytes, keys in index order.
    for (const auto& e : i.ordem) ref.docs[e.chave] = inicio.substr(e.inicio, e.fim - e.inicio);
    for (const auto& m : c.mudancas) {
      // The reference gets the same body the store will, with escritor included.
      bool aceita = ref.aplicar(comEscritor(m));
      EXPECT_EQ(alterar(m).estado, aceita ? 200 : 400) << c.nome << ": " << m;
    }
    auto conferir = [&](const char* quando) {
      std::string todos;
      for (const auto& [k, v] : ref.docs) {
        Resposta r = pedir("POST", "/local/ler", "{\"chaves\":[" + jsonTexto(k) + "]}");
        std::string lido = corpoDe(r);
        // The value must appear as the last member of docs; the sequence number is not compared.
        EXPECT_NE(lido.find(":" + v + "}}"), std::string::npos)
            << c.nome << " " << quando << " " << k << ": " << lido << " / " << v;
      }
    };
    conferir("live");
    iniciarLoja();
    conferir("after a restart");
    ASSERT_TRUE(dobrarLoja()) << c.nome;
    conferir("folded");
    EXPECT_EQ(normal(ComPastaBase::ler(docs())), normal(ref.mapa())) << c.nome;
  }
}

// Documents split ahead of the sales that will change them: what they hold
// never changes, a sale that lands while one is being split keeps its
// record, and the split survives folds and restarts like any other.
TEST_F(Loja, PartirAntesDaVendaNaoMudaNadaNemPerdeAVenda) {
  auto contentor = [](const char* membro, int n, const char* espaco) {
    // espaco adds whitespace inside the raw text, so that splitting is tested on spaced and
    // unspaced documents alike.
    std::string s = std::string("{\"mes\":\"12\",") + espaco + "\"" + membro + "\":" + espaco + "[";
    for (int i = 0; i < n; ++i)
      s += (i ? "," : "") + std::string("{\"id\":\"r") + std::to_string(i) +
           "\",\"v\":" + std::to_string(i) + ".5,\"t\":\"" +
           std::string(100, static_cast<char>('a' + i % 26)) + "\"}";
    return s + "]," + espaco + "\"fim\":true}";
  };
  // 300 << 10 is 307,200 bytes: large, but containing no list under the requested name.
  const std::string sem = "{\"outra\":\"" + std::string(300 << 10, 'x') + "\"}";
  const std::string naoLista = "{\"docs\":{\"t\":\"" + std::string(300 << 10, 'y') + "\"}}";
  Referencia ref;
  ref.docs = {{"ven", contentor("docs", 3000, " ")},
              {"mov", contentor("lancs", 2500, "")},
              {"sem", sem},
              {"naoLista", naoLista},
              {"pequeno", contentor("docs", 3, "")}};
  escreverDocs(ref.mapa());
  // Each key maps to the member whose records should be split; "falta" names a key that does not
  // exist.
  const std::string pedido =
      "{\"ven\":\"docs\",\"mov\":\"lancs\",\"sem\":\"docs\",\"naoLista\":\"docs\","
      "\"pequeno\":\"docs\",\"falta\":\"docs\"}";
  auto ler = [&](const char* k) {
    Resposta r = pedir("POST", "/local/ler", std::string("{\"chaves\":[\"") + k + "\"]}");
    std::string s = corpoDe(r);
    // Everything from "docs" on, so the comparisons ignore the sequence number.
    return s.substr(s.find("\"docs\""));  // the bytes, whatever the sequence number
  };
  const std::string semAntes = ler("sem");
  const std::string naoListaAntes = ler("naoLista");
  for (int volta = 0; volta < 6; ++volta) {
    ASSERT_TRUE(pedirEscritor("janela-1", true));
    Resposta r = pedir("POST", "/local/preparar", pedido);
    ASSERT_EQ(r.estado, 200) << r.corpo;
    // Only the large documents are worth it; none is split yet.
    EXPECT_EQ(r.corpo, "{\"ok\":true,\"aPreparar\":4}") << volta;
    // A sale at once, most likely while the container is being parsed.
    std::string venda = "{\"rec\":{\"ven\":{\"m\":\"docs\",\"put\":[{\"id\":\"v" +
                        std::to_string(volta) + "\",\"v\":" + std::to_string(volta) +
                        "}],\"del\":[\"r" + std::to_string(volta) + "\"]}}}";
    ASSERT_EQ(alterar(venda).estado, 200);
    ASSERT_TRUE(ref.aplicar(venda));
    // The state is compared only once the splitting has finished, so the sale's record must have
    // survived it.
    esperarPreparos();
    EXPECT_EQ(tudo(), normal(ref.mapa())) << volta;
    std::string lanc = "{\"rec\":{\"mov\":{\"m\":\"lancs\",\"put\":[{\"id\":\"l" +
                       std::to_string(volta) + "\"}]}}}";
    ASSERT_EQ(alterar(lanc).estado, 200);
    ASSERT_TRUE(ref.aplicar(lanc));
    EXPECT_EQ(tudo(), normal(ref.mapa())) << volta;
    // What no sale touched reads byte for byte as before.
    EXPECT_EQ(ler("sem"), semAntes);
    EXPECT_EQ(ler("naoLista"), naoListaAntes);
    // Odd laps fold in the middle as well, before the fold that always ends the lap.
    if (volta % 2) {
      ASSERT_TRUE(dobrarLoja());
      EXPECT_EQ(normal(ComPastaBase::ler(docs())), normal(ref.mapa())) << volta;
    }
    // A restart with the journal folded away leaves nothing split.
    ASSERT_TRUE(dobrarLoja());
    iniciarLoja();
    EXPECT_EQ(tudo(), normal(ref.mapa())) << volta;
  }

  const std::string muitas = [] {
    std::string s = "{";
    for (int i = 0; i < 33; ++i)
      s += (i ? "," : "") + std::string("\"k") + std::to_string(i) + "\":\"m\"";
    return s + "}";
  }();
  // A non-object, a non-string member name, an empty name, a truncated body and 33 keys are each
  // refused with 400.
  for (const std::string& mau : {std::string("[]"), std::string("{\"ven\":1}"),
                                 std::string("{\"ven\":\"\"}"), std::string("{\"ven\":"), muitas})
    EXPECT_EQ(pedir("POST", "/local/preparar", mau).estado, 400) << mau;
  // Only POST is accepted on this route.
  EXPECT_EQ(pedir("GET", "/local/preparar", "").estado, 405);
  EXPECT_EQ(tudo(), normal(ref.mapa()));
}

// The whole shop taken away in one file and brought back: from dados.json
// alone, with journal changes over it, and empty. Only the writer's window
// may bring a file back.
TEST_F(Loja, ExportarEImportarDevolvemOMesmoEstado) {
  struct Caso {
    const char* docs;
    const char* mudanca;  // nullptr: none
    const char* esperado;
  } casos[] = {
      {"{\"a\":1,\"b\":{\"x\":[1,2]}}", nullptr, "{\"a\":1,\"b\":{\"x\":[1,2]}}"},
      {"{\"a\":1}", "{\"put\":{\"c\":\"}\"},\"del\":[\"a\"]}", "{\"c\":\"}\"}"},
      {"{}", nullptr, "{}"},
  };
  for (const auto& c : casos) {
    escreverDocs(c.docs);
    ASSERT_TRUE(pedirEscritor("janela-1", true));
    if (c.mudanca) ASSERT_EQ(alterar(c.mudanca).estado, 200);
    Resposta e = pedir("GET", "/local/exportar", "");
    ASSERT_EQ(e.estado, 200) << c.docs;
    std::uint64_t anunciado = e.tamanhoFonte;
    std::string ficheiro = corpoDe(e);
    EXPECT_EQ(ficheiro.size(), anunciado) << ficheiro;
    rapidjson::Document d;
    d.Parse(ficheiro.data(), ficheiro.size());
    ASSERT_FALSE(d.HasParseError()) << ficheiro;
    EXPECT_STREQ(d["formato"].GetString(), "tavik-caixa-copia");
    rapidjson::StringBuffer b;
    rapidjson::Writer<rapidjson::StringBuffer> w(b);
    d["docs"].Accept(w);
    EXPECT_EQ(normal(b.GetString()), normal(c.esperado));

    // Replacing the state first makes it visible whether the import restored anything.
    ASSERT_EQ(pedir("POST", "/local/guardar", "{\"outro\":1}").estado, 200);
    // No writer, an empty writer and a window without the lease are each refused with 409, and the
    // state stays unchanged.
    for (const char* quem : {"", "escritor=", "escritor=janela-2"})
      EXPECT_EQ(pedir("POST", "/local/importar", ficheiro, quem).estado, 409) << quem;
    EXPECT_EQ(tudo(), "{\"outro\":1}");
    Resposta i = pedir("POST", "/local/importar", ficheiro, "escritor=janela-1");
    ASSERT_EQ(i.estado, 200) << i.corpo;
    EXPECT_EQ(tudo(), normal(c.esperado));
  }
}

// A recovery cut short by a crash leaves the file it was receiving; the next
// start removes it and nothing else. A start while a recovery is receiving
// (only a test can do that: the port keeps a second register out) leaves
// that recovery's file alone.
TEST_F(Loja, ArranqueApagaOFicheiroDeUmaRecuperacaoInterrompida) {
  escreverDocs("{\"a\":1}");
  ASSERT_TRUE(pedirEscritor("janela-1", true));
  ASSERT_EQ(alterar("{\"put\":{\"b\":2}}").estado, 200);
  esperarDobras();
  fs::path copias = definicoes().dados / "copias";
  fs::create_directories(copias);
  // A copy already in place, which the restart must not remove.
  std::ofstream(copias / "antes-de-importar-2026-12-01T10-00-00.json") << "{\"a\":0}";
  auto nomes = [&] {
    std::set<std::string> n;
    for (auto& e : fs::directory_iterator(copias)) n.insert(e.path().filename().string());
    return n;
  };
  std::set<std::string> guardadas = nomes();
  std::string estado = tudo();

  // Left as if an import had crashed: a header followed by 64 KiB of spaces.
  fs::path tmp = definicoes().dados / "importar.tmp";
  std::ofstream(tmp, std::ios::binary)
      << "{\"formato\":\"tavik-caixa-copia\",\"docs\":{" << std::string(1 << 16, ' ');
  iniciarLoja();
  EXPECT_FALSE(fs::exists(tmp));
  EXPECT_TRUE(fs::exists(docs()));
  EXPECT_EQ(nomes(), guardadas);
  EXPECT_EQ(tudo(), estado);

  Resposta exportada = pedir("GET", "/local/exportar", "");
  std::string ficheiro = corpoDe(exportada);
  std::string_view resto = ficheiro;
  bool recebia = false;
  // Hands out seven bytes at a time; the first call after some bytes are already taken restarts
  // the store, with the import still under way.
  auto pedacos = [&]() -> std::string_view {
    if (resto.empty()) return {};
    if (resto.size() < ficheiro.size() && !recebia) {
      recebia = true;
      iniciarLoja();
      EXPECT_TRUE(fs::exists(tmp)) << "a start removed the file of a recovery under way";
    }
    std::string_view p = resto.substr(0, 7);
    resto.remove_prefix(p.size());
    return p;
  };
  // The import is driven with a pull function and the total size, rather than through pedir.
  Resposta r = importarLoja(pedacos, ficheiro.size(), "janela-1");
  EXPECT_TRUE(recebia);
  EXPECT_EQ(r.estado, 200) << r.corpo;
  EXPECT_EQ(tudo(), estado);
  EXPECT_FALSE(fs::exists(tmp));
}

TEST(Crc32c, ValoresConhecidosEPorPartes) {
  EXPECT_EQ(crc32c(0, ""), 0u);
  EXPECT_EQ(crc32c(0, "123456789"), 0xE3069283u);
  std::string longo(1000, 'a');
  // Bytes i*7 cast to char, so every byte value can appear, negatives included.
  for (size_t i = 0; i < longo.size(); ++i) longo[i] = static_cast<char>(i * 7);
  // Passing the first 333 bytes' result as the starting value must continue the checksum over the
  // remaining bytes.
  EXPECT_EQ(crc32c(crc32c(0, std::string_view(longo).substr(0, 333)),
                   std::string_view(longo).substr(333)),
            crc32c(0, longo));
}

TEST(IndiceDocs, ChavesEIntervalosOuRecusa) {
  struct Caso {
    const char* texto;
    bool valido;
    std::vector<std::string> chaves;
  } casos[] = {
      {"", true, {}},
      {" \n", true, {}},
      {"{}", true, {}},
      {"{\"a\":1,\"b\":[1,{\"}\":\"]\"}],\"c\\u0041\":\"\\\\\",\"d\":true}",
       true,
       {"a", "b", "cA", "d"}},
      {"{\"a\":1,\"a\":2}", true, {"a"}},
      {"[1]", false, {}},
      {"{\"a\":1,}", false, {}},
      {"{\"a\":1", false, {}},
      {"{\"a\" 1}", false, {}},
      {"{\"a\":{}} x", false, {}},
  };
  for (const auto& c : casos) {
    IndiceDocs i;
    EXPECT_EQ(indexarDocs(c.texto, i), c.valido) << c.texto;
    if (!c.valido) continue;
    std::vector<std::string> vivas;
    // viva filters the entries; with a repeated key only one survives, and the lookups below show
    // it is the last.
    for (size_t k = 0; k < i.ordem.size(); ++k)
      if (i.viva(k)) vivas.push_back(i.ordem[k].chave);
    EXPECT_EQ(vivas, c.chaves) << c.texto;
  }
  IndiceDocs i;
  std::string t = "{\"a\":1,\"b\":[1,{\"}\":\"]\"}],\"a\":\"x\"}";
  ASSERT_TRUE(indexarDocs(t, i));
  auto valor = [&](const char* k) {
    auto* e = i.achar(k);
    return t.substr(e->inicio, e->fim - e->inicio);
  };
  EXPECT_EQ(valor("a"), "\"x\"");
  // Braces and brackets inside strings, escaped or not, do not end the value.
  EXPECT_EQ(valor("b"), "[1,{\"}\":\"]\"}]");
}

}  // namespace
