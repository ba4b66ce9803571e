#include "json.h"

#include <gtest/gtest.h>

#include <string>

#include "resposta.h"
#include "validacao_json.h"

namespace {

struct CasoValidade {
  std::string texto;
  bool valido;
};

// Both validators must agree on every case: the portable one is what the
// other systems' builds use.
TEST(JsonValido, ValidadoresConcordamComAGramatica) {
  const CasoValidade casos[] = {
      {"{}", true},
      {" \n{\"a\": [1, 2.5e-3, true, false, null, \"x\"]}\r\n\t", true},
      {"\"só texto\"", true},
      {"0", true},
      {"-0.0E+10", true},
      {"100000000000000000000", true},  // JS writes integers up to 1e21 in full
      {"{\"a\":\"\\u00e9\\ud83d\\ude00\\\"\\\\\\/\\b\\f\\n\\r\\t\"}", true},
      {std::string(2000, '[') + std::string(2000, ']'), true},
      {"", false},
      {"   ", false},
      {"{", false},
      {"{\"a\":1,}", false},
      {"[1 2]", false},
      {"{} {}", false},
      {"{}x", false},
      {"01", false},
      {"1.", false},
      {"+1", false},
      {"NaN", false},
      {"'a'", false},
      {"{a:1}", false},
      {"\"\\x\"", false},
      {"\"tab\there\"", false},
      {"\"\xff\"", false},  // not UTF-8
      {std::string("{}\0", 3), false},
      {std::string("\"a\0b\"", 5), false},
      {"tru", false},
      {"nul", false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto.substr(0, 60));
    EXPECT_EQ(jsonValido(c.texto), c.valido);
    EXPECT_EQ(jsonValidoPortatil(c.texto), c.valido);
#if defined(TAVIK_JSON_RAPIDO)
    EXPECT_EQ(jsonValidoRapido(c.texto, false), c.valido);
    std::string comFolga = c.texto;
    comFolga.reserve(c.texto.size() + kFolgaJson);
    EXPECT_EQ(jsonValidoComFolga(std::string_view(comFolga.data(), c.texto.size())), c.valido);
#endif
  }
}

TEST(JsonTexto, EscapaOQueAbririaMarcacaoOuPartiriaOTexto) {
  EXPECT_EQ(jsonTexto(""), "\"\"");
  EXPECT_EQ(jsonTexto("dados inválidos"), "\"dados inválidos\"");
  EXPECT_EQ(jsonTexto("</script><b>&"), "\"\\u003c/script\\u003e\\u003cb\\u003e\\u0026\"");
  EXPECT_EQ(jsonTexto("a\"b\\c\nd\re\tf"), "\"a\\\"b\\\\c\\nd\\re\\tf\"");
  EXPECT_EQ(jsonTexto(std::string("\x01\x1f", 2)), "\"\\u0001\\u001f\"");
  EXPECT_EQ(jsonTexto("\xe2\x80\xa8\xe2\x80\xa9"), "\"\\u2028\\u2029\"");
  EXPECT_EQ(jsonTexto("a\xff"), "\"a\\ufffd\"");
  EXPECT_TRUE(jsonValido(jsonTexto("qualquer \x01 coisa \xc3")));
}

TEST(JsonCompactar, TiraEspacosForaDosTextosEGuardaOsLiterais) {
  EXPECT_EQ(jsonCompactar(" { \"a b\" : [ 1.50 , 2E3 ] ,\n\"c\":\"<&>\\u00e9\" } "),
            "{\"a b\":[1.50,2E3],\"c\":\"\\u003c\\u0026\\u003e\\u00e9\"}");
  EXPECT_EQ(jsonCompactar("\"aspas \\\" e espaço \""), "\"aspas \\\" e espaço \"");
}

TEST(JsonIndentar, UmEspacoPorNivel) {
  EXPECT_EQ(
      jsonIndentar("{\"id\":7,\"agt\":{\"2025\":\"A<1\"},\"v\":[],\"o\":{ }, \"l\":[1,2]}", 1),
      "{\n"
      "  \"id\": 7,\n"
      "  \"agt\": {\n"
      "   \"2025\": \"A\\u003c1\"\n"
      "  },\n"
      "  \"v\": [],\n"
      "  \"o\": {},\n"
      "  \"l\": [\n"
      "   1,\n"
      "   2\n"
      "  ]\n"
      " }");
  EXPECT_EQ(jsonIndentar("1.0e5", 0), "1.0e5");
}

TEST(JsonMembro, NomeSemDistinguirMaiusculas) {
  const std::string obj = "{\"Codigo\" : \"AB-12\", \"x\":{\"codigo\":1}, \"caixa\":{\"id\":1}}";
  EXPECT_EQ(jsonMembro(obj, "codigo").value(), "\"AB-12\"");
  EXPECT_EQ(jsonMembro(obj, "CAIXA").value(), "{\"id\":1}");
  EXPECT_FALSE(jsonMembro(obj, "id").has_value());  // only top-level members count
  EXPECT_FALSE(jsonMembro("[1]", "a").has_value());
  EXPECT_FALSE(jsonMembro("{\"a\":", "a").has_value());
  EXPECT_EQ(jsonMembro("{\"a\":null}", "a").value(), "null");
}

TEST(JsonString, Descodifica) {
  EXPECT_EQ(jsonString("\"a\\u00e9\\ud83d\\ude00\\n\\/\"").value(), "aé😀\n/");
  EXPECT_EQ(jsonString("\"\\ud800\"").value(), "\xef\xbf\xbd");
  EXPECT_FALSE(jsonString("12").has_value());
  EXPECT_FALSE(jsonString("\"sem fim").has_value());
  EXPECT_FALSE(jsonString("\"a\"b").has_value());
  EXPECT_FALSE(jsonString("\"\\q\"").has_value());
}

TEST(Resposta, FormasExatas) {
  Resposta ok = respostaOk();
  EXPECT_EQ(ok.estado, 200);
  EXPECT_EQ(ok.corpo, "{\"ok\":true}");
  EXPECT_EQ(ok.corpo.size(), 11u);

  Resposta e = jsonErr(400, "dados inválidos <&>");
  EXPECT_EQ(e.estado, 400);
  EXPECT_EQ(e.tipo, "application/json");
  EXPECT_EQ(e.corpo, "{\"e\":\"dados inválidos \\u003c\\u0026\\u003e\"}\n");

  Resposta t = textoErr(403, "proibido");
  EXPECT_EQ(t.estado, 403);
  EXPECT_EQ(t.tipo, "text/plain; charset=utf-8");
  EXPECT_EQ(t.corpo, "proibido\n");
}

}  // namespace
