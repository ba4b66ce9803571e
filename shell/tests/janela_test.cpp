#include "janela.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "pasta_temporaria.h"

namespace fs = std::filesystem;

namespace {

class Janela : public ComPastaBase {
 protected:
  void SetUp() override {
    ComPastaBase::SetUp();
    bin_ = raiz_ / "bin";
    fs::create_directory(bin_);
    registo_ = raiz_ / "iniciados.log";
    caminhoAntigo_ = plataforma::ambiente("PATH");
    setenv("PATH", bin_.c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", caminhoAntigo_.c_str(), 1);
    ComPastaBase::TearDown();
  }

  // A stand-in that writes its own name and arguments, one line.
  void programa(const std::string& nome, bool valido = true) {
    std::ofstream f(bin_ / nome);
    if (valido)
      f << "#!/bin/sh\necho \"${0##*/} $*\" >> '" << registo_.string() << "'\n";
    else
      f << "\x7f"
           "ELF nao e um programa";
    f.close();
    ::chmod((bin_ / nome).c_str(), 0755);
  }

  std::string iniciado() {
    for (int i = 0; i < 250; ++i) {
      std::string s;
      if (plataforma::lerFicheiro(registo_, s) && !s.empty() && s.back() == '\n') {
        s.pop_back();
        return s;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "";
  }

  fs::path bin_, registo_;
  std::string caminhoAntigo_;
};

// A fixed size opened taller than a 768-pixel screen and hid the foot of the
// sale; the window is maximised, to the panels the window manager keeps.
TEST_F(Janela, StartsTheFirstBrowserFoundMaximisedElseTheDefaultBrowser) {
  const std::string argumentos = " --app=http://127.0.0.1:47231/ --user-data-dir=" +
                                 (raiz_ / "Tavik Caixa" / "janela").string() +
                                 " --start-maximized --no-first-run"
                                 " --no-default-browser-check --disable-features=Translate"
                                 " --kiosk-printing";
  struct Caso {
    std::vector<std::string> validos, invalidos;
    std::string esperado;
  } casos[] = {
      {{"chromium", "google-chrome", "microsoft-edge", "xdg-open"}, {}, "chromium" + argumentos},
      {{"google-chrome", "microsoft-edge"}, {}, "google-chrome" + argumentos},
      {{"microsoft-edge", "xdg-open"}, {}, "microsoft-edge" + argumentos},
      // One that is there but cannot start is passed over.
      {{"microsoft-edge"}, {"chromium"}, "microsoft-edge" + argumentos},
      {{"xdg-open"}, {"chromium"}, "xdg-open http://127.0.0.1:47231/"},
  };
  for (const auto& c : casos) {
    fs::remove_all(bin_);
    fs::create_directory(bin_);
    fs::remove(registo_);
    for (const auto& p : c.validos) programa(p);
    for (const auto& p : c.invalidos) programa(p, false);
    abrirJanela();
    EXPECT_EQ(iniciado(), c.esperado);
  }
}

// Where the system tells the work area, the window is also placed and sized
// on it, so it fits even when the browser does not maximise it.
TEST_F(Janela, AKnownWorkAreaPlacesAndSizesTheWindowOnIt) {
  const std::string perfil = "--user-data-dir=" + (raiz_ / "Tavik Caixa" / "janela").string();
  const std::vector<std::string> resto = {"--start-maximized", "--no-first-run",
                                          "--no-default-browser-check",
                                          "--disable-features=Translate", "--kiosk-printing"};
  struct Caso {
    plataforma::Area area;
    std::string posicao, tamanho;
  } casos[] = {
      {{0, 0, 1366, 728}, "--window-position=0,0", "--window-size=1366,728"},
      {{0, 0, 1280, 680}, "--window-position=0,0", "--window-size=1280,680"},
      // A taskbar on the left moves the area's origin.
      {{62, 0, 962, 768}, "--window-position=62,0", "--window-size=962,768"},
  };
  for (const auto& c : casos) {
    std::vector<std::string> esperado = {"--app=http://127.0.0.1:47231/", perfil, c.posicao,
                                         c.tamanho};
    esperado.insert(esperado.end(), resto.begin(), resto.end());
    EXPECT_EQ(argumentosJanela("http://127.0.0.1:47231/", c.area), esperado);
  }
  std::vector<std::string> semArea = {"--app=http://127.0.0.1:47231/", perfil};
  semArea.insert(semArea.end(), resto.begin(), resto.end());
  EXPECT_EQ(argumentosJanela("http://127.0.0.1:47231/", std::nullopt), semArea);
}

TEST_F(Janela, WithNoBrowserAtAllNothingHappens) {
  abrirJanela();  // returns at once, nothing to start and nothing to report
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(registo_));
}

}  // namespace
