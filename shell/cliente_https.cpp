#include "cliente_https.h"

#include <cctype>

namespace {

constexpr int kMaxRedireccoes = 10;

class CategoriaHttps : public std::error_category {
 public:
  const char* name() const noexcept override { return "cliente_https"; }
  // Fixed texts only: nothing of the request (least of all the token) ever
  // reaches an error message.
  std::string message(int e) const override {
    switch (static_cast<ErroHttps>(e)) {
      case ErroHttps::urlInvalida:
        return "endereço do servidor inválido";
      case ErroHttps::semLigacao:
        return "sem ligação ao servidor";
      case ErroHttps::certificado:
        return "certificado do servidor não verificado";
      case ErroHttps::tempoEsgotado:
        return "tempo esgotado";
      case ErroHttps::redireccaoInsegura:
        return "redireccionamento de https para http recusado";
      case ErroHttps::redireccoesDemais:
        return "redireccionamentos demais";
      case ErroHttps::cabecalhoInvalido:
        return "cabeçalho inválido";
    }
    return "erro de ligação";
  }
};

std::string minusculas(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

std::string esquema(std::string_view url) {
  auto fim = url.find("://");
  return fim == std::string_view::npos ? std::string() : minusculas(url.substr(0, fim));
}

// scheme://host:port of an absolute address, with the default port filled in,
// so that two spellings of one server compare equal; empty when unparsable
// (and then equal to nothing that carries the token).
std::string origem(std::string_view url) {
  std::string e = esquema(url);
  if (e.empty()) return std::string();
  std::string_view resto = url.substr(e.size() + 3);
  std::string_view autoridade = resto.substr(0, resto.find_first_of("/?#"));
  if (auto arroba = autoridade.rfind('@'); arroba != std::string_view::npos)
    autoridade = autoridade.substr(arroba + 1);
  std::string_view anfitriao = autoridade, porta;
  auto fecho = autoridade.rfind(']');
  auto doisPontos = autoridade.rfind(':');
  if (doisPontos != std::string_view::npos &&
      (fecho == std::string_view::npos || doisPontos > fecho)) {
    anfitriao = autoridade.substr(0, doisPontos);
    porta = autoridade.substr(doisPontos + 1);
  }
  if (anfitriao.empty()) return std::string();
  if (porta.empty()) porta = e == "https" ? "443" : e == "http" ? "80" : "";
  return e + "://" + minusculas(anfitriao) + ":" + std::string(porta);
}

bool valorDeCabecalhoValido(std::string_view v) {
  for (unsigned char c : v)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

bool eRedireccao(int estado) {
  return estado == 301 || estado == 302 || estado == 303 || estado == 307 || estado == 308;
}

}  // namespace

const std::error_category& categoriaHttps() {
  static const CategoriaHttps categoria;
  return categoria;
}

std::error_code make_error_code(ErroHttps e) {
  return std::error_code(static_cast<int>(e), categoriaHttps());
}

std::error_code enviarHttps(const PedidoHttps& pedido, RespostaHttps& resposta,
                            std::chrono::milliseconds prazo) {
  // A token with a line break would let the far end's text add headers of its own.
  if (!valorDeCabecalhoValido(pedido.token)) return ErroHttps::cabecalhoInvalido;
  // Only web addresses: a base address without its scheme is a mistake to
  // report, not a guess to make.
  if (auto e = esquema(pedido.url); e != "http" && e != "https") return ErroHttps::urlInvalida;
  const auto limite = std::chrono::steady_clock::now() + prazo;
  const std::string origemDoToken = origem(pedido.url);
  const std::string autorizacao =
      pedido.token.empty() ? std::string() : "Bearer " + std::string(pedido.token);

  std::string metodo(pedido.metodo), url(pedido.url), corpo(pedido.corpo);
  for (int saltos = 0;; ++saltos) {
    // The token goes only where it was meant to go: a redirect to another
    // server (or port, or scheme) gets the request without it.
    const bool comToken = !autorizacao.empty() && origem(url) == origemDoToken;
    resposta = RespostaHttps();
    if (auto erro = trocarHttps(metodo, url, corpo, comToken ? autorizacao : "", limite, resposta))
      return erro;
    if (!eRedireccao(resposta.estado) || resposta.redireccao.empty()) return {};
    if (saltos == kMaxRedireccoes) return ErroHttps::redireccoesDemais;
    if (esquema(url) == "https" && esquema(resposta.redireccao) != "https")
      return ErroHttps::redireccaoInsegura;
    // As browsers do: 301, 302 and 303 turn a POST into a GET without body;
    // 307 and 308 repeat the request as it was.
    if (resposta.estado <= 303 && metodo != "GET" && metodo != "HEAD") {
      metodo = "GET";
      corpo.clear();
    }
    url = std::move(resposta.redireccao);
  }
}
