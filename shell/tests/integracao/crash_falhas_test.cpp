// A disk that fails in the middle of a save: full, pulled out, or refusing
// one write. The system calls below replace the C library's for this test
// executable only, so the shell's own code runs unchanged while any one
// write, flush, close or rename of a state file fails at its Nth call.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "config.h"
#include "escritor.h"
#include "json.h"
#include "loja.h"
#include "pasta_temporaria.h"
#include "rotas.h"

namespace fs = std::filesystem;

namespace {

enum Chamada { kEscrever, kSincronizar, kFechar, kRenomear, kSincronizarPasta, kChamadas };
const char* const kNomes[kChamadas] = {"write", "fdatasync", "close", "rename", "fsync"};

// Armed only on the test's own thread and only around the request under test.
struct Injecao {
  bool armada = false;
  Chamada alvo = kEscrever;
  int falharNa = 0;
  int contadas = 0;
  bool falhou = false;
  size_t escritaMaxima = 0;  // > 0: every write takes at most this many bytes
};
thread_local Injecao injecao;

bool deveFalhar(Chamada c) {
  if (!injecao.armada || c != injecao.alvo) return false;
  if (++injecao.contadas != injecao.falharNa) return false;
  injecao.falhou = true;
  errno = EIO;
  return true;
}

template <class F>
F real(const char* nome) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, nome));
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* b, size_t n) {
  static auto f = real<ssize_t (*)(int, const void*, size_t)>("write");
  if (deveFalhar(kEscrever)) return -1;
  if (injecao.armada && injecao.escritaMaxima > 0 && n > injecao.escritaMaxima) {
    n = injecao.escritaMaxima;
  }
  return f(fd, b, n);
}

int fdatasync(int fd) {
  static auto f = real<int (*)(int)>("fdatasync");
  if (deveFalhar(kSincronizar)) return -1;
  return f(fd);
}

int fsync(int fd) {
  static auto f = real<int (*)(int)>("fsync");
  if (deveFalhar(kSincronizarPasta)) return -1;
  return f(fd);
}

int close(int fd) {
  static auto f = real<int (*)(int)>("close");
  int r = f(fd);  // the descriptor is gone even when close reports an error
  if (deveFalhar(kFechar)) return -1;
  return r;
}

int rename(const char* de, const char* para) {
  static auto f = real<int (*)(const char*, const char*)>("rename");
  if (deveFalhar(kRenomear)) return -1;
  return f(de, para);
}

}  // extern "C"

namespace {

class FalhasDoDisco : public ComPastaBase {
 protected:
  // One request through the guard and the routes, as the server hands it over.
  Resposta pedir(const std::string& caminho, const std::string& corpo) {
    Pedido p{"POST", caminho, "127.0.0.1:47231", "", "127.0.0.1:5000", corpo};
    p.cookie = cookieDoUtilizador();
    Resposta r;
    atender(p, [&](Resposta x) { r = std::move(x); });
    return r;
  }

  Resposta comFalha(Chamada c, int n, const std::string& caminho, const std::string& corpo) {
    injecao = Injecao{true, c, n};
    Resposta r = pedir(caminho, corpo);
    injecao.armada = false;
    return r;
  }

