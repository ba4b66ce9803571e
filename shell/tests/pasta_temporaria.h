#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "acesso.h"
#include "arranque.h"
#include "definicoes.h"
#include "loja.h"
#include "plataforma.h"

// The Cookie header of this user's window, the secret kept in the temporary
// folder for the test's process: requests made with it pass the guard.
inline std::string cookieDoUtilizador() {
  if (segredo().empty()) {
    auto f = std::filesystem::temp_directory_path() /
             ("tavik-segredo-" + std::to_string(static_cast<long>(::getpid())));
    carregarSegredo(f);
    std::error_code ec;
    std::filesystem::remove(f, ec);
  }
  return std::string(kCookieAcesso) + "=" + segredo();
}

// A fresh base folder per test, through the same settings the shell uses.
class ComPastaBase : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string modelo = (std::filesystem::temp_directory_path() / "tavik-teste-XXXXXX").string();
    ASSERT_NE(mkdtemp(modelo.data()), nullptr);
    raiz_ = modelo;
    setenv("LOCALAPPDATA", raiz_.c_str(), 1);
    iniciarDefinicoes();
    ASSERT_FALSE(plataforma::criarPastaPrivada(definicoes().dados));
  }
  void TearDown() override {
    esperarLojaParada();
    std::error_code ec;
    std::filesystem::remove_all(raiz_, ec);
  }

  static std::string ler(const std::filesystem::path& p) {
    std::string s;
    EXPECT_TRUE(plataforma::lerFicheiro(p, s)) << p;
    return s;
  }

  std::filesystem::path raiz_;
};
