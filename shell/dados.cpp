#include "dados.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "definicoes.h"
#include "ficheiros.h"
#include "plataforma.h"
#include "plataforma_memoria.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kCopias = 30;

fs::path caminhoDocs() {
  return definicoes().dados / "dados.json";
}
fs::path pastaCopias() {
  return definicoes().dados / "copias";
}

// The copy shares the bytes of the dados.json just written, which is never
// changed in place (each save renames a new file over it). Through a
// temporary name, a crash leaves the day's earlier copy or the new one.
void copiarDoDia(std::string_view bytes, std::string_view data) {
  fs::path copia = pastaCopias() / ("dados-" + std::string(data) + ".json");
  fs::path temporario = copia;
  temporario += ".tmp";
  std::error_code ec;
  fs::remove(temporario, ec);
  if (plataforma::ligacaoFisica(caminhoDocs(), temporario)) {
    // No hard links on this disk: a full copy, flushed like any state file.
    if (plataforma::escreverDuravel(temporario, bytes)) return;
  }
  plataforma::substituir(temporario, copia);
}

void podarCopias() {
  std::error_code ec;
  std::vector<std::string> nomes;
  for (fs::directory_iterator it(pastaCopias(), ec), fim; !ec && it != fim; it.increment(ec)) {
    std::string nome = plataforma::texto(it->path().filename());
    if (nome.size() >= 11 && nome.starts_with("dados-") && nome.ends_with(".json")) {
      nomes.push_back(nome);
    }
  }
  if (nomes.size() <= kCopias) return;
  std::sort(nomes.begin(), nomes.end());
  for (size_t i = 0; i + kCopias < nomes.size(); ++i) fs::remove(pastaCopias() / nomes[i], ec);
}

}  // namespace

std::mutex& travaDados() {
  static std::mutex trava;
  return trava;
}

std::mutex& travaGuardar() {
  static std::mutex trava;
  return trava;
}

bool lerDocs(plataforma::Bloco& bytes) {
  return plataforma::lerFicheiro(caminhoDocs(), bytes);
}

std::error_code guardarDocs(std::string_view bytes, std::string_view data) {
  return guardarDocs(bytes, data, [] { return true; });
}

std::error_code guardarDocs(std::string_view bytes, std::string_view data,
                            const std::function<bool()>& confirmar) {
  if (auto ec = gravarAtomico(caminhoDocs(), bytes, confirmar)) return ec;
  plataforma::criarPastaPrivada(pastaCopias());
  copiarDoDia(bytes, data);
  podarCopias();
  return {};
}
