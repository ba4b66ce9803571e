/*
 * Checks the shell's JSON helpers against fixed expectations: the validator in its whole-text,
 * plain and piece-by-piece forms, the string encoder, compaction, indentation, top-level member
 * lookup, string decoding and the exact bodies of canned responses. The piece-by-piece form is
 * driven by a second thread that makes a growing prefix of the text readable through CorpoEmCurso
 * while the validator runs on the test thread. Each verdict is also compared with
 * jsonValidoReferencia, a separate rapidjson-based parser, except in cases marked as one of its
 * two departures. A mutation run then feeds twenty thousand damaged texts to both parsers.
 */
#include "json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <regex>
#include <string>
#include <thread>

#include "corpo_em_curso.h"
#include "resposta.h"
#include "validacao_json.h"

// Defined in json_referencia.cpp; declared here by hand, as no header is included for it.
bool jsonValidoReferencia(std::string_view texto);

namespace {

// When referenciaDiverge is set, only the reference check is skipped; all of the shell's own forms
// must still give valido.
struct CasoValidade {
  std::string texto;
  bool valido;
  bool referenciaDiverge = false;  // one of the reference parser's two departures
};

// The same text arriving a few bytes at a time from another thread.
bool validoAosPoucos(const std::string& texto, std::size_t pedaco) {
  // The body views the test string's own bytes; chegaram only says how many of them may now be
  // read, always a growing count.
  CorpoEmCurso corpo(texto.data(), texto.size());
  // Captures texto and corpo by reference; the join before returning keeps both alive until the
  // thread is done.
  std::thread chegada([&] {
    for (std::size_t n = 0; n < texto.size();) {
      // Clamped so the last piece may be short: 10 bytes in pieces of 3 announce 3, 6, 9 and then
      // 10.
      n = std::min(texto.size(), n + pedaco);
      corpo.chegaram(n);
    }
    // For an empty text the loop never runs, and this end signal is the only call.
    corpo.acabou(true);
  });
  // Runs while the other thread may still be announcing bytes, so a text such as "[1,2" must not
  // be judged on a prefix that merely looks complete.
  bool valido = jsonValidoEmCurso(corpo);
  chegada.join();
  return valido;
}

// Whole or in pieces, the shell's validator gives one verdict, and an
// independent parser agrees with it.
TEST(JsonValido, SegueAGramaticaInteiroOuAosPoucos) {
  const CasoValidade casos[] = {
      {"{}", true},
      {" \n{\"a\": [1, 2.5e-3, true, false, null, \"x\"]}\r\n\t", true},
      {"\"só texto\"", true},
      {"0", true},
      {"-0.0E+10", true},
      {"[0,-1,10.25,1e5,1E-5]", true},
      {"100000000000000000000", true},  // JS writes integers up to 1e21 in full
      {"{\"a\":\"\\u00e9\\ud83d\\ude00\\\"\\\\\\/\\b\\f\\n\\r\\t\"}", true},
      {"\"é 😀 \xe2\x80\xa8\"", true},
      {"{\"a\":{\"b\":[[],{}]},\"c\":[{\"d\":null}]}", true},
      {std::string(2000, '[') + std::string(2000, ']'), true},
      // What the page's JSON.stringify writes for a string cut inside an emoji.
      {"\"\\ud83d\"", true, true},
      {"\"\\ud800\\u0041\"", true, true},
      {"\"\\udc00\"", true},
      {"1e400", true, true},
      {"", false},
      {"   ", false},
      {"{", false},
      {"[1,2", false},
      {"\"aberto", false},
      {"{\"a\":1,}", false},
      {"[1,]", false},
      {"[,1]", false},
      {"[1 2]", false},
      {"{\"a\" 1}", false},
      {"{\"a\":}", false},
      {"{1:2}", false},
      {"{\"a\":1]", false},
      {"[1}", false},
      {"{} {}", false},
      {"{}x", false},
      {"01", false},
      {"-", false},
      {"-a", false},
      {"1.", false},
      {"1.e5", false},
      {"1e", false},
      {"1e+", false},
      {"+1", false},
      {"NaN", false},
      {"'a'", false},
      {"{a:1}", false},
      {"\"\\x\"", false},
      {"\"\\u12g4\"", false},
      {"\"\\u12\"", false},
      {"\"tab\there\"", false},
      {"\"\xff\"", false},              // not UTF-8
      {"\"\xc3\"", false},              // cut short
      {"\"\xc0\xaf\"", false},          // overlong
      {"\"\xe0\x80\xaf\"", false},      // overlong
      {"\"\xed\xa0\x80\"", false},      // a surrogate written out
      {"\"\xf4\x90\x80\x80\"", false},  // past U+10FFFF
      {"\"\x80\"", false},
      {"\xc3\xa9", false},  // outside a string
      {std::string("{}\0", 3), false},
      {std::string("\"a\0b\"", 5), false},
      {"tru", false},
      {"nul", false},
      {"truex", false},
  };
  for (const auto& c : casos) {
    // Cut to 60 bytes, since the nesting case is 4000 bytes long.
    SCOPED_TRACE(c.texto.substr(0, 60));
    EXPECT_EQ(jsonValidoTexto(c.texto), c.valido);
    EXPECT_EQ(jsonValido(c.texto), c.valido);
    // Sizes 1, 3 and 7 split multibyte characters, escapes and literals at different offsets.
    for (std::size_t pedaco : {1, 3, 7}) {
      EXPECT_EQ(validoAosPoucos(c.texto, pedaco), c.valido) << "in pieces of " << pedaco;
    }
    if (!c.referenciaDiverge) {
      EXPECT_EQ(jsonValidoReferencia(c.texto), c.valido);
    }
  }
}

// Texts close to valid ones, as a slip in the page or the network would
// make them: wherever the two parsers part, it is one of the reference's
// known departures.
TEST(JsonValido, ConcordaComOutroParserEmTextosEstragados) {
  const std::string sementes[] = {
      "{\"ven-1-2026-12\":[{\"id\":\"a1\",\"total\":1234.5,\"linhas\":[{\"q\":-2e1}]}],\"ok\":"
      "true}",
      "[null,false,\"é\\n\",{\"x\":[0.5,{}]},[]]",
  };
  const char alfabeto[] = "{}[]:,\" 0123456789-+.eEtrufalsn\\u\xc3\xa9\x01";
  // A fixed seed, so the same twenty thousand texts are produced on every run and a failure
  // repeats.
  std::mt19937 aleatorio(20261215);
  std::regex divergencia(R"(\\u|[eE][+-]?\d{3})");
  int invalidos = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string t = sementes[i % 2];
    // One to three mutations per text, each an insertion, a deletion or a replacement.
    for (int m = 1 + static_cast<int>(aleatorio() % 3); m > 0; --m) {
      // pos may equal the size, which allows an insertion at the end; the deletion and the
      // replacement check the bounds themselves.
      std::size_t pos = aleatorio() % (t.size() + 1);
      // sizeof counts the terminating NUL, so subtracting one keeps it from being picked.
      char c = alfabeto[aleatorio() % (sizeof alfabeto - 1)];
      switch (aleatorio() % 3) {
        case 0:
          t.insert(pos, 1, c);
          break;
        case 1:
          if (pos < t.size()) t.erase(pos, 1);
          break;
        default:
          if (pos < t.size()) t[pos] = c;
      }
    }
    bool nosso = jsonValidoTexto(t);
    invalidos += !nosso;
    if (nosso != jsonValidoReferencia(t)) {
      EXPECT_TRUE(std::regex_search(t, divergencia)) << t;
    }
  }
  // More than half of the 20000 texts must be invalid, so agreement is tested on broken input and
  // not only on valid input.
  EXPECT_GT(invalidos, 10000);  // the mutations did break most texts
}

