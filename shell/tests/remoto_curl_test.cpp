// The Linux client against a raw socket server: what goes on the wire, and
// how answers that break off, hang or never end are handled.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cliente_https.h"

namespace {

using namespace std::chrono_literals;

// Answers each connection in turn with `atender`, handing it the socket and
// the request as received (headers and the body that Content-Length names).
class ServidorCru {
 public:
  using Atender = std::function<void(int fd, const std::string& pedido)>;

  explicit ServidorCru(Atender atender) : atender_(std::move(atender)) {
    escuta_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves port 0, so bind takes any free loopback port. getsockname then
    // reads back the one chosen, which url() builds addresses from.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(escuta_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(escuta_, 8);
    socklen_t n = sizeof a;
    ::getsockname(escuta_, reinterpret_cast<sockaddr*>(&a), &n);
    porta_ = ntohs(a.sin_port);
    // Started last, once the socket listens and porta_ is known, because servir reads escuta_ from
    // the new thread.
    fio_ = std::thread([this] { servir(); });
  }
  // shutdown makes the accept blocked in servir fail, so its loop returns and join can finish.
  ~ServidorCru() {
    ::shutdown(escuta_, SHUT_RDWR);
    ::close(escuta_);
    fio_.join();
  }
  std::string url(const std::string& caminho) const {
    return "http://127.0.0.1:" + std::to_string(porta_) + caminho;
  }
  // Appended by the server thread, in arrival order, before each answer is written. So every
  // request the client has had answered is already here.
  std::vector<std::string> pedidos;  // read after the client has returned

