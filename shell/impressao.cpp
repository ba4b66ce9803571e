/*
 * Handles the page's receipt requests. imprimir checks the JSON body, decodes the base64 bytes and
 * sends them over one of three connections; any failure becomes a 502 carrying the message.
 * impressoras lists the system's printers as JSON. For network printers, imprimirEmRede drives one
 * io_context through resolve, connect, a paper-status query and the write. Each step is started
 * asynchronously and then run by esperar until it is done or the shared deadline passes. The
 * completion handlers share the locals feito and erro by reference, so each step clears feito
 * before it starts and reads erro only after its wait returns.
 */
#include "impressao.h"

// asio uses std::exchange without including it.
#include <utility>
//
#include <boost/asio.hpp>
#include <charconv>

#include "json.h"
#include "plataforma_impressao.h"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Relogio = std::chrono::steady_clock;

// Receipt printers answer their status at once; one that has not answered by
// then does not know the question, and the receipt goes anyway.
constexpr std::chrono::milliseconds kEsperaEstado{400};
// DLE EOT 4: the roll paper sensor, answered as one byte.
constexpr char kPerguntaPapel[] = {0x10, 0x04, 0x04};
constexpr unsigned char kSemPapel = 0x60;

// Runs the context until `feito` or the deadline; on the deadline the
// pending operation is cancelled and waited out, and false is returned.
template <class Cancelar>
bool esperar(asio::io_context& io, const bool& feito, Relogio::time_point prazo,
             Cancelar cancelar) {
  // restart is needed because an earlier run that ran out of work leaves the context stopped, and
  // run_one_until would then return 0 at once.
  io.restart();
  // run_one_until returns 0 both at the deadline and when no work remains; either ends the loop,
  // and feito tells which.
  while (!feito && io.run_one_until(prazo) > 0) {
  }
  if (feito) return true;
  // A cancelled operation's handler still runs, with operation_aborted. Running the context until
  // it is empty lets that handler finish before the locals it captures by reference go out of
  // scope.
  cancelar();
  io.restart();
  io.run();
  return false;
}

// A missing member and a value that is not a JSON string both yield empty text, so callers handle
// a single case.
std::string membroTexto(std::string_view objeto, std::string_view nome) {
  auto bruto = jsonMembro(objeto, nome);
  if (!bruto) return {};
  auto t = jsonString(*bruto);
  return t ? *t : std::string();
}

}  // namespace

