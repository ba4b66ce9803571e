#include "servidor.h"

#include <algorithm>
#include <utility>
// Before Asio: its coroutine support in this Boost uses std::exchange unincluded.
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdint>
#include <future>
#include <limits>
#include <optional>
#include <thread>

#include "definicoes.h"
#include "plataforma.h"
#include "rotas.h"
#include "validacao_json.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

struct Ouvinte {
  asio::io_context io;
  tcp::acceptor aceitador{io};
};

namespace {

constexpr auto kTempoCabecalho = std::chrono::seconds(10);
constexpr std::uint32_t kLimiteCabecalho = 1 << 20;
// Bounds any single line (request line, header, chunk header) a client can send.
constexpr std::size_t kLimiteBuffer = kLimiteCabecalho + 64 * 1024;

// A request body read up to its route's limit; the rest is left unread.
// It keeps kFolgaJson spare bytes after its end so the fast JSON validator
// can check a 200 MiB save without copying it.
struct CorpoCortado {
  struct value_type {
    std::string bytes;
    std::size_t limite = 0;
    bool cortado = false;
  };

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type& v) : v_(v) {}

    void init(const boost::optional<std::uint64_t>& tamanho, beast::error_code& ec) {
      ec = {};
      std::uint64_t esperado = tamanho ? std::min<std::uint64_t>(*tamanho, v_.limite) : 0;
      v_.bytes.reserve(static_cast<std::size_t>(esperado) + kFolgaJson);
    }

    template <class Buffers>
    std::size_t put(const Buffers& buffers, beast::error_code& ec) {
      ec = {};
      std::size_t usados = 0;
      for (auto b : beast::buffers_range_ref(buffers)) {
        std::size_t cabe = std::min(b.size(), v_.limite - v_.bytes.size());
        v_.bytes.append(static_cast<const char*>(b.data()), cabe);
        usados += cabe;
        if (cabe < b.size()) {
          v_.cortado = true;
          ec = http::error::body_limit;
          break;
        }
      }
      return usados;
    }

    void finish(beast::error_code& ec) { ec = {}; }

   private:
    value_type& v_;
  };
};

using Parser = http::request_parser<CorpoCortado>;

class Sessao : public std::enable_shared_from_this<Sessao> {
 public:
  explicit Sessao(tcp::socket s) : fluxo_(std::move(s)) {
    boost::system::error_code ec;
    auto ponto = fluxo_.socket().remote_endpoint(ec);
    if (!ec) cliente_ = ponto.address().to_string() + ":" + std::to_string(ponto.port());
  }

  void ler() {
    parser_.emplace();
    parser_->header_limit(kLimiteCabecalho);
    // The body's own reader enforces each route's limit, chunked or not.
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    fluxo_.expires_after(kTempoCabecalho);
    http::async_read_header(
        fluxo_, buffer_, *parser_,
        [eu = shared_from_this()](beast::error_code ec, std::size_t) { eu->cabecalhoLido(ec); });
  }

 private:
  void cabecalhoLido(beast::error_code ec) {
    if (ec) return falhou(ec);
    // Only the header block is timed; a large save may take as long as it needs.
    fluxo_.expires_never();
    auto& pedido = parser_->get();
    pedido.body().limite = limiteCorpo(caminho());
    if (beast::iequals(pedido[http::field::expect], "100-continue")) {
      static const std::string kContinuar = "HTTP/1.1 100 Continue\r\n\r\n";
      return asio::async_write(fluxo_, asio::buffer(kContinuar),
                               [eu = shared_from_this()](beast::error_code ec, std::size_t) {
                                 if (ec) return eu->fechar();
                                 eu->lerCorpo();
                               });
    }
    lerCorpo();
  }

  void lerCorpo() {
    http::async_read(
        fluxo_, buffer_, *parser_,
        [eu = shared_from_this()](beast::error_code ec, std::size_t) { eu->corpoLido(ec); });
  }

  void corpoLido(beast::error_code ec) {
    auto& corpo = parser_->get().body();
    bool cortado = ec == http::error::body_limit && corpo.cortado;
    if (ec && !cortado) return falhou(ec);
    if (corpo.bytes.capacity() < corpo.bytes.size() + kFolgaJson) {
      corpo.bytes.reserve(corpo.bytes.size() + kFolgaJson);
    }
    // Saves and relays take their time; other requests must not wait for them.
    std::thread([eu = shared_from_this(), cortado] { eu->tratar(cortado); }).detach();
  }

