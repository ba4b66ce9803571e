#include "dados.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "copias.h"
#include "corpo_em_curso.h"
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
    if (bytes.data()) {
      if (plataforma::escreverDuravel(temporario, bytes)) return;
    } else {
      plataforma::Bloco inteiro;
      if (!plataforma::lerFicheiro(caminhoDocs(), inteiro)) return;
      if (plataforma::escreverDuravel(temporario, inteiro.vista())) return;
    }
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

// A slow client's save may overlap the page's own. Each streams its body
// into a temporary file of its own, so none waits for another's last byte:
// the first takes dados.json.tmp, as every save does when they come one at
// a time, and an overlapping one the lowest free dados.json.<n>.tmp. A crash
// leaves at most one stale file per number, which the next save to take
// that number truncates.
class Temporario {
 public:
  Temporario() {
    std::lock_guard<std::mutex> trava(travaVagas());
    auto& vagas = emUso();
    while (numero_ < vagas.size() && vagas[numero_]) ++numero_;
    if (numero_ == vagas.size()) vagas.push_back(false);
    vagas[numero_] = true;
  }
  ~Temporario() {
    std::lock_guard<std::mutex> trava(travaVagas());
    emUso()[numero_] = false;
  }
  Temporario(const Temporario&) = delete;
  Temporario& operator=(const Temporario&) = delete;

  fs::path caminho() const {
    fs::path p = caminhoDocs();
    if (numero_ > 0) {
      p += ".";
      p += std::to_string(numero_);
    }
    p += ".tmp";
    return p;
  }

 private:
  static std::mutex& travaVagas() {
    static std::mutex trava;
    return trava;
  }
  static std::vector<bool>& emUso() {
    static std::vector<bool> vagas;
    return vagas;
  }
  size_t numero_ = 0;
};

}  // namespace

std::mutex& travaDados() {
  static std::mutex trava;
  return trava;
}

bool lerDocs(plataforma::Bloco& bytes) {
  return plataforma::lerFicheiro(caminhoDocs(), bytes);
}

void manterCopiaDoDia(std::string_view data) {
  plataforma::criarPastaPrivada(pastaCopias());
  copiarDoDia(std::string_view(), data);
  podarCopias();
  copiarParaFora(data);
}

std::error_code guardarDocs(std::string_view bytes, std::string_view data) {
  return guardarDocs(bytes, data, [] { return true; });
}

std::error_code guardarDocs(std::string_view bytes, std::string_view data,
                            const std::function<bool()>& confirmar) {
  CorpoEmCurso inteiro(bytes);
  return guardarDocs(inteiro, data, confirmar);
}

std::error_code guardarDocs(CorpoEmCurso& corpo, std::string_view data,
                            const std::function<bool()>& confirmar) {
  Temporario temporario;
  if (auto ec = gravarAtomico(caminhoDocs(), temporario.caminho(), corpo, confirmar)) return ec;
  std::string_view bytes(corpo.dados(), corpo.total());
  plataforma::criarPastaPrivada(pastaCopias());
  copiarDoDia(bytes, data);
  podarCopias();
  return {};
}
