// The request path in process: whatever reaches the server after parsing
// (method, path, Host, Origin, peer, body) goes through the guard and the
// routes, saves and links included. Beside the sanitizers' findings, the
// answers must keep their forms and a save must store exactly what it took.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base_temporaria.h"
#include "dados.h"
#include "json.h"
#include "plataforma.h"
#include "rotas.h"

namespace {

const char* const kCaminhos[] = {
    "/",           "/index.html",     "/local/guardar", "/local/ligar",
    "/local/sync", "/local/desligar", "/local/ping",    "/local/chaves",
    "/local/ler",  "/local/alterar",  "/local/escritor"};
constexpr unsigned kNumCaminhos = sizeof kCaminhos / sizeof kCaminhos[0];
const char* const kMetodos[] = {"POST", "GET", "PUT", "post"};
const char* const kHosts[] = {"127.0.0.1:47231", "localhost:47231", "LOCALHOST:47231"};
const char* const kOrigens[] = {"", "http://127.0.0.1:47231"};

// Cuts the next line off `resto`.
std::string linha(std::string_view& resto) {
  size_t fim = resto.find('\n');
  std::string l(resto.substr(0, fim));
  resto.remove_prefix(fim == std::string_view::npos ? resto.size() : fim + 1);
  return l;
}

void verificar(bool condicao) {
  if (!condicao) abort();
}

// The JSON error form: one object and a line break, no raw "<" for a page to meet.
void verificarErroJson(const Resposta& r) {
  verificar(!r.corpo.empty() && r.corpo.back() == '\n');
  verificar(jsonValido(std::string_view(r.corpo).substr(0, r.corpo.size() - 1)));
  verificar(r.corpo.find('<') == std::string::npos);
}

// A large answer may come in pieces instead of one body.
std::string corpoInteiro(Resposta& r) {
  return corpoDe(r);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  baseTemporaria();
  return 0;
}

// Input: a byte choosing path, method, Host and Origin from the real ones
// (so most runs pass the guard), a byte choosing the path among more, then
// lines that override them when the choice says so, then the body.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
  if (tamanho < 2) return 0;
  uint8_t escolha = dados[0];
  std::string_view resto(reinterpret_cast<const char*>(dados) + 2, tamanho - 2);
  Pedido p;
  std::string caminho = kCaminhos[dados[1] % kNumCaminhos];
  std::string metodo = kMetodos[(escolha >> 3) % 4];
  std::string host = kHosts[(escolha >> 5) % 3];
  std::string origem = kOrigens[(escolha >> 7) & 1];
  std::string cliente = "127.0.0.1:50000";
  if ((escolha & 7) == 7) {  // everything from the input
    caminho = linha(resto);
    metodo = linha(resto);
    host = linha(resto);
    origem = linha(resto);
    cliente = linha(resto);
  }
  std::string corpo(resto);
  p.metodo = metodo;
  p.caminho = caminho;
  p.host = host;
  p.origem = origem;
  p.cliente = cliente;
  p.corpo = std::string_view(corpo.data(), corpo.size());

  std::vector<Resposta> respostas;
  atender(p, [&](Resposta r) { respostas.push_back(std::move(r)); });
  verificar(respostas.size() == 1);
  Resposta& r = respostas[0];
  verificar(r.estado >= 200 && r.estado < 600);
  if (!cliente.starts_with("127.0.0.1:")) verificar(r.estado == 403);
  if (r.tipo == "application/json" && r.estado >= 400) verificarErroJson(r);

  if (caminho == "/local/guardar" && r.estado == 200) {
    std::string gravado;
    verificar(plataforma::lerFicheiro(definicoes().dados / "dados.json", gravado));
    verificar(gravado == corpo);
    verificar(jsonValido(gravado));
  }
  // Whatever was saved or changed, the current state reads back as JSON,
  // its length as announced.
  if ((caminho == "/local/alterar" || caminho == "/local/guardar" || caminho == "/local/ler") &&
      r.estado == 200) {
    Pedido todas = p;
    todas.caminho = "/local/ler";
    todas.metodo = "POST";
    todas.corpo = "{\"todas\":true}";
    std::vector<Resposta> lidas;
    atender(todas, [&](Resposta x) { lidas.push_back(std::move(x)); });
    verificar(lidas.size() == 1 && lidas[0].estado == 200);
    std::uint64_t anunciado = lidas[0].tamanhoFonte;
    std::string lido = corpoDe(lidas[0]);
    verificar(lido.size() == anunciado);
    verificar(jsonValido(lido));
  }
  if (caminho == "/local/ler" && r.estado == 200) {
    std::uint64_t anunciado = r.tamanhoFonte;
    verificar(corpoInteiro(r).size() == anunciado);
  }
  if ((caminho == "/" || caminho == "/index.html") && r.estado == 200) {
    // The injected script ends where assembly ended it, whatever was saved.
    std::string pagina = corpoInteiro(r);
    size_t inicio = pagina.find("<head><script>");
    verificar(inicio != std::string::npos);
    size_t fim = pagina.find("</script>", inicio);
    verificar(fim != std::string::npos && pagina.compare(fim - 2, 2, "};") == 0);
    verificar(pagina.find('<', inicio + 14) == fim);
  }
  return 0;
}
