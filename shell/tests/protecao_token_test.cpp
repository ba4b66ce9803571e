#include "protecao_token.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "arranque.h"
#include "config.h"
#include "definicoes.h"
#include "pagina.h"
#include "plataforma.h"
#include "remoto.h"

namespace fs = std::filesystem;

namespace {

// Points the per-user key somewhere of the test's own.
class ProtecaoToken : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string modelo = (fs::temp_directory_path() / "tavik-chave-XXXXXX").string();
    ASSERT_NE(mkdtemp(modelo.data()), nullptr);
    raiz_ = modelo;
    setenv("XDG_DATA_HOME", (raiz_ / "dados").c_str(), 1);
    casa_ = getenv("HOME") ? getenv("HOME") : "";
  }
  void TearDown() override {
    setenv("HOME", casa_.c_str(), 1);
    std::error_code ec;
    fs::remove_all(raiz_, ec);
  }
  fs::path chave() const { return raiz_ / "dados" / "tavik-caixa" / "chave-token"; }
  static unsigned modo(const fs::path& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
  }
  fs::path raiz_;
  std::string casa_;
};

TEST_F(ProtecaoToken, GuardaCifradoEDevolveOToken) {
  const std::string token = "tk_9f3a77c1e0b24d5b8e6a1c2d3e4f5a6b";
  std::string a = protegerToken(token), b = protegerToken(token);
  EXPECT_NE(a, b);  // a fresh nonce on every write
  for (const std::string& guardado : {a, b}) {
    EXPECT_EQ(guardado.find("9f3a77"), std::string::npos);
    EXPECT_EQ(guardado.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    EXPECT_EQ(desprotegerToken(guardado), token);
  }
  EXPECT_EQ(protegerToken(""), "");
}

TEST_F(ProtecaoToken, AChaveEDoDonoEFicaForaDaPastaBase) {
  protegerToken("t");
  EXPECT_EQ(modo(chave()), 0600u);
  EXPECT_EQ(fs::file_size(chave()), 32u);
  EXPECT_EQ(modo(chave().parent_path()), 0700u);

  // Without XDG_DATA_HOME the key lives in the user's home.
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", raiz_.c_str(), 1);
  std::string guardado = protegerToken("t");
  EXPECT_EQ(modo(raiz_ / ".local" / "share" / "tavik-caixa" / "chave-token"), 0600u);
  EXPECT_EQ(desprotegerToken(guardado), "t");
}

TEST_F(ProtecaoToken, TokenEmClaroDeVersoesAnterioresAindaSeLe) {
  const std::string casos[] = {
      "token-antigo-em-claro", "tk_9f3a77c1e0b24d5b8e6a1c2d3e4f5a6b",
      "q1w2e3r4t5y6u7i8o9p0a1s2d3f4g5h6j7k8l9z0x1c",  // the cloud's own: 32 bytes in base64url
      "dG9rZW4=",                                     // Base64, too short to be sealed
  };
  for (const std::string& c : casos) {
    EXPECT_EQ(desprotegerToken(c), c);
    EXPECT_FALSE(abrirToken(c).perdido);
  }
  EXPECT_EQ(desprotegerToken(""), "");
}

// Sealed for another key (another computer, a reset profile) or altered: the
// locked bytes are never sent as if they were the token.
TEST_F(ProtecaoToken, ValorSeladoQueNaoAbreEUmaLigacaoPerdida) {
  std::string selado = protegerToken("segredo");
  std::string alterado = selado;
  alterado[10] = alterado[10] == 'A' ? 'B' : 'A';
  const std::string casos[] = {alterado, selado.substr(0, selado.size() - 4)};
  for (const std::string& c : casos) {
    EXPECT_EQ(desprotegerToken(c), "");
    EXPECT_TRUE(abrirToken(c).perdido);
  }
  EXPECT_FALSE(abrirToken(selado).perdido);
}

TEST_F(ProtecaoToken, SoAChaveDoUtilizadorAbreOValor) {
  std::string guardado = protegerToken("segredo");
  setenv("XDG_DATA_HOME", (raiz_ / "outro").c_str(), 1);
  EXPECT_TRUE(abrirToken(guardado).perdido);
  EXPECT_FALSE(fs::exists(raiz_ / "outro"));  // reading never creates a key
  protegerToken("outro");                     // now there is another key
  EXPECT_EQ(desprotegerToken(guardado), "");
  EXPECT_TRUE(abrirToken(guardado).perdido);
}

TEST_F(ProtecaoToken, LigacaoSeladaNoutroComputadorChegaAPaginaComoPerdida) {
  setenv("LOCALAPPDATA", raiz_.c_str(), 1);
  iniciarDefinicoes();
  ASSERT_FALSE(plataforma::criarPastaPrivada(definicoes().dados));
  ASSERT_FALSE(gravarConfig("tk-1", R"({"id":"c1"})"));
  EXPECT_EQ(lerConfig().token, "tk-1");
  EXPECT_FALSE(lerConfig().ligacaoPerdida);

  // The same files, opened by a user whose key is another one.
  setenv("XDG_DATA_HOME", (raiz_ / "outro-computador").c_str(), 1);
  Config c = lerConfig();
  EXPECT_EQ(c.token, "");
  EXPECT_TRUE(c.ligacaoPerdida);
  Resposta r = pagina();
  std::string html;
  for (auto p : r.partes) html += p;
  EXPECT_NE(html.find("caixa:null,novaVersao:\"\",ligacaoPerdida:true}"), std::string::npos);
  // Nothing is sent to the cloud with locked bytes for a token.
  Resposta s = sincronizar("{}");
  EXPECT_EQ(s.estado, 401);
  EXPECT_EQ(s.corpo, "{\"e\":\"Caixa não ligado.\"}\n");
}

TEST_F(ProtecaoToken, SemOndeGuardarAChaveNaoGuardaEmClaro) {
  std::ofstream(raiz_ / "ficheiro") << "x";
  setenv("XDG_DATA_HOME", (raiz_ / "ficheiro" / "sub").c_str(), 1);
  EXPECT_EQ(protegerToken("segredo"), "");
}

TEST_F(ProtecaoToken, ChaveDanificadaESubstituida) {
  fs::create_directories(chave().parent_path());
  std::ofstream(chave()) << "curta";
  std::string guardado = protegerToken("segredo");
  EXPECT_EQ(fs::file_size(chave()), 32u);
  EXPECT_EQ(desprotegerToken(guardado), "segredo");
}

}  // namespace
