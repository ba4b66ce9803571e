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
#include <string>
#include <thread>
#include <vector>

#include "corpo_em_curso.h"
#include "definicoes.h"
#include "guarda.h"
#include "plataforma.h"
#include "plataforma_memoria.h"
#include "rotas.h"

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
struct CorpoCortado {
  struct value_type {
    plataforma::Bloco bytes;
    std::size_t limite = 0;
    bool cortado = false;
  };

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type& v) : v_(v) {}

    void init(const boost::optional<std::uint64_t>& tamanho, beast::error_code& ec) {
      ec = {};
      // Sized once from the announced length: a 200 MiB save is never
      // copied into ever larger buffers.
      std::uint64_t esperado = tamanho ? std::min<std::uint64_t>(*tamanho, v_.limite) : 0;
      if (esperado > 0 && !v_.bytes.reservar(static_cast<std::size_t>(esperado))) {
        ec = http::error::buffer_overflow;
      }
    }

    template <class Buffers>
    std::size_t put(const Buffers& buffers, beast::error_code& ec) {
      ec = {};
      std::size_t usados = 0;
      for (auto b : beast::buffers_range_ref(buffers)) {
        std::size_t cabe = std::min(b.size(), v_.limite - v_.bytes.tamanho());
        if (!v_.bytes.acrescentar(std::string_view(static_cast<const char*>(b.data()), cabe))) {
          ec = http::error::buffer_overflow;
          break;
        }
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

// The most a body taken piece by piece holds in memory at once.
constexpr std::size_t kPedacoCorpo = 1 << 20;

// What a refused request may send before its refusal is answered.
constexpr std::size_t kLimiteRecusado = 64 * 1024;
// A body from this size on is followed by handing the allocator's free
// memory back to the system.
constexpr std::size_t kCorpoGrande = 1 << 20;

// Asio's own condition hands the socket 64 KiB per call; the kernel takes
// as much as its buffer holds.
std::size_t tudoDeUmaVez(const beast::error_code& ec, std::size_t) {
  return ec ? 0 : std::numeric_limits<std::size_t>::max();
}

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
    // The guard needs only the header block, and decides once: a caller it
    // turns away is answered with this refusal whatever it sends, and gets
    // no room for a body, which would otherwise be reserved from the
    // announced length first (hundreds of MiB on some routes).
    recusa_ = proteger(pedidoDoCabecalho());
    if (recusa_)
      pedido.body().limite = std::min<std::size_t>(pedido.body().limite, kLimiteRecusado);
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
    auto comprimento = parser_->content_length();
    if (!recusa_ && recebeAosPedacos(caminho())) {
      // Its route writes each piece away as it comes, so it must know how
      // much is coming; no length and no chunks is an empty body.
      if (parser_->chunked()) return recusar(http::status::length_required);
      aReceber_ = comprimento.value_or(0);
      if (aReceber_ > parser_->get().body().limite) return recusar(http::status::payload_too_large);
      aosPedacos_ = true;
      return despachar(false);
    }
    if (!parser_->chunked() && comprimento && *comprimento > 0) return lerCorpoDireto(*comprimento);
    http::async_read(
        fluxo_, buffer_, *parser_,
        [eu = shared_from_this()](beast::error_code ec, std::size_t) { eu->corpoLido(ec); });
  }

  // A body of known length goes from the socket straight into its buffer, in
  // reads as large as the socket offers: through the parser it would arrive
  // 64 KiB at a time and be copied once more.
  void lerCorpoDireto(std::uint64_t comprimento) {
    auto& corpo = parser_->get().body();
    std::size_t ler = static_cast<std::size_t>(std::min<std::uint64_t>(comprimento, corpo.limite));
    corpo.cortado = comprimento > corpo.limite;
    if (!corpo.bytes.reservar(ler)) return falhou(http::error::buffer_overflow);
    // What came in with the header block is the body's start.
    auto ja = buffer_.data();
    std::size_t n = std::min(ja.size(), ler);
    corpo.bytes.acrescentar(std::string_view(static_cast<const char*>(ja.data()), n));
    buffer_.consume(n);
    corpo.bytes.redimensionar(ler);
    if (recebeEmCurso(caminho())) {
      // A save is written and checked while its body arrives.
      auto emCurso = std::make_shared<CorpoEmCurso>(corpo.bytes.dados(), ler);
      emCurso->chegaram(n);
      emCurso_ = emCurso;
      despachar(corpo.cortado);
      return lerMais(std::move(emCurso), n);
    }
    asio::async_read(fluxo_, asio::buffer(corpo.bytes.dados() + n, ler - n), tudoDeUmaVez,
                     [eu = shared_from_this()](beast::error_code ec, std::size_t) {
                       if (ec) return eu->falhou(ec);
                       eu->despachar(eu->parser_->get().body().cortado);
                     });
  }

  // Touches only the body's bytes: the request's task reads the rest of the
  // request meanwhile. That task answers, or closes when the body fails.
  void lerMais(std::shared_ptr<CorpoEmCurso> corpo, std::size_t recebidos) {
    if (recebidos == corpo->total()) return corpo->acabou(true);
    char* destino = const_cast<char*>(corpo->dados()) + recebidos;
    fluxo_.async_read_some(
        asio::buffer(destino, corpo->total() - recebidos),
        [eu = shared_from_this(), corpo, recebidos](beast::error_code ec, std::size_t n) {
          if (ec) return corpo->acabou(false);
          corpo->chegaram(recebidos + n);
          eu->lerMais(corpo, recebidos + n);
        });
  }

  void corpoLido(beast::error_code ec) {
    auto& corpo = parser_->get().body();
    bool cortado = ec == http::error::body_limit && corpo.cortado;
    if (ec && !cortado) return falhou(ec);
    despachar(cortado);
  }

  // The request as far as its header block tells it.
  Pedido pedidoDoCabecalho() {
    auto& r = parser_->get();
    Pedido p;
    p.metodo = std::string(r.method_string());
    if (p.metodo == "HEAD") p.metodo = "GET";
    p.caminho = caminho();
    auto alvo = r.target();
    if (auto q = alvo.find('?'); q != beast::string_view::npos)
      p.consulta = std::string(alvo.substr(q + 1));
    p.host = std::string(r[http::field::host]);
    p.origem = std::string(r[http::field::origin]);
    p.cookie = std::string(r[http::field::cookie]);
    p.cliente = cliente_;
    return p;
  }

  void despachar(bool cortado) {
    // Saves and relays take their time; other requests must not wait for them.
    std::thread([eu = shared_from_this(), cortado] { eu->tratar(cortado); }).detach();
  }

  void tratar(bool cortado) {
    auto& r = parser_->get();
    // HEAD is GET without the body: whatever answers GET answers HEAD too.
    const bool cabeca = r.method_string() == "HEAD";
    Pedido p = pedidoDoCabecalho();
    p.corpo = r.body().bytes.vista();
    auto emCurso = std::move(emCurso_);
    p.emCurso = emCurso.get();
    if (aosPedacos_) {
      p.tamanhoCorpo = aReceber_;
      p.pedacos = [this] { return proximoPedaco(); };
    }
    // The unread rest of a cut body would be taken for the next request.
    bool manter = r.keep_alive() && !cortado;
    bool escrito = false;
    auto responder = [&](Resposta resposta) {
      // Only after the whole body: its rest would be taken for the next
      // request. A body cut off by the client leaves nobody to answer.
      if (emCurso && !emCurso->esperarFim()) return;
      // A route may answer before it took every piece (a refusal): the rest
      // is read and dropped, since a client still sending would otherwise
      // lose the answer to the connection's reset.
      if (aosPedacos_ && !descartarResto()) return;
      escrito = enviar(std::move(resposta), manter, cabeca);
    };
    if (recusa_) {
      responder(std::move(*recusa_));
    } else {
      encaminhar(p, responder);
    }
    recusa_.reset();
    // The body itself is mapped memory, gone with the parser; the work it
    // brought (a whole map checked and indexed) leaves megabytes free in the
    // allocator, which keeps them unless asked. A sale's small body does not
    // pay for this.
    const bool grande = r.body().bytes.tamanho() >= kCorpoGrande || aReceber_ >= kCorpoGrande;
    aosPedacos_ = false;
    // The reads into the body's buffer are over before the buffer goes.
    if (emCurso) emCurso->esperarFim();
    parser_.reset();
    if (grande) plataforma::devolverMemoriaLivre();
    if (escrito && manter) {
      asio::post(fluxo_.get_executor(), [eu = shared_from_this()] { eu->ler(); });
    } else {
      asio::post(fluxo_.get_executor(), [eu = shared_from_this()] { eu->fechar(); });
    }
  }

  // The next piece of a body taken piece by piece, on the request's task:
  // first what came in with the header block, then each read as large as
  // the socket offers, up to a piece. Empty at the end or on failure.
  std::string_view proximoPedaco() {
    if (aReceber_ == 0) return {};
    auto ja = buffer_.data();
    if (ja.size() > 0) {
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(ja.size(), aReceber_));
      pedaco_.assign(static_cast<const char*>(ja.data()), n);
      buffer_.consume(n);
      aReceber_ -= n;
      return pedaco_;
    }
    pedaco_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kPedacoCorpo, aReceber_)));
    auto feito = std::make_shared<std::promise<std::size_t>>();
    auto futuro = feito->get_future();
    asio::post(fluxo_.get_executor(), [this, feito] {
      fluxo_.async_read_some(
          asio::buffer(pedaco_.data(), pedaco_.size()),
          [feito](beast::error_code ec, std::size_t n) { feito->set_value(ec ? 0 : n); });
    });
    std::size_t n = futuro.get();
    if (n == 0) {
      // The client is gone: no more pieces, and no answer to send.
      aReceber_ = 0;
      corpoFalhou_ = true;
      return {};
    }
    aReceber_ -= n;
    return std::string_view(pedaco_.data(), n);
  }

  // Reads what the route left of its body; false when the client went away.
  bool descartarResto() {
    while (aReceber_ > 0)
      if (proximoPedaco().empty()) break;
    bool ok = !corpoFalhou_;
    corpoFalhou_ = false;
    pedaco_ = std::string();
    return ok;
  }

  // Blocks the request's task until the answer is written. `soCabecalho`
  // for HEAD: a body after the headers would be read as the next answer.
  bool enviar(Resposta r, bool manter, bool soCabecalho = false) {
    if (r.fonte && !soCabecalho) return enviarFonte(std::move(r), manter);
    if (!r.partes.empty() || soCabecalho) return enviarPartes(std::move(r), manter, soCabecalho);
    auto res = std::make_shared<http::response<http::string_body>>(
        static_cast<http::status>(r.estado), parser_->get().version());
    cabecalho(*res, r);
    res->body() = std::move(r.corpo);
    res->prepare_payload();
    res->keep_alive(manter);
    return esperar([this, res](auto feito) {
      http::async_write(fluxo_, *res,
                        [res, feito](beast::error_code ec, std::size_t) { feito->set_value(!ec); });
    });
  }

  // The header, then every piece straight from where it lies, in one gather.
  bool enviarPartes(Resposta r, bool manter, bool soCabecalho) {
    struct Envio {
      http::response<http::empty_body> res;
      http::response_serializer<http::empty_body> sr{res};
      std::vector<asio::const_buffer> partes;
      Resposta r;
    };
    auto e = std::make_shared<Envio>();
    // Moved in first: the pieces of a short body point into the text itself.
    e->r = std::move(r);
    Resposta& rr = e->r;
    e->res.result(static_cast<http::status>(rr.estado));
    e->res.version(parser_->get().version());
    cabecalho(e->res, rr);
    if (rr.partes.empty()) rr.partes.push_back(rr.corpo);
    std::uint64_t total = 0;
    for (auto p : rr.partes) {
      if (!soCabecalho) e->partes.emplace_back(p.data(), p.size());
      total += p.size();
    }
    e->res.content_length(total);
    e->res.keep_alive(manter);
    return esperar([this, e](auto feito) {
      http::async_write_header(fluxo_, e->sr, [this, e, feito](beast::error_code ec, std::size_t) {
        if (ec) return feito->set_value(false);
        asio::async_write(fluxo_, e->partes, tudoDeUmaVez,
                          [e, feito](beast::error_code ec, std::size_t) { feito->set_value(!ec); });
      });
    });
  }

  // The header, then each piece as the source gives it, one write at a
  // time: the body can be hundreds of MiB read from the disk.
  bool enviarFonte(Resposta r, bool manter) {
    struct Envio {
      http::response<http::empty_body> res;
      http::response_serializer<http::empty_body> sr{res};
    };
    auto e = std::make_shared<Envio>();
    e->res.result(static_cast<http::status>(r.estado));
    e->res.version(parser_->get().version());
    cabecalho(e->res, r);
    e->res.content_length(r.tamanhoFonte);
    e->res.keep_alive(manter);
    bool ok = esperar([this, e](auto feito) {
      http::async_write_header(
          fluxo_, e->sr, [e, feito](beast::error_code ec, std::size_t) { feito->set_value(!ec); });
    });
    std::uint64_t enviados = 0;
    for (auto p = r.fonte(); ok && !p.empty(); p = r.fonte()) {
      enviados += p.size();
      ok = esperar([this, p](auto feito) {
        asio::async_write(fluxo_, asio::const_buffer(p.data(), p.size()), tudoDeUmaVez,
                          [feito](beast::error_code ec, std::size_t) { feito->set_value(!ec); });
      });
    }
    // Short of its length, the connection must not carry another answer.
    return ok && enviados == r.tamanhoFonte;
  }

  template <class Mensagem>
  static void cabecalho(Mensagem& res, const Resposta& r) {
    if (!r.tipo.empty()) res.set(http::field::content_type, r.tipo);
    if (r.semCache) res.set(http::field::cache_control, "no-store");
    for (const auto& [nome, valor] : r.cabecalhos) res.insert(nome, valor);
    if (!r.anexo.empty())
      res.set(http::field::content_disposition, "attachment; filename=\"" + r.anexo + "\"");
  }

  // Runs `escrever` on the connection's strand and waits for its outcome.
  template <class Escrever>
  bool esperar(Escrever escrever) {
    auto feito = std::make_shared<std::promise<bool>>();
    auto futuro = feito->get_future();
    asio::post(fluxo_.get_executor(), [escrever, feito] { escrever(feito); });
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
  std::shared_ptr<CorpoEmCurso> emCurso_;  // handed to the request's task
  std::optional<Resposta> recusa_;         // the guard's, from the header block
  // A body taken piece by piece: what is still to come, the last piece.
  bool aosPedacos_ = false;
  std::uint64_t aReceber_ = 0;
  bool corpoFalhou_ = false;
  std::string pedaco_;
  std::string cliente_;
};

void aceitar(Ouvinte& o) {
  o.aceitador.async_accept(asio::make_strand(o.io), [&o](beast::error_code ec, tcp::socket s) {
    if (!ec) {
      plataforma::naoHerdar(static_cast<std::intptr_t>(s.native_handle()));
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
  // A browser started later must not inherit the port: it would hold it
  // after the register ended, and every later start would hand over to it.
  plataforma::naoHerdar(static_cast<std::intptr_t>(o->aceitador.native_handle()));
  if (plataforma::kPortaReutilizavel)
    o->aceitador.set_option(tcp::acceptor::reuse_address(true), ec);
  o->aceitador.bind(ponto, ec);
  if (ec) return nullptr;
  o->aceitador.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return nullptr;
  return o;
}

void servir(std::shared_ptr<Ouvinte> o) {
  plataforma::prepararMemoria();
  aceitar(*o);
  std::thread ajudante([o] { o->io.run(); });
  o->io.run();
  ajudante.join();
}
