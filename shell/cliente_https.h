#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

// The one HTTP client the shell shares for every call to the cloud service.
// Its policy lives in cliente_https.cpp and is the same on every system; each
// system supplies only `trocarHttps`, one exchange without following redirects
// (libcurl on Linux, WinHTTP on Windows).

// The most of an answer's body that is ever read: memory stays bounded
// whatever the far end sends.
inline constexpr std::size_t kLimiteResposta = 104'857'600;
// One overall time-out per request: connecting, sending, waiting, reading the
// body and following redirects together.
inline constexpr std::chrono::milliseconds kPrazoPedido{60'000};

enum class ErroHttps {
  urlInvalida = 1,  // the address cannot form a request (bad text, a scheme other than http/https)
  semLigacao,       // name resolution, connection refused or dropped before the status
  certificado,      // the server's certificate could not be verified
  tempoEsgotado,    // the time-out ran out before the answer's status arrived
  redireccaoInsegura,  // a redirect from https to http
  redireccoesDemais,   // more than ten redirects
  cabecalhoInvalido,   // a header value holding a line break or another control character
};
namespace std {
template <>
struct is_error_code_enum<ErroHttps> : true_type {};
}  // namespace std
const std::error_category& categoriaHttps();
std::error_code make_error_code(ErroHttps e);

struct PedidoHttps {
  std::string_view metodo;  // "GET" or "POST"
  std::string_view url;     // absolute http or https address
  std::string_view corpo;   // sent only when not empty
  std::string_view token;   // bearer token; sent only to the origin `url` names
};

struct RespostaHttps {
  int estado = 0;
  std::string corpo;       // at most kLimiteResposta bytes
  std::string redireccao;  // absolute target of a 3xx answer's Location, if any
};

// One request with the shared client: follows redirects (at most ten),
// carries the bearer token only to the origin it was meant for and never
// from https down to http. A transport failure is the error; once the status
// has arrived, a body that breaks off is returned as far as it was read.
std::error_code enviarHttps(const PedidoHttps& pedido, RespostaHttps& resposta,
                            std::chrono::milliseconds prazo = kPrazoPedido);

// --- Implemented once per system -------------------------------------------

// One exchange, redirects not followed, sending exactly the headers named
// here: Content-Type application/json, the shell's user agent, and
// Authorization only when `autorizacao` is not empty. No cookies are kept.
// Certificates are verified against the system's store. On a 3xx answer the
// body may be skipped and `redireccao` names the absolute Location.
std::error_code trocarHttps(std::string_view metodo, std::string_view url, std::string_view corpo,
                            std::string_view autorizacao,
                            std::chrono::steady_clock::time_point prazo, RespostaHttps& resposta);
