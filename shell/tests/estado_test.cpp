/*
 * Exercises the shell's on-disk state: atomic replacement of a file, the config record with its
 * protected token, the data file with its daily copies and its streaming save, and the growable
 * byte block with file reading. The Estado fixture only derives the config, data and copies paths
 * from definicoes() and lists the copies folder. Everything else comes from ComPastaBase. Calls
 * that return an error code are checked with ASSERT_FALSE or EXPECT_FALSE for success and
 * EXPECT_TRUE for failure.
 */
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "config.h"
#include "corpo_em_curso.h"
#include "dados.h"
#include "ficheiros.h"
#include "pasta_temporaria.h"
#include "plataforma_memoria.h"
#include "protecao_token.h"

namespace fs = std::filesystem;

namespace {

class Estado : public ComPastaBase {
 protected:
  fs::path config() const { return definicoes().base / "config.json"; }
  fs::path docs() const { return definicoes().dados / "dados.json"; }
  fs::path copias() const { return definicoes().dados / "copias"; }
  // Writes the text directly, with no temporary file, to set up a state before the code under test
  // runs. A failed open is not reported.
  void escrever(const fs::path& p, const std::string& s) { std::ofstream(p) << s; }
  // Lists every entry of the copies folder, copy or not, so tests also see files that pruning must
  // leave alone. directory_iterator throws if the folder is missing.
  std::set<std::string> nomesCopias() const {
    std::set<std::string> nomes;
    for (auto& e : fs::directory_iterator(copias())) nomes.insert(e.path().filename().string());
    return nomes;
  }
};

// A successful write replaces the content, leaves no x.json.tmp beside it and ends with mode 0600
// (owner read and write only).
TEST_F(Estado, GravarAtomicoSubstituiComPermissoesDoDono) {
  fs::path f = raiz_ / "x.json";
  escrever(f, "antigo");
  ASSERT_FALSE(gravarAtomico(f, "novo"));
  EXPECT_EQ(ler(f), "novo");
  EXPECT_FALSE(fs::exists(raiz_ / "x.json.tmp"));
  struct stat st;
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A directory holding the temporary name makes the write fail before any rename, so the old
// content must survive untouched.
TEST_F(Estado, GravarAtomicoQueFalhaDeixaOFicheiroAntigo) {
  fs::path f = raiz_ / "x.json";
  escrever(f, "antigo");
  fs::create_directory(raiz_ / "x.json.tmp");  // the temporary file cannot be created
  EXPECT_TRUE(gravarAtomico(f, "novo"));
  EXPECT_EQ(ler(f), "antigo");
}

// Clearing both the token and caixa writes exactly two braces, with no keys and no whitespace, and
// reads back as empty fields.
TEST_F(Estado, ConfigLimpaEExatamenteChavetas) {
  ASSERT_FALSE(gravarConfig("tok", "{\"id\":1}"));
  ASSERT_FALSE(gravarConfig("", ""));
  EXPECT_EQ(ler(config()), "{}");
  Config c = lerConfig();
  EXPECT_EQ(c.token, "");
  EXPECT_EQ(c.caixa, "");
}

TEST_F(Estado, ConfigSerializadaComUmEspacoPorNivel) {
  ASSERT_FALSE(
      gravarConfig("", " {\"id\": \"c1\", \"nome\":\"Loja <1> & 2\",\"agt\":{\"2025\":\"X\"}}"));
  EXPECT_EQ(ler(config()),
            "{\n"
            " \"caixa\": {\n"
            "  \"id\": \"c1\",\n"
            "  \"nome\": \"Loja \\u003c1\\u003e \\u0026 2\",\n"
            "  \"agt\": {\n"
            "   \"2025\": \"X\"\n"
            "  }\n"
            " }\n"
            "}");

  // A number keeps its written form, 1.50 rather than 1.5, and the token key is written before
  // caixa.
  ASSERT_FALSE(gravarConfig("segredo", "{\"id\":1.50}"));
  std::string texto = ler(config());
  // The token is stored protected; its text differs from write to write.
  const std::string inicio = "{\n \"token\": \"";
  // Cuts the protected token out between its opening quote and the first quote followed by a comma
  // and newline. The rest of the file is then compared exactly.
  size_t fimToken = texto.find("\",\n");
  ASSERT_TRUE(texto.starts_with(inicio) && fimToken != std::string::npos) << texto;
  std::string guardado = texto.substr(inicio.size(), fimToken - inicio.size());
  EXPECT_EQ(desprotegerToken(guardado), "segredo");
  EXPECT_EQ(texto.substr(fimToken), "\",\n \"caixa\": {\n  \"id\": 1.50\n }\n}");
  Config c = lerConfig();
  EXPECT_EQ(c.token, "segredo");
  EXPECT_EQ(c.caixa, "{\n  \"id\": 1.50\n }");
}

// Keys match regardless of case and unknown keys are skipped. A non-string token reads as empty,
// while any JSON caixa comes back in its stored text. A truncated or non-JSON file yields both
// fields empty instead of an error.
TEST_F(Estado, ConfigLidaComTolerancia) {
  struct Caso {
    const char* ficheiro;
    const char* token;
    const char* caixa;
  } casos[] = {
      {"{\"TOKEN\":\"simples\",\"Caixa\":{\"id\":2},\"outro\":1}", "simples", "{\"id\":2}"},
      {"{\"caixa\":{\"id\":2}}", "", "{\"id\":2}"},
      {"{\"token\":\"t\"}", "t", ""},
      {"{\"token\":5,\"caixa\":[]}", "", "[]"},
      {"{\"token\":\"t\",", "", ""},
      {"não é json", "", ""},
      {"", "", ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.ficheiro);
    // Each case overwrites the same config.json, so nothing carries over from one case to the
    // next.
    escrever(config(), c.ficheiro);
    Config lida = lerConfig();
    EXPECT_EQ(lida.token, c.token);
    EXPECT_EQ(lida.caixa, c.caixa);
  }
  // A missing file reads like an empty one.
  fs::remove(config());
  EXPECT_EQ(lerConfig().token, "");
}

// A caixa that does not parse fails the call and leaves the previous record, as its indented
// read-back shows.
TEST_F(Estado, ConfigComCaixaInvalidaNaoEscreve) {
  ASSERT_FALSE(gravarConfig("t", "{\"id\":1}"));
  EXPECT_TRUE(gravarConfig("t", "{\"id\":"));
  EXPECT_EQ(lerConfig().caixa, "{\n  \"id\": 1\n }");
}

// Copies are keyed by the date argument, not by the clock. A second save that day overwrites
// dados-2025-03-01.json with the newest body.
TEST_F(Estado, DuasGravacoesNoMesmoDiaDeixamUmaCopiaComAUltima) {
  ASSERT_FALSE(guardarDocs("{\"v\":1}", "2025-03-01"));
  ASSERT_FALSE(guardarDocs("{\"v\":2}", "2025-03-01"));
  EXPECT_EQ(ler(docs()), "{\"v\":2}");
  EXPECT_EQ(nomesCopias(), std::set<std::string>{"dados-2025-03-01.json"});
  EXPECT_EQ(ler(copias() / "dados-2025-03-01.json"), "{\"v\":2}");
}

// A later date gets its own file, and the previous day's copy is not rewritten.
TEST_F(Estado, CopiaDeOntemNaoMudaComAGravacaoDeHoje) {
  ASSERT_FALSE(guardarDocs("{\"dia\":\"ontem\"}", "2025-03-01"));
  ASSERT_FALSE(guardarDocs("{\"dia\":\"hoje\"}", "2025-03-02"));
  EXPECT_EQ(ler(copias() / "dados-2025-03-01.json"), "{\"dia\":\"ontem\"}");
  EXPECT_EQ(ler(copias() / "dados-2025-03-02.json"), "{\"dia\":\"hoje\"}");
}

// There are 31 daily saves and pruning keeps the 30 newest dates, so 2025-01-01 is the one
// removed.
TEST_F(Estado, GuardaAs30CopiasMaisRecentes) {
  for (int dia = 1; dia <= 31; ++dia) {
    char data[16];
    snprintf(data, sizeof data, "2025-01-%02d", dia);
    ASSERT_FALSE(guardarDocs("{}", data));
  }
  auto nomes = nomesCopias();
  EXPECT_EQ(nomes.size(), 30u);
  EXPECT_FALSE(nomes.count("dados-2025-01-01.json"));
  EXPECT_TRUE(nomes.count("dados-2025-01-31.json"));
}

// The folder starts with 35 copies, 2024-11-01 to 11-30 and 2024-12-01 to 12-05. Saving 12-05 adds
// none, yet pruning still drops the 5 oldest (11-01 to 11-05), leaving 30 copies plus outro.json:
// 31 entries.
TEST_F(Estado, PodaCorreEmCadaGravacao) {
  fs::create_directories(copias());
  for (int i = 0; i < 35; ++i) {
    char nome[32];
    snprintf(nome, sizeof nome, "dados-2024-%02d-%02d.json", i < 30 ? 11 : 12, i % 30 + 1);
    escrever(copias() / nome, "{}");
  }
  escrever(copias() / "outro.json", "x");         // not a copy: never counted or removed
  ASSERT_FALSE(guardarDocs("{}", "2024-12-05"));  // a date that has its copy already
  auto nomes = nomesCopias();
  EXPECT_EQ(nomes.size(), 31u);
  EXPECT_TRUE(nomes.count("outro.json"));
  EXPECT_FALSE(nomes.count("dados-2024-11-05.json"));
  EXPECT_TRUE(nomes.count("dados-2024-11-06.json"));
}

// With the temporary name blocked, the main file stays at v1 and no copy appears for 2025-03-02.
TEST_F(Estado, GravacaoQueFalhaNaoFazCopia) {
  ASSERT_FALSE(guardarDocs("{\"v\":1}", "2025-03-01"));
  fs::create_directory(definicoes().dados / "dados.json.tmp");
  EXPECT_TRUE(guardarDocs("{\"v\":2}", "2025-03-02"));
  EXPECT_EQ(ler(docs()), "{\"v\":1}");
  EXPECT_EQ(nomesCopias(), std::set<std::string>{"dados-2025-03-01.json"});
}

// A save whose body is refused only after its bytes reached the disk leaves
// no trace: not in dados.json, not in the copies, not as a temporary file.
TEST_F(Estado, GravacaoRecusadaDepoisDeEscritaNaoDeixaRasto) {
  ASSERT_FALSE(guardarDocs("{\"v\":1}", "2025-03-01"));
  int perguntas = 0;
  // The third argument is asked whether to keep the body once it is fully on disk. Returning false
  // cancels the save.
  auto ec = guardarDocs("{\"v\":", "2025-03-02", [&] {
    ++perguntas;
    EXPECT_EQ(ler(definicoes().dados / "dados.json.tmp"), "{\"v\":");  // asked once written
    return false;
  });
  EXPECT_EQ(ec, std::errc::operation_canceled);
  EXPECT_EQ(perguntas, 1);
  EXPECT_EQ(ler(docs()), "{\"v\":1}");
  EXPECT_FALSE(fs::exists(definicoes().dados / "dados.json.tmp"));
  EXPECT_EQ(nomesCopias(), std::set<std::string>{"dados-2025-03-01.json"});
}

// Refused and failed at once: the refusal wins, so the client hears about its
// body rather than about the disk.
TEST_F(Estado, GravacaoRecusadaEFalhadaDaRecusa) {
  fs::create_directories(definicoes().dados / "dados.json.tmp");
  EXPECT_EQ(guardarDocs("{}", "2025-03-02", [] { return false; }), std::errc::operation_canceled);
}

// A save streams its body to the disk as it arrives. One that stalls half
// way holds up no other save, and one whose client goes away leaves nothing
// behind: not in dados.json, not in the copies, not as a temporary file.
TEST_F(Estado, GravacaoEmCursoNaoPrendeOutraEQuebradaNaoDeixaRasto) {
  // Lists only the .tmp files of the data folder, to catch a temporary left by any save.
  auto temporarios = [&] {
    std::set<std::string> nomes;
    for (auto& e : fs::directory_iterator(definicoes().dados)) {
      if (e.path().extension() == ".tmp") nomes.insert(e.path().filename().string());
    }
    return nomes;
  };
  // A 1 MiB value makes the body large enough that half of it is seen on disk before the rest
  // arrives.
  const std::string lento = "{\"lento\":\"" + std::string(1 << 20, 'x') + "\"}";
  // Both runs start from v0 on 2025-03-01. The first lets the slow body finish; the second cuts it
  // off.
  for (bool chegaInteiro : {true, false}) {
    SCOPED_TRACE(chegaInteiro ? "arrives whole" : "cut off");
    ASSERT_FALSE(guardarDocs("{\"v\":0}", "2025-03-01"));
    CorpoEmCurso corpo(lento.data(), lento.size());
    std::error_code ecLento;
    // The slow save waits on the body in its own thread. Its check always accepts, so only a
    // broken body can cancel it.
    std::thread gravacao([&] { ecLento = guardarDocs(corpo, "2025-03-02", [] { return true; }); });
    // Releases exactly half the bytes, which the save must write out before waiting for more.
    corpo.chegaram(lento.size() / 2);
    // Its first half reaches the disk before the rest has come.
    auto metade = [&] {
      std::error_code ec;
      return fs::file_size(definicoes().dados / "dados.json.tmp", ec) == lento.size() / 2;
    };
    // Polls up to 500 times at 10 ms each, about 5 seconds, for the temporary to reach half size.
    for (int i = 0; i < 500 && !metade(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(metade());
    EXPECT_EQ(temporarios(), std::set<std::string>{"dados.json.tmp"});

    // A whole save completes while the slow one is still open, and its body lands at once.
    ASSERT_FALSE(guardarDocs("{\"v\":1}", "2025-03-02"));
    EXPECT_EQ(ler(docs()), "{\"v\":1}");

    // Either the rest is released and the body ends whole, or it ends broken with only half
    // delivered.
    if (chegaInteiro) corpo.chegaram(lento.size());
    corpo.acabou(chegaInteiro);
    gravacao.join();
    if (chegaInteiro) {
      EXPECT_FALSE(ecLento);
      EXPECT_EQ(ler(docs()), lento);
      // Finishing on the same date replaces that day's copy as well as dados.json.
      EXPECT_EQ(ler(copias() / "dados-2025-03-02.json"), lento);
    } else {
      EXPECT_EQ(ecLento, std::errc::operation_canceled);
      EXPECT_EQ(ler(docs()), "{\"v\":1}");
      // The cut-off save leaves the quick save's body as both the data file and that day's copy.
      EXPECT_EQ(ler(copias() / "dados-2025-03-02.json"), "{\"v\":1}");
    }
    EXPECT_EQ(temporarios(), std::set<std::string>{});
  }
}

// Bloco grows as parts are appended and keeps its bytes across a larger reservation. Moving out of
// it leaves the source at size 0, still usable as a move target.
TEST(Bloco, CresceGuardandoOsBytesEDevolveAoMover) {
  plataforma::Bloco b;
  EXPECT_EQ(b.vista(), "");
  std::string esperado;
  for (int i = 0; i < 2000; ++i) {  // past several doublings
    std::string parte = std::to_string(i) + ",";
    ASSERT_TRUE(b.acrescentar(parte));
    esperado += parte;
  }
  EXPECT_EQ(b.vista(), esperado);
  ASSERT_TRUE(b.reservar(b.capacidade() + (4 << 20)));  // large pages where offered
  EXPECT_EQ(b.vista(), esperado);
  plataforma::Bloco outro = std::move(b);
  EXPECT_EQ(outro.vista(), esperado);
  EXPECT_EQ(b.tamanho(), 0u);
  b = std::move(outro);
  EXPECT_EQ(b.vista(), esperado);
}

TEST_F(Estado, LerFicheiroParaBloco) {
  plataforma::Bloco b;
  // A missing file reports false. A file over 3 MiB and an empty file both read back exactly.
  EXPECT_FALSE(plataforma::lerFicheiro(raiz_ / "nao-existe", b));
  std::string grande(3 << 20, 'x');
  grande += "fim";
  escrever(raiz_ / "g", grande);
  ASSERT_TRUE(plataforma::lerFicheiro(raiz_ / "g", b));
  EXPECT_EQ(b.vista(), grande);
  escrever(raiz_ / "vazio", "");
  ASSERT_TRUE(plataforma::lerFicheiro(raiz_ / "vazio", b));
  EXPECT_EQ(b.vista(), "");
}

TEST_F(Estado, CopiasQueFalhamNaoFalhamAGravacao) {
  // A plain file where the copies folder should be makes copying impossible. The save still
  // returns success and dados.json holds the new body.
  escrever(copias(), "um ficheiro onde devia estar a pasta");
  EXPECT_FALSE(guardarDocs("{\"v\":1}", "2025-03-01"));
  EXPECT_EQ(ler(docs()), "{\"v\":1}");
}

}  // namespace
