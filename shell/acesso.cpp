#include "acesso.h"

#include <chrono>
#include <map>
#include <mutex>

#include "plataforma.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBytesSegredo = 32;
// Long enough for a browser that starts slowly on a busy machine; the code
// works once only, which is what keeps it safe.
constexpr auto kValidadeCodigo = std::chrono::minutes(10);
// Codes are only made for someone who holds the secret; the bound keeps a
// loop of them from growing memory.
constexpr std::size_t kMaximoCodigos = 64;

std::string& segredoMutavel() {
  static std::string s;
  return s;
}

std::string hexadecimal(std::string_view bytes) {
  static constexpr char kDigitos[] = "0123456789abcdef";
  std::string r;
  r.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    r += kDigitos[c >> 4];
    r += kDigitos[c & 15];
  }
  return r;
}

bool segredoBemFormado(std::string_view s) {
  return s.size() == kBytesSegredo * 2 &&
         s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::string novoSegredo() {
  std::string bytes = plataforma::aleatorio(kBytesSegredo);
  return bytes.size() == kBytesSegredo ? hexadecimal(bytes) : std::string();
}

// Creates the file once; when two starts race, the first name to land wins
// and both go on with that one.
std::string lerOuCriar(const fs::path& ficheiro) {
  std::string lido;
  if (plataforma::lerFicheiro(ficheiro, lido) && segredoBemFormado(lido)) return lido;
  if (ficheiro.empty() || plataforma::criarPastaPrivada(ficheiro.parent_path())) return {};
  std::string novo = novoSegredo();
  if (novo.empty()) return {};
  fs::path temporario = ficheiro;
  temporario += ".tmp";
  if (plataforma::escreverDuravel(temporario, novo)) return {};
  std::error_code ligada = plataforma::ligacaoFisica(temporario, ficheiro);
  if (ligada && plataforma::lerFicheiro(ficheiro, lido) && segredoBemFormado(lido)) {
    std::error_code ignorado;
    fs::remove(temporario, ignorado);
    return lido;
  }
  // A damaged file is replaced: it could let nobody in.
  if (ligada && plataforma::substituir(temporario, ficheiro)) return {};
  std::error_code ignorado;
  fs::remove(temporario, ignorado);
  return novo;
}

struct Codigos {
  std::mutex trinco;
  std::map<std::string, std::chrono::steady_clock::time_point, std::less<>> validade;
};

Codigos& codigos() {
  static Codigos c;
  return c;
}

}  // namespace

fs::path ficheiroSegredo() {
  fs::path pasta = plataforma::pastaPrivadaUtilizador();
  return pasta.empty() ? fs::path() : pasta / "chave-acesso";
}

void carregarSegredo(const fs::path& ficheiro) {
  std::string s = lerOuCriar(ficheiro);
  segredoMutavel() = s.empty() ? novoSegredo() : s;
}

void carregarSegredo() {
  carregarSegredo(ficheiroSegredo());
}

const std::string& segredo() {
  return segredoMutavel();
}

bool iguaisTempoConstante(std::string_view a, std::string_view b) {
  // The length of the secret is no secret; its bytes are.
  if (a.size() != b.size()) return false;
  unsigned char diferenca = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diferenca |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diferenca == 0;
}

std::string_view valorCookie(std::string_view cabecalho, std::string_view nome) {
  while (!cabecalho.empty()) {
    std::size_t fim = cabecalho.find(';');
    std::string_view par = cabecalho.substr(0, fim);
    cabecalho = fim == std::string_view::npos ? std::string_view() : cabecalho.substr(fim + 1);
    while (!par.empty() && (par.front() == ' ' || par.front() == '\t')) par.remove_prefix(1);
    while (!par.empty() && (par.back() == ' ' || par.back() == '\t')) par.remove_suffix(1);
    std::size_t igual = par.find('=');
    if (igual != std::string_view::npos && par.substr(0, igual) == nome)
      return par.substr(igual + 1);
  }
  return {};
}

bool cookieValido(std::string_view cabecalho) {
  const std::string& s = segredo();
  // Never open: a process without a secret lets nobody in.
  return !s.empty() && iguaisTempoConstante(valorCookie(cabecalho, kCookieAcesso), s);
}

std::string novoCodigoEntrada() {
  std::string codigo = novoSegredo();
  if (codigo.empty()) return {};
  auto agora = std::chrono::steady_clock::now();
  Codigos& c = codigos();
  std::lock_guard<std::mutex> trava(c.trinco);
  for (auto i = c.validade.begin(); i != c.validade.end();) {
    i = i->second < agora ? c.validade.erase(i) : std::next(i);
  }
  if (c.validade.size() >= kMaximoCodigos) {
    auto maisAntigo = c.validade.begin();
    for (auto i = c.validade.begin(); i != c.validade.end(); ++i)
      if (i->second < maisAntigo->second) maisAntigo = i;
    c.validade.erase(maisAntigo);
  }
  c.validade.emplace(codigo, agora + kValidadeCodigo);
  return codigo;
}

bool trocarCodigoEntrada(std::string_view codigo) {
  if (!segredoBemFormado(codigo)) return false;
  auto agora = std::chrono::steady_clock::now();
  Codigos& c = codigos();
  std::lock_guard<std::mutex> trava(c.trinco);
  // Each code held against the one given in constant time: the map's own
  // lookup would stop at the first differing byte.
  for (auto i = c.validade.begin(); i != c.validade.end(); ++i) {
    if (iguaisTempoConstante(i->first, codigo)) {
      bool aTempo = agora <= i->second;
      c.validade.erase(i);
      return aTempo;
    }
  }
  return false;
}

std::string cookieSessao() {
  // HttpOnly keeps it from scripts; Strict keeps other sites' pages from
  // sending it along with requests they make the browser send here.
  return std::string(kCookieAcesso) + "=" + segredo() + "; Path=/; HttpOnly; SameSite=Strict";
}