TEST(JsonTexto, EscapaOQueAbririaMarcacaoOuPartiriaOTexto) {
  EXPECT_EQ(jsonTexto(""), "\"\"");
  EXPECT_EQ(jsonTexto("dados inválidos"), "\"dados inválidos\"");
  EXPECT_EQ(jsonTexto("</script><b>&"), "\"\\u003c/script\\u003e\\u003cb\\u003e\\u0026\"");
  EXPECT_EQ(jsonTexto("a\"b\\c\nd\re\tf"), "\"a\\\"b\\\\c\\nd\\re\\tf\"");
  EXPECT_EQ(jsonTexto(std::string("\x01\x1f", 2)), "\"\\u0001\\u001f\"");
  EXPECT_EQ(jsonTexto("\xe2\x80\xa8\xe2\x80\xa9"), "\"\\u2028\\u2029\"");
  // A byte that is not UTF-8 becomes a replacement-character escape, as the check below relies on.
  EXPECT_EQ(jsonTexto("a\xff"), "\"a\\ufffd\"");
  // Even from invalid input, the output is always valid JSON.
  EXPECT_TRUE(jsonValido(jsonTexto("qualquer \x01 coisa \xc3")));
}

TEST(JsonCompactar, TiraEspacosForaDosTextosEGuardaOsLiterais) {
  // Whitespace outside strings is dropped, numbers keep their spelling (1.50, 2E3), and strings
  // are escaped again, as jsonTexto does it.
  EXPECT_EQ(jsonCompactar(" { \"a b\" : [ 1.50 , 2E3 ] ,\n\"c\":\"<&>\\u00e9\" } "),
            "{\"a b\":[1.50,2E3],\"c\":\"\\u003c\\u0026\\u003e\\u00e9\"}");
  EXPECT_EQ(jsonCompactar("\"aspas \\\" e espaço \""), "\"aspas \\\" e espaço \"");
}