 private:
  // One connection at a time: read, record, answer, close. The close after atender ends the
  // answer, so a body shorter than its Content-Length reaches the client as a cut.
  void servir() {
    for (;;) {
      int fd = ::accept(escuta_, nullptr, nullptr);
      if (fd < 0) return;
      std::string pedido = ler(fd);
      pedidos.push_back(pedido);
      atender_(fd, pedido);
      ::close(fd);
    }
  }
  // Stops once the headers and the body their Content-Length names are in, or the peer stops
  // sending. With headers ending at index 120 and a Content-Length of 13, total is 120 + 4 + 13 =
  // 137 bytes.
  static std::string ler(int fd) {
    std::string r;
    char b[65536];
    size_t fimCabecalhos = std::string::npos, total = std::string::npos;
    while (total == std::string::npos || r.size() < total) {
      ssize_t n = ::recv(fd, b, sizeof b, 0);
      if (n <= 0) break;
      r.append(b, static_cast<size_t>(n));
      if (fimCabecalhos == std::string::npos && (fimCabecalhos = r.find("\r\n\r\n")) != r.npos) {
        auto cl = r.find("Content-Length: ");
        // 16 is the length of "Content-Length: ", and stoul stops at the CR after the digits. The
        // header counts only when it lies before the blank line; without it the body is taken as
        // empty.
        size_t corpo = cl < fimCabecalhos ? std::stoul(r.substr(cl + 16)) : 0;
        total = fimCabecalhos + 4 + corpo;
      }
    }
    return r;
  }
  Atender atender_;
  int escuta_;
  unsigned short porta_;
  std::thread fio_;
};

// True while the client is still reading; false once it has hung up.
bool escrever(int fd, std::string_view s) {
  // Loops over partial sends. MSG_NOSIGNAL turns a write to a closed connection into a failed
  // send, instead of a SIGPIPE that would end the whole test process.
  while (!s.empty()) {
    ssize_t n = ::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    s.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Holds the connection open without answering, discarding bytes until the client closes or the
// read fails.
void esperarQueOClienteDesista(int fd) {
  char c;
  while (::recv(fd, &c, 1, 0) > 0) {
  }
}

std::string cabecalho(size_t tamanho) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(tamanho) + "\r\n\r\n";
}

// Two calls, one connection each. pedidos[0] is the POST and pedidos[1] the GET, while r holds
// only the GET's answer.
TEST(ClienteCurl, EnviaSoOsCabecalhosCombinados) {
  ServidorCru s([](int fd, const std::string&) { escrever(fd, cabecalho(2) + "{}"); });
  RespostaHttps r;
  ASSERT_FALSE(enviarHttps({"POST", s.url("/api/caixa/sync"), "{\"vendas\":[]}", "tok-1"}, r));
  ASSERT_FALSE(enviarHttps({"GET", s.url("/download/tavik-caixa.json"), "", ""}, r));
  EXPECT_EQ(r.estado, 200);
  EXPECT_EQ(r.corpo, "{}");

  ASSERT_EQ(s.pedidos.size(), 2u);
  const std::string& post = s.pedidos[0];
  EXPECT_EQ(post.rfind("POST /api/caixa/sync HTTP/1.1\r\n", 0), 0u);
  EXPECT_NE(post.find("\r\nContent-Type: application/json\r\n"), post.npos);
  EXPECT_NE(post.find("\r\nUser-Agent: Tavik-Caixa/1.0.4\r\n"), post.npos);
  EXPECT_NE(post.find("\r\nAuthorization: Bearer tok-1\r\n"), post.npos);
  EXPECT_EQ(post.find("Expect:"), post.npos);
  // 13 is the length of {"vendas":[]}, so the body must be the request's last bytes.
  EXPECT_EQ(post.substr(post.size() - 13), "{\"vendas\":[]}");

  const std::string& get = s.pedidos[1];
  EXPECT_EQ(get.rfind("GET /download/tavik-caixa.json HTTP/1.1\r\n", 0), 0u);
  EXPECT_NE(get.find("\r\nContent-Type: application/json\r\n"), get.npos);
  // An empty token sends no Authorization header at all, though the GET still names a JSON
  // Content-Type.
  EXPECT_EQ(get.find("Authorization"), get.npos);
}

// Each call to /a follows the 302 to /b, giving four requests over two calls. Not even the second
// /a, sent after a Set-Cookie, may carry a cookie.
TEST(ClienteCurl, NaoGuardaCookies) {
  ServidorCru s([](int fd, const std::string& pedido) {
    if (pedido.find("GET /a ") == 0)
      escrever(fd,
               "HTTP/1.1 302 Found\r\nSet-Cookie: sessao=1; Path=/\r\nLocation: /b\r\n"
               "Content-Length: 0\r\n\r\n");
    else
      escrever(fd, cabecalho(0));
  });
  RespostaHttps r;
  ASSERT_FALSE(enviarHttps({"GET", s.url("/a"), "", ""}, r));
  ASSERT_FALSE(enviarHttps({"GET", s.url("/a"), "", ""}, r));
  ASSERT_EQ(s.pedidos.size(), 4u);
  EXPECT_EQ(s.pedidos[1].rfind("GET /b ", 0), 0u);  // the relative Location was resolved
  for (const auto& p : s.pedidos) EXPECT_EQ(p.find("Cookie"), p.npos);
}

TEST(ClienteCurl, LeNoMaximoOLimite) {
  // The body is first exactly the limit, then one MiB over it. Both end with a 200 and a body of
  // kLimiteResposta bytes, with no error for the surplus.
  for (size_t tamanho : {kLimiteResposta, kLimiteResposta + (1u << 20)}) {
    ServidorCru s([tamanho](int fd, const std::string&) {
      std::string bloco(1 << 20, 'x');
      if (!escrever(fd, cabecalho(tamanho))) return;
      for (size_t enviado = 0; enviado < tamanho; enviado += bloco.size())
        if (!escrever(fd, std::string_view(bloco).substr(0, tamanho - enviado))) return;
    });
    RespostaHttps r;
    ASSERT_FALSE(enviarHttps({"POST", s.url("/api/caixa/sync"), "{}", "t"}, r));
    EXPECT_EQ(r.estado, 200);
    EXPECT_EQ(r.corpo.size(), kLimiteResposta);
  }
}

TEST(ClienteCurl, OPrazoApanhaUmServidorQueNaoResponde) {
  // The server only waits, so the one-second deadline passed to enviarHttps is all that ends the
  // call. The ten-second bound shows that this deadline fired, not a longer one.
  ServidorCru s([](int fd, const std::string&) { esperarQueOClienteDesista(fd); });
  RespostaHttps r;
  auto antes = std::chrono::steady_clock::now();
  EXPECT_EQ(enviarHttps({"POST", s.url("/api/caixa/ligar"), "{}", ""}, r, 1s),
            std::error_code(ErroHttps::tempoEsgotado));
  EXPECT_LT(std::chrono::steady_clock::now() - antes, 10s);
}

TEST(ClienteCurl, CorpoInterrompidoDepoisDoEstadoValeOQueFoiLido) {
  // Once the status is in, a body that stops, hangs or is cut is used as read.
  struct Caso {
    const char* nome;
    bool pendurar;
  } casos[] = {{"queda", false}, {"pendurado", true}};
  // The header promises 100 bytes but only 13 arrive. queda closes at once, while pendurado holds
  // the line until the one-second deadline. Either way the call succeeds with status 200 and those
  // 13 bytes.
  for (const Caso& c : casos) {
    ServidorCru s([&c](int fd, const std::string&) {
      escrever(fd, cabecalho(100) + "{\"recebidos\":");
      if (c.pendurar) esperarQueOClienteDesista(fd);
    });
    RespostaHttps r;
    EXPECT_FALSE(enviarHttps({"POST", s.url("/api/caixa/sync"), "{}", "t"}, r, 1s)) << c.nome;
    EXPECT_EQ(r.estado, 200) << c.nome;
    EXPECT_EQ(r.corpo, "{\"recebidos\":") << c.nome;
  }
}

TEST(ClienteCurl, FalhasAntesDoEstado) {
  std::string semNinguem;
  {
    ServidorCru s([](int, const std::string&) {});  // closes without a word
    RespostaHttps r;
    EXPECT_EQ(enviarHttps({"POST", s.url("/api/caixa/sync"), "{}", "t"}, r),
              std::error_code(ErroHttps::semLigacao));
    // Kept past the block: once s is destroyed nobody listens on that port, so the first case
    // below is a refused connection.
    semNinguem = s.url("/api/caixa/sync");
  }
  struct Caso {
    std::string url;
    ErroHttps erro;
  } casos[] = {
      {semNinguem, ErroHttps::semLigacao},  // the listener is gone: refused
      {"", ErroHttps::urlInvalida},
      {"nuvem.ao/api", ErroHttps::urlInvalida},  // no guessing of a scheme
      {"file:///etc/passwd", ErroHttps::urlInvalida},
      {"ftp://127.0.0.1/x", ErroHttps::urlInvalida},
      {"http://[::1/api", ErroHttps::urlInvalida},
  };
  // None of these reaches a network. A missing or unsupported scheme and an unclosed bracket all
  // give urlInvalida.
  for (const Caso& c : casos) {
    RespostaHttps r;
    EXPECT_EQ(enviarHttps({"GET", c.url, "", ""}, r), std::error_code(c.erro)) << c.url;
  }
}

}  // namespace
