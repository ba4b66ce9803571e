#include "instalador.h"

#include <string>

#include "definicoes.h"
#include "plataforma.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned kPergunta = 33;  // OK and Cancel, question icon
constexpr unsigned kErro = 16;
constexpr unsigned kInformacao = 64;
constexpr int kAceite = 1;

fs::path comSufixo(const fs::path& p, const char* sufixo) {
  fs::path r = p;
  r += sufixo;
  return r;
}

}  // namespace

std::error_code copiar(const fs::path& origem, const fs::path& destino) {
  std::error_code ec;
  fs::path novo = comSufixo(destino, ".novo");
  fs::path antigo = comSufixo(destino, ".antigo");
  if (!fs::copy_file(origem, novo, fs::copy_options::overwrite_existing, ec)) {
    return ec ? ec : std::make_error_code(std::errc::io_error);
  }
  std::error_code ignorado;
  fs::remove(antigo, ignorado);
  fs::rename(destino, antigo, ignorado);  // nothing to set aside on a first installation
  fs::rename(novo, destino, ec);
  return ec;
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
  fs::path proprio = plataforma::executavel().value_or(fs::path());
  plataforma::criarPastaPrivada(d.base);
  std::error_code ec = proprio.empty() ? std::make_error_code(std::errc::no_such_file_or_directory)
                                       : copiar(proprio, d.instalado);
  if (ec) {
    plataforma::msg("Tavik Caixa",
                    "Não foi possível instalar: feche o Tavik Caixa (se estiver aberto) e tente "
                    "de novo.\n\n" +
                        ec.message(),
                    kErro);
    return;
  }
  plataforma::criarAtalhos(d.instalado, d.base);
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
                          d.dados.string() +
                          "» (pode apagá-la depois de confirmar que foram todas enviadas).",
                      kPergunta) != kAceite) {
    return;
  }
  plataforma::removerAtalhos();
  plataforma::removerAoSair({d.instalado, comSufixo(d.instalado, ".antigo")});
  plataforma::msg("Tavik Caixa", "Tavik Caixa desinstalado.", kInformacao);
}