  fs::path docs() const { return definicoes().dados / "dados.json"; }
  fs::path config() const { return definicoes().base / "config.json"; }
};

// Each call of each kind fails in turn, from the first until the save no
// longer reaches that many calls. A failure before the new dados.json is in
// place answers 500 and leaves the old file; any later one (daily copy) is
// silent. Either way no state file is ever left partly written.
TEST_F(FalhasDoDisco, CadaFalhaDoGuardarResponde500EDeixaOFicheiroAntigo) {
  std::string antigo = "{\"versao\":0,\"vendas\":[1,2,3]}";
  ASSERT_EQ(pedir("/local/guardar", antigo).estado, 200);
  int versao = 0;
  for (int c = 0; c < kChamadas; ++c) {
    for (int n = 1;; ++n) {
      std::string novo = "{\"versao\":" + std::to_string(++versao) + ",\"vendas\":[1,2,3,4]}";
      Resposta r = comFalha(static_cast<Chamada>(c), n, "/local/guardar", novo);
      if (!injecao.falhou) {
        EXPECT_GT(n, 1) << kNomes[c] << " was never reached: the injection is not in place";
        EXPECT_EQ(r.estado, 200) << kNomes[c];
        antigo = ler(docs());
        break;
      }
      std::string agora = ler(docs());
      std::string contexto = std::string(kNomes[c]) + " #" + std::to_string(n);
      if (n == 1) {
        EXPECT_EQ(r.estado, 500) << contexto << ": the first call belongs to dados.json";
      }
      if (r.estado == 500) {
        EXPECT_EQ(r.tipo, "application/json") << contexto;
        EXPECT_NE(r.corpo.find("\"e\":"), std::string::npos) << contexto;
        // Only a failed flush of the folder, after the rename, may leave the new file.
        bool aceite = agora == antigo || (c == kSincronizarPasta && agora == novo);
        EXPECT_TRUE(aceite) << contexto << ": dados.json holds " << agora;
      } else {
        EXPECT_EQ(r.estado, 200) << contexto;
        EXPECT_EQ(agora, novo) << contexto;
      }
      for (auto& e : fs::directory_iterator(definicoes().dados / "copias")) {
        if (e.path().extension() != ".json") continue;
        std::string copia = ler(e.path());
        EXPECT_TRUE(copia == agora || copia == antigo || copia == novo)
            << contexto << ": copy holds " << copia;
      }
      antigo = agora;
      ASSERT_LT(n, 50) << kNomes[c] << " never stops failing";
    }
  }
  // After all that the next ordinary save lands.
  ASSERT_EQ(pedir("/local/guardar", "{\"fim\":true}").estado, 200);
  EXPECT_EQ(ler(docs()), "{\"fim\":true}");
}

TEST_F(FalhasDoDisco, EscritasCurtasAindaGravamOFicheiroInteiro) {
  std::string grande = "{\"p\":\"" + std::string(100000, 'x') + "\"}";
  injecao = Injecao{true, kChamadas, 0, 0, false, 7};
  Resposta r = pedir("/local/guardar", grande);
  injecao.armada = false;
  EXPECT_EQ(r.estado, 200);
  EXPECT_EQ(ler(docs()), grande);
}

// Unlinking never fails for the page; config.json stays the old record or
// becomes the cleared one.
TEST_F(FalhasDoDisco, FalhaAoDesligarDeixaConfigAntigaOuLimpa) {
  for (int c = 0; c < kChamadas; ++c) {
    for (int n = 1; n < 20; ++n) {
      ASSERT_FALSE(gravarConfig("simples", "{\"id\":\"cx1\"}"));
      std::string antes = ler(config());
      Resposta r = comFalha(static_cast<Chamada>(c), n, "/local/desligar", "");
      EXPECT_EQ(r.estado, 200);
      std::string depois = ler(config());
      EXPECT_TRUE(depois == antes || depois == "{}") << kNomes[c] << " #" << n << ": " << depois;
      if (!injecao.falhou) break;
    }
  }
}

// The whole current state, as the page reads it.
std::string estado() {
  Pedido p{"POST", "/local/ler", "127.0.0.1:47231", "", "127.0.0.1:5000", "{\"todas\":true}"};
  p.cookie = cookieDoUtilizador();
  std::string s;
  atender(p, [&](Resposta r) { s = corpoDe(r); });
  return s.substr(s.find(",\"docs\":"));
}

// A change whose journal write, flush or cut fails at any call: 500 and
// the state as it was, live and after a restart; or 200 and the change kept.
TEST_F(FalhasDoDisco, CadaFalhaDoAlterarResponde500EGuardaOEstadoAnterior) {
  ASSERT_EQ(pedir("/local/guardar", "{\"ven\":{\"docs\":[{\"id\":\"0\"}]},\"cfg\":1}").estado, 200);
  ASSERT_TRUE(pedirEscritor("j", true));
  int venda = 0;
  for (int c = 0; c < kChamadas; ++c) {
    for (int n = 1;; ++n) {
      std::string antes = estado();
      std::string id = std::to_string(++venda);
      std::string mudanca =
          "{\"escritor\":\"j\",\"rec\":{\"ven\":{\"m\":\"docs\",\"put\":[{\"id\":\"" + id +
          "\"}]}},\"put\":{\"cfg\":" + id + "}}";
      Resposta r = comFalha(static_cast<Chamada>(c), n, "/local/alterar", mudanca);
      std::string contexto = std::string(kNomes[c]) + " #" + std::to_string(n);
      std::string agora = estado();
      if (r.estado == 500) {
        EXPECT_EQ(agora, antes) << contexto;
      } else {
        EXPECT_EQ(r.estado, 200) << contexto << ": " << r.corpo;
        EXPECT_NE(agora.find("{\"id\":\"" + id + "\"}"), std::string::npos) << contexto;
      }
      iniciarLoja();
      EXPECT_EQ(estado(), agora) << contexto << ": a restart replays what was answered";
      if (!injecao.falhou) break;
      ASSERT_LT(n, 50) << kNomes[c] << " never stops failing";
    }
  }
}

// A fold failing at any call leaves the state as it was and dados.json and
// every copy whole; the next fold succeeds.
TEST_F(FalhasDoDisco, CadaFalhaDaDobraDeixaOEstadoEOsFicheirosInteiros) {
  ASSERT_EQ(
      pedir("/local/guardar", "{\"a\":{\"l\":[]},\"b\":\"" + std::string(300, 'b') + "\"}").estado,
      200);
  ASSERT_TRUE(pedirEscritor("j", true));
  int i = 0;
  for (int c = 0; c < kChamadas; ++c) {
    for (int n = 1;; ++n) {
      std::string mudanca = "{\"escritor\":\"j\",\"rec\":{\"a\":{\"m\":\"l\",\"put\":[{\"id\":" +
                            std::to_string(++i) + "}]}}}";
      ASSERT_EQ(pedir("/local/alterar", mudanca).estado, 200);
      esperarDobras();
      std::string antes = estado();
      injecao = Injecao{true, static_cast<Chamada>(c), n};
      bool ok = dobrarLoja();
      injecao.armada = false;
      std::string contexto = std::string(kNomes[c]) + " #" + std::to_string(n) + (ok ? " ok" : "");
      EXPECT_EQ(estado(), antes) << contexto;
      EXPECT_TRUE(jsonValido(ler(docs()))) << contexto;
      for (auto& e : fs::directory_iterator(definicoes().dados / "copias")) {
        if (e.path().extension() == ".json") {
          EXPECT_TRUE(jsonValido(ler(e.path()))) << contexto;
        }
      }
      iniciarLoja();
      EXPECT_EQ(estado(), antes) << contexto << " after a restart";
      if (!injecao.falhou) break;
      ASSERT_LT(n, 50) << kNomes[c] << " never stops failing";
    }
  }
  ASSERT_TRUE(dobrarLoja());
  iniciarLoja();
  EXPECT_NE(estado().find("{\"id\":" + std::to_string(i) + "}"), std::string::npos);
}

}  // namespace