  void tratar(bool cortado) {
    auto& r = parser_->get();
    Pedido p;
    p.metodo = std::string(r.method_string());
    p.caminho = caminho();
    p.host = std::string(r[http::field::host]);
    p.origem = std::string(r[http::field::origin]);
    p.cliente = cliente_;
    p.corpo = r.body().bytes;
    // The unread rest of a cut body would be taken for the next request.
    bool manter = r.keep_alive() && !cortado;
    bool escrito = false;
    atender(p, [&](Resposta resposta) { escrito = enviar(std::move(resposta), manter); });
    parser_.reset();
    if (escrito && manter) {
      asio::post(fluxo_.get_executor(), [eu = shared_from_this()] { eu->ler(); });
    } else {
      asio::post(fluxo_.get_executor(), [eu = shared_from_this()] { eu->fechar(); });
    }
  }

  // Blocks the request's task until the answer is written.
  bool enviar(Resposta r, bool manter) {
    auto res = std::make_shared<http::response<http::string_body>>(
        static_cast<http::status>(r.estado), parser_->get().version());
    if (!r.tipo.empty()) res->set(http::field::content_type, r.tipo);
    if (r.semCache) res->set(http::field::cache_control, "no-store");
    res->body() = std::move(r.corpo);
    res->prepare_payload();
    res->keep_alive(manter);
    auto feito = std::make_shared<std::promise<bool>>();
    auto futuro = feito->get_future();
    asio::post(fluxo_.get_executor(), [this, res, feito] {
      http::async_write(fluxo_, *res,
                        [res, feito](beast::error_code ec, std::size_t) { feito->set_value(!ec); });
    });
    return futuro.get();
  }

  void falhou(beast::error_code ec) {
    if (ec == http::error::header_limit)
      return recusar(http::status::request_header_fields_too_large);
    if (ec.category() == beast::error_code(http::error::bad_target).category() &&
        ec != http::error::end_of_stream && ec != http::error::partial_message) {
      return recusar(http::status::bad_request);
    }
    fechar();  // closed, timed out or cut off: nobody to answer
  }

  void recusar(http::status estado) {
    auto res = std::make_shared<http::response<http::string_body>>(estado, 11);
    res->set(http::field::content_type, "text/plain; charset=utf-8");
    res->set(http::field::connection, "close");
    res->body() = std::to_string(static_cast<int>(estado)) + " " +
                  std::string(http::obsolete_reason(estado)) + "\n";
    res->prepare_payload();
    http::async_write(fluxo_, *res, [eu = shared_from_this(), res](beast::error_code, std::size_t) {
      eu->fechar();
    });
  }

  void fechar() {
    boost::system::error_code ec;
    fluxo_.socket().shutdown(tcp::socket::shutdown_send, ec);
    fluxo_.close();
  }

  std::string caminho() const {
    auto alvo = parser_->get().target();
    return std::string(alvo.substr(0, alvo.find('?')));
  }

  beast::tcp_stream fluxo_;
  beast::flat_buffer buffer_{kLimiteBuffer};
  std::optional<Parser> parser_;
  std::string cliente_;
};

void aceitar(Ouvinte& o) {
  o.aceitador.async_accept(asio::make_strand(o.io), [&o](beast::error_code ec, tcp::socket s) {
    if (!ec) {
      std::make_shared<Sessao>(std::move(s))->ler();
      return aceitar(o);
    }
    // Out of descriptors, as a rule: wait a moment instead of spinning.
    auto espera = std::make_shared<asio::steady_timer>(o.io, std::chrono::milliseconds(50));
    espera->async_wait([&o, espera](beast::error_code) { aceitar(o); });
  });
}

}  // namespace

std::shared_ptr<Ouvinte> abrirOuvinte() {
  auto o = std::make_shared<Ouvinte>();
  tcp::endpoint ponto(asio::ip::make_address_v4("127.0.0.1"), kPorta);
  boost::system::error_code ec;
  o->aceitador.open(ponto.protocol(), ec);
  if (ec) return nullptr;
  if (plataforma::kPortaReutilizavel)
    o->aceitador.set_option(tcp::acceptor::reuse_address(true), ec);
  o->aceitador.bind(ponto, ec);
  if (ec) return nullptr;
  o->aceitador.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return nullptr;
  return o;
}

void servir(std::shared_ptr<Ouvinte> o) {
  aceitar(*o);
  std::thread ajudante([o] { o->io.run(); });
  o->io.run();
  ajudante.join();
}