TEST(JsonIndentar, UmEspacoPorNivel) {
  // With level 1, the closing brace gets one space and each nesting level adds one; empty
  // containers, such as "{ }", come out as {} and [].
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
  // Matching ignores case, and the value comes back as raw text with its quotes; the nested
  // "codigo" is never reached.
  EXPECT_EQ(jsonMembro(obj, "codigo").value(), "\"AB-12\"");
  EXPECT_EQ(jsonMembro(obj, "CAIXA").value(), "{\"id\":1}");
  EXPECT_FALSE(jsonMembro(obj, "id").has_value());  // only top-level members count
  EXPECT_FALSE(jsonMembro("[1]", "a").has_value());
  // A truncated object gives no value, even though its member name matches.
  EXPECT_FALSE(jsonMembro("{\"a\":", "a").has_value());
  EXPECT_EQ(jsonMembro("{\"a\":null}", "a").value(), "null");
}

TEST(JsonString, Descodifica) {
  EXPECT_EQ(jsonString("\"a\\u00e9\\ud83d\\ude00\\n\\/\"").value(), "aé😀\n/");
  // A lone surrogate escape decodes to the replacement character instead of failing.
  EXPECT_EQ(jsonString("\"\\ud800\"").value(), "\xef\xbf\xbd");
  EXPECT_FALSE(jsonString("12").has_value());
  EXPECT_FALSE(jsonString("\"sem fim").has_value());
  // Text after the closing quote makes the whole value rejected.
  EXPECT_FALSE(jsonString("\"a\"b").has_value());
  EXPECT_FALSE(jsonString("\"\\q\"").has_value());
}

TEST(Resposta, FormasExatas) {
  Resposta ok = respostaOk();
  EXPECT_EQ(ok.estado, 200);
  EXPECT_EQ(ok.corpo, "{\"ok\":true}");
  // The size check pins the body exactly: no trailing newline, unlike the error bodies below.
  EXPECT_EQ(ok.corpo.size(), 11u);

  Resposta e = jsonErr(400, "dados inválidos <&>");
  EXPECT_EQ(e.estado, 400);
  EXPECT_EQ(e.tipo, "application/json");
  // Error bodies escape like jsonTexto and end in a newline.
  EXPECT_EQ(e.corpo, "{\"e\":\"dados inválidos \\u003c\\u0026\\u003e\"}\n");

  Resposta t = textoErr(403, "proibido");
  EXPECT_EQ(t.estado, 403);
  EXPECT_EQ(t.tipo, "text/plain; charset=utf-8");
  EXPECT_EQ(t.corpo, "proibido\n");
}

}  // namespace