// Each character adds 6 bits to acc, and a byte is emitted whenever 8 or more are held. For "TWE"
// (19, 22, 4), W leaves 12 bits and emits 'M', and E leaves 10 and emits 'a'; the last 2 bits are
// dropped. Unsigned overflow of acc only discards high bits that the mask never reads.
std::optional<std::string> base64Decodificar(std::string_view texto) {
  auto valor = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  while (!texto.empty() && texto.back() == '=') texto.remove_suffix(1);
  // Any number of trailing '=' is stripped first. A remaining length of 4n+1 leaves only 6 bits at
  // the end, too few for a byte.
  if (texto.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(texto.size() * 3 / 4);
  unsigned acc = 0;
  int bits = 0;
  for (char c : texto) {
    int v = valor(c);
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

std::string imprimirEmRede(const std::string& host, unsigned short porta, std::string_view dados,
                           Relogio::time_point prazo) {
  asio::io_context io;
  tcp::socket s(io);
  tcp::resolver resolvedor(io);
  const std::string onde = host + ":" + std::to_string(porta);
  const std::string semResposta =
      "A impressora em " + onde + " não responde: está ligada e na rede?";

  const auto fechar = [&s] {
    boost::system::error_code ignorado;
    s.close(ignorado);
  };
  bool feito = false;
  boost::system::error_code erro;
  tcp::resolver::results_type enderecos;
  // Printers are mostly set by their address: no lookup for those.
  auto ip = asio::ip::make_address(host, erro);
  if (!erro) {
    // create builds a one-entry result from the literal address, so async_connect below takes the
    // same type on both paths.
    enderecos =
        tcp::resolver::results_type::create(tcp::endpoint(ip, porta), host, std::to_string(porta));
  } else {
    resolvedor.async_resolve(
        host, std::to_string(porta),
        [&](const boost::system::error_code& e, tcp::resolver::results_type r) {
          erro = e;
          enderecos = std::move(r);
          feito = true;
        });
    // The lookup shares the whole send's deadline; running out here reports an unreachable
    // printer, not an unknown name.
    if (!esperar(io, feito, prazo, [&] { resolvedor.cancel(); })) return semResposta;
    if (erro) return "O endereço da impressora (" + host + ") não foi encontrado.";
  }

  // feito is shared by every step, so it must be cleared before each new operation or the next
  // wait would return at once.
  feito = false;
  asio::async_connect(s, enderecos, [&](const boost::system::error_code& e, const tcp::endpoint&) {
    erro = e;
    feito = true;
  });
  // On timeout fechar closes the socket, which aborts the pending connect.
  if (!esperar(io, feito, prazo, fechar)) return semResposta;
  if (erro == asio::error::connection_refused) {
    return "A impressora em " + onde + " recusou a ligação: está ligada? A porta é a certa?";
  }
  if (erro) return semResposta;

  // The paper question: answered or not, within a short wait.
  feito = false;
  asio::async_write(s, asio::buffer(kPerguntaPapel, sizeof kPerguntaPapel),
                    [&](const boost::system::error_code& e, std::size_t) {
                      erro = e;
                      feito = true;
                    });
  if (!esperar(io, feito, prazo, fechar)) return semResposta;
  if (erro) return semResposta;
  unsigned char estado = 0;
  feito = false;
  std::size_t lidos = 0;
  s.async_read_some(asio::buffer(&estado, 1),
                    [&](const boost::system::error_code& e, std::size_t n) {
                      erro = e;
                      lidos = n;
                      feito = true;
                    });
  io.restart();
  // The status read waits at most 400 ms and never past the overall deadline; with 250 ms left,
  // the read gets only 250 ms.
  const auto limiteEstado = std::min(prazo, Relogio::now() + kEsperaEstado);
  while (!feito && io.run_one_until(limiteEstado) > 0) {
  }
  if (!feito) {
    // No answer: cancel the read and carry on with the same connection.
    s.cancel(erro);
    // The cancelled read's handler must run before the write reuses feito and erro, so the context
    // is run until empty.
    io.restart();
    io.run();
  } else if (lidos == 1 && (estado & 0x93) == 0x12 && (estado & kSemPapel)) {
    // Bits 1 and 4 set, 0 and 7 clear: the form of a status byte, not noise.
    return "A impressora está sem papel.";
  } else if (erro && erro != asio::error::operation_aborted) {
    // A read that completed with an error, such as the connection closing, ends the send. A reply
    // whose byte does not say "no paper" falls through to the write.
    return semResposta;
  }

  feito = false;
  asio::async_write(s, asio::buffer(dados.data(), dados.size()),
                    [&](const boost::system::error_code& e, std::size_t) {
                      erro = e;
                      feito = true;
                    });
  if (!esperar(io, feito, prazo, fechar))
    return "A impressora em " + onde + " não recebeu o talão a tempo.";
  if (erro) return "A ligação à impressora caiu a meio do talão.";
  // Errors from shutdown and close are ignored: once every byte was written, the send counts as
  // done.
  s.shutdown(tcp::socket::shutdown_send, erro);
  s.close(erro);
  return {};
}

Resposta imprimir(std::string_view corpo) {
  if (!jsonValido(corpo)) return jsonErr(400, "pedido inválido");
  const std::string ligacao = membroTexto(corpo, "ligacao");
  const std::string destino = membroTexto(corpo, "destino");
  auto dados = base64Decodificar(membroTexto(corpo, "dados"));
  // Bad base64 and empty data give the same answer. They are checked before the destination, so a
  // request with both faults reports the missing content.
  if (!dados || dados->empty()) return jsonErr(400, "Nada para imprimir.");
  if (destino.empty()) return jsonErr(400, "Escolha a impressora nas definições.");
  // One deadline for the whole send is passed down, so every step shares the kLimiteImpressao
  // budget.
  const auto prazo = Relogio::now() + kLimiteImpressao;
  std::string falha;
  if (ligacao == "rede") {
    // The port may be a JSON number or a quoted string, so 9100 and "9100" both parse. An absent
    // or empty value keeps 9100. "91a", 0 or 70000 are rejected.
    unsigned porta = 9100;
    if (auto p = jsonMembro(corpo, "porta")) {
      std::string_view t = *p;
      if (t.size() >= 2 && t.front() == '"') t = t.substr(1, t.size() - 2);
      if (!t.empty()) {
        auto [fim, ec] = std::from_chars(t.data(), t.data() + t.size(), porta);
        if (ec != std::errc() || fim != t.data() + t.size() || porta == 0 || porta > 65535) {
          return jsonErr(400, "Porta da impressora inválida.");
        }
      }
    }
    falha = imprimirEmRede(destino, static_cast<unsigned short>(porta), *dados, prazo);
  } else if (ligacao == "fila") {
    falha = plataforma::imprimirNaFila(destino, *dados, prazo);
  } else if (ligacao == "dispositivo") {
    falha = plataforma::escreverNoDispositivo(destino, *dados, prazo);
  } else {
    return jsonErr(400, "Ligação da impressora desconhecida.");
  }
  // A printer-side failure is a 502 because the request itself was valid.
  if (!falha.empty()) return jsonErr(502, falha);
  return respostaOk();
}

// Names go through jsonTexto for escaping. The answer is marked not to be cached, so each request
// reads the system's list afresh.
Resposta impressoras() {
  std::string corpo =
      "{\"sistema\":" + jsonTexto(plataforma::sistemaDeImpressao()) + ",\"impressoras\":[";
  bool primeira = true;
  for (const auto& n : plataforma::impressorasDoSistema()) {
    if (!primeira) corpo += ',';
    primeira = false;
    corpo += jsonTexto(n);
  }
  corpo += "]}\n";
  Resposta r;
  r.tipo = "application/json";
  r.corpo = std::move(corpo);
  r.semCache = true;
  return r;
}
