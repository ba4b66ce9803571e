#include "instalador.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "definicoes.h"
#include "passagem.h"
#include "plataforma.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned kPergunta = 33;  // OK and Cancel, question icon
constexpr unsigned kErro = 16;
constexpr unsigned kInformacao = 64;
constexpr int kAceite = 1;
// How long the running register has to let go of the port once asked to end.
constexpr auto kEsperaFim = std::chrono::seconds(10);
// A register that did not end when asked (an older version cannot be asked)
// ends by itself a few minutes after its window closes.
constexpr const char* kAindaAberto =
    "O Tavik Caixa ainda está aberto neste computador. Feche a janela do caixa, espere cinco "
    "minutos e tente de novo.";

fs::path comSufixo(const fs::path& p, const char* sufixo) {
  fs::path r = p;
  r += sufixo;
  return r;
}

// The system's reason for the last failed stream operation.
std::error_code ultimoErro() {
  return errno ? std::error_code(errno, std::generic_category())
               : std::make_error_code(std::errc::io_error);
}

}  // namespace

std::error_code copiar(const fs::path& origem, const fs::path& destino, const Renomear& renomear) {
  auto mover = [&](const fs::path& de, const fs::path& para, std::error_code& ec) {
    if (renomear)
      renomear(de, para, ec);
    else
      fs::rename(de, para, ec);
  };
  const fs::path novo = comSufixo(destino, ".novo");
  const fs::path antigo = comSufixo(destino, ".antigo");
  errno = 0;
  std::ifstream fonte(origem, std::ios::binary);
  if (!fonte) return ultimoErro();
  errno = 0;
  std::ofstream copia(novo, std::ios::binary | std::ios::trunc);
  if (!copia) return ultimoErro();
  // A stream cannot tell a read error from the end of the file, so the
  // bytes copied are held against the source's size: a truncated program
  // must never take the installed place.
  std::error_code ec;
  const auto tamanho = fs::file_size(origem, ec);
  if (ec) return ec;
  std::vector<char> bloco(1 << 16);
  std::uintmax_t copiados = 0;
  errno = 0;
  while (fonte.read(bloco.data(), static_cast<std::streamsize>(bloco.size())) ||
         fonte.gcount() > 0) {
    if (!copia.write(bloco.data(), fonte.gcount())) return ultimoErro();
    copiados += static_cast<std::uintmax_t>(fonte.gcount());
  }
  if (!copia.flush()) return ultimoErro();
  if (copiados != tamanho) return std::make_error_code(std::errc::io_error);
  copia.close();
  std::error_code ignorado;
  // The installed copy must stay runnable where the system cares (Linux).
  fs::permissions(novo, fs::status(origem, ignorado).permissions(), ignorado);
  fs::remove(antigo, ignorado);
  std::error_code deParte;
  mover(destino, antigo, deParte);  // nothing to set aside on a first installation
  mover(novo, destino, ec);
  // A new copy held by a scanner of the system cannot take the name: the
  // program set aside takes it back, so the register still starts.
  if (ec && !deParte) mover(antigo, destino, ignorado);
  return ec;
}

void atalhos() {
  const Definicoes& d = definicoes();
  plataforma::criarAtalhos(d.instalado, d.base);
}

void instalar() {
  if (plataforma::msg("Tavik Caixa — instalação",
                      "Instalar o Tavik Caixa neste computador?\n\nO programa fica na sua pasta de "
                      "utilizador, com atalhos no Ambiente de Trabalho e no Menu Iniciar. Funciona "
                      "sem internet e começa em modo de demonstração até ser ligado ao Tavik "
                      "Software.",
                      kPergunta) != kAceite) {
    return;
  }
  const Definicoes& d = definicoes();
  // The register running now is the old version: left running, it would go
  // on serving behind the new installation, and the new one would only hand
  // over to it.
  if (terminarEmCurso(kEsperaFim) == FimEmCurso::ocupado) {
    plataforma::msg("Tavik Caixa", std::string("Não foi possível instalar.\n\n") + kAindaAberto,
                    kErro);
    return;
  }
  fs::path proprio = plataforma::executavel().value_or(fs::path());
  plataforma::criarPastaPrivada(d.base);
  std::error_code ec = proprio.empty() ? std::make_error_code(std::errc::no_such_file_or_directory)
                                       : copiar(proprio, d.instalado);
  if (ec) {
    plataforma::msg("Tavik Caixa",
                    "Não foi possível instalar: feche o Tavik Caixa (se estiver aberto) e tente "
                    "de novo.\n\n" +
                        plataforma::mensagemErro(ec),
                    kErro);
    return;
  }
  atalhos();
  plataforma::iniciar(d.instalado, {}, d.base);
  plataforma::msg("Tavik Caixa",
                  "Tavik Caixa instalado.\n\nA janela do caixa vai abrir. Para ligar este "
                  "computador à sua empresa, use o menu «Ligação e sincronização» com o código "
                  "gerado no Tavik Software (Vendas → Caixas das lojas).",
                  kInformacao);
}

void desinstalar() {
  const Definicoes& d = definicoes();
  if (plataforma::msg("Tavik Caixa",
                      "Desinstalar o Tavik Caixa?\n\nOs atalhos e o programa são removidos. As "
                      "vendas guardadas ficam na pasta «" +
                          plataforma::texto(d.dados) +
                          "» (pode apagá-la depois de confirmar que foram todas enviadas).",
                      kPergunta) != kAceite) {
    return;
  }
  // A running register would keep its executable from being deleted on
  // Windows, and keep serving from a removed one elsewhere.
  if (terminarEmCurso(kEsperaFim) == FimEmCurso::ocupado) {
    plataforma::msg("Tavik Caixa", std::string("Não foi possível desinstalar.\n\n") + kAindaAberto,
                    kErro);
    return;
  }
  plataforma::removerAtalhos();
  plataforma::removerAoSair({d.instalado, comSufixo(d.instalado, ".antigo")});
  plataforma::msg("Tavik Caixa", "Tavik Caixa desinstalado.", kInformacao);
}
