// The journaled store through the routes, in process: saves as changes,
// reads of the current state, recovery after a restart, and folding.
#include "loja.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "crc32c.h"
#include "delta.h"
#include "diario.h"
#include "escritor.h"
#include "indice_docs.h"
#include "pasta_temporaria.h"
#include "rotas.h"

namespace fs = std::filesystem;

namespace {

// The same JSON value, whatever the spacing and member order.
std::string normal(std::string_view texto) {
  rapidjson::Document d;
  d.Parse(texto.data(), texto.size());
  if (d.HasParseError()) return "INVALIDO: " + std::string(texto);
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

class Loja : public ComPastaBase {
 protected:
  void SetUp() override {
    ComPastaBase::SetUp();
    ASSERT_TRUE(pedirEscritor("janela-1", true));
  }

  Resposta pedir(const std::string& metodo, const std::string& caminho, const std::string& corpo,
                 const std::string& consulta = "") {
    Pedido p{metodo, caminho, "127.0.0.1:47231", "", "127.0.0.1:5000", corpo};
    p.consulta = consulta;
    Resposta r;
    atender(p, [&](Resposta x) { r = std::move(x); });
    return r;
  }
  Resposta alterar(const std::string& mudanca) {
    std::string corpo = "{\"escritor\":\"janela-1\"," + mudanca.substr(1);
    if (mudanca == "{}") corpo = "{\"escritor\":\"janela-1\"}";
    return pedir("POST", "/local/alterar", corpo);
  }
  // Every document of the current state, as /local/ler gives them.
  std::string tudo() {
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
  void escreverDocs(const std::string& s) {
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
  EXPECT_EQ(
      r.corpo,
      "{\"seq\":0,\"chaves\":{\"cfg\":7,\"ven-e1-2026-12\":32,\"n\":6,\"s\":6,\"z\":4,\"t\":4}}");
  Resposta l = pedir("POST", "/local/ler", "{\"chaves\":[\"cfg\",\"nada\",\"s\",\"cfg\"]}");
  EXPECT_EQ(corpoDe(l), "{\"seq\":0,\"docs\":{\"cfg\":{\"a\":1},\"s\":\"x\\\"}\"}}");
}

TEST_F(Loja, AlterarAplicaPutDelERecEResponde) {
  escreverDocs("{\"a\":1,\"b\":{\"x\":[{\"id\":\"1\",\"v\":1},{\"id\":\"2\",\"v\":2}]},\"c\":3}");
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
  EXPECT_EQ(alterar("{\"put\":{\"f\":1}}").corpo, "{\"ok\":true,\"seq\":2}");
}

}  // namespace
