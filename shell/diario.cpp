/*
 * Frames, writes and replays the journal's records. registoDiario frames a body with its length, a
 * checksum over seq and body, and the seq; lerDiario replays a file until the first record that is
 * short or fails its checksum. Diario keeps one generation open for appends, tracking in bom_ the
 * length known to be sound, so that a failed append can be cut back to it.
 */
#include "diario.h"

#include <algorithm>
#include <cstring>

#include "crc32c.h"

namespace fs = std::filesystem;

namespace {

// Appends the low `bytes` bytes of v, least significant first.
void poe(std::string& s, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
}

std::uint64_t tira(const char* p, int bytes) {
  std::uint64_t v = 0;
  // Reads little-endian, from the last byte down: p = {0x01, 0x00} with bytes 2 gives 1.
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

}  // namespace

fs::path caminhoDiario(const fs::path& pasta, std::uint64_t geracao) {
  return pasta / ("diario-" + std::to_string(geracao) + ".log");
}

std::vector<std::uint64_t> geracoesDiario(const fs::path& pasta) {
  std::vector<std::uint64_t> g;
  std::error_code ec;
  for (fs::directory_iterator it(pasta, ec), fim; !ec && it != fim; it.increment(ec)) {
    std::string nome = plataforma::texto(it->path().filename());
    if (!nome.starts_with("diario-") || !nome.ends_with(".log")) continue;
    // Strips "diario-" (7 chars) and ".log" (4); at most 18 digits keeps stoull from overflowing,
    // and names such as diario-.log or diario-x.log are skipped.
    std::string n = nome.substr(7, nome.size() - 11);
    if (n.empty() || n.size() > 18 || n.find_first_not_of("0123456789") != std::string::npos)
      continue;
    g.push_back(std::stoull(n));
  }
  std::sort(g.begin(), g.end());
  return g;
}

std::string registoDiario(std::uint64_t seq, std::string_view corpo) {
  std::string r;
  r.reserve(kCabecalhoRegisto + corpo.size());
  poe(r, corpo.size(), 4);
  std::string s;
  poe(s, seq, 8);
  // The checksum covers the seq, then the body, chained as one run; the length sits outside it and
  // is bounded on read by the file size instead.
  std::uint32_t crc = crc32c(crc32c(0, s), corpo);
  poe(r, crc, 4);
  r += s;
  r += corpo;
  return r;
}

std::uint64_t lerDiario(const fs::path& ficheiro,
                        const std::function<void(std::uint64_t, std::string_view)>& registo) {
  plataforma::LeituraAleatoria f;
  if (f.abrir(ficheiro)) return 0;
  std::uint64_t pos = 0;
  std::string corpo;
  char cab[kCabecalhoRegisto];
  while (f.tamanho() - pos >= kCabecalhoRegisto) {
    if (!f.ler(pos, cab, sizeof cab)) break;
    std::uint64_t n = tira(cab, 4);
    // A length running past the end of the file marks a torn record, and replay stops there.
    if (n > f.tamanho() - pos - kCabecalhoRegisto) break;
    corpo.resize(n);
    if (n > 0 && !f.ler(pos + kCabecalhoRegisto, corpo.data(), n)) break;
    std::uint32_t crc = crc32c(crc32c(0, std::string_view(cab + 8, 8)), corpo);
    if (crc != tira(cab + 4, 4)) break;
    registo(tira(cab + 8, 8), corpo);
    pos += kCabecalhoRegisto + n;
  }
  return pos;
}

std::error_code Diario::abrir(const fs::path& pasta, std::uint64_t geracao, std::uint64_t sao) {
  geracao_ = geracao;
  if (auto ec = f_.abrir(caminhoDiario(pasta, geracao))) return ec;
  // A sao above the file's size is clamped; with sao 100 on a 120-byte file, the 20-byte tail is
  // cut.
  bom_ = std::min(sao, f_.tamanho());
  estragado_ = f_.tamanho() != bom_;
  if (estragado_) {
    if (auto ec = f_.cortar(bom_)) return ec;
    estragado_ = false;
  }
  return {};
}

std::error_code Diario::acrescentar(std::uint64_t seq, std::string_view corpo) {
  if (!f_.aberto()) return std::make_error_code(std::errc::bad_file_descriptor);
  if (estragado_) {
    if (auto ec = f_.cortar(bom_)) return ec;
    estragado_ = false;
  }
  std::error_code ec = f_.escrever(registoDiario(seq, corpo));
  if (!ec) ec = f_.sincronizar();
  if (!ec) {
    bom_ = f_.tamanho();
    return {};
  }
  // Whatever reached the file of this record must go, or the next one
  // would be read as its continuation and lost with it.
  if (f_.cortar(bom_)) estragado_ = true;
  return ec;
}
