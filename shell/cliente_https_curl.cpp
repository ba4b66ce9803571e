// The HTTPS client on Linux: libcurl, verifying certificates against the
// system's store.

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "cliente_https.h"
#include "definicoes.h"

namespace {

// Tests point this at the test double's own certificate authority; the
// certificate is still verified, only against that file instead of the
// system's store.
constexpr const char* kVariavelCaDeTeste = "TAVIK_CAIXA_TESTE_CA";

// Every request shares name resolution and TLS sessions: the one client of the
// shell. Each request still has its own easy handle, so tasks never share one.
class Partilha {
 public:
  Partilha() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    sh_ = curl_share_init();
    curl_share_setopt(sh_, CURLSHOPT_LOCKFUNC, &Partilha::trancar);
    curl_share_setopt(sh_, CURLSHOPT_UNLOCKFUNC, &Partilha::destrancar);
    curl_share_setopt(sh_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(sh_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(sh_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  CURLSH* get() const { return sh_; }

 private:
  static void trancar(CURL*, curl_lock_data d, curl_lock_access, void* p) {
    static_cast<Partilha*>(p)->trincos_[static_cast<size_t>(d) % kTrincos].lock();
  }
  static void destrancar(CURL*, curl_lock_data d, void* p) {
    static_cast<Partilha*>(p)->trincos_[static_cast<size_t>(d) % kTrincos].unlock();
  }
  static constexpr size_t kTrincos = CURL_LOCK_DATA_LAST;
  CURLSH* sh_;
  std::array<std::mutex, kTrincos> trincos_;
};

// Lives for the whole process: tasks may still be sending when main returns.
Partilha& partilha() {
  static Partilha* p = new Partilha();
  return *p;
}

struct Leitura {
  std::string* corpo;
};

size_t escreverCorpo(char* dados, size_t, size_t n, void* p) {
  auto* leitura = static_cast<Leitura*>(p);
  size_t cabe = kLimiteResposta - std::min(kLimiteResposta, leitura->corpo->size());
  leitura->corpo->append(dados, std::min(n, cabe));
  // Anything beyond the limit is not read: ending the transfer here keeps
  // memory bounded however long the answer is.
  return n <= cabe ? n : 0;
}

std::error_code traduzir(CURLcode c) {
  switch (c) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return ErroHttps::urlInvalida;
    case CURLE_OPERATION_TIMEDOUT:
      return ErroHttps::tempoEsgotado;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
      return ErroHttps::certificado;
    default:
      return ErroHttps::semLigacao;
  }
}

struct LibertarEasy {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct LibertarLista {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

std::error_code trocarHttps(std::string_view metodo, std::string_view url, std::string_view corpo,
                            std::string_view autorizacao,
                            std::chrono::steady_clock::time_point prazo, RespostaHttps& resposta) {
  auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(
      prazo - std::chrono::steady_clock::now());
  if (resta.count() <= 0) return ErroHttps::tempoEsgotado;

  CURLSH* sh = partilha().get();
  std::unique_ptr<CURL, LibertarEasy> c(curl_easy_init());
  if (!c) return ErroHttps::semLigacao;
  const std::string urlTexto(url), metodoTexto(metodo);
  std::unique_ptr<curl_slist, LibertarLista> cabecalhos;
  auto juntar = [&](const std::string& linha) {
    cabecalhos.reset(curl_slist_append(cabecalhos.release(), linha.c_str()));
  };
  juntar("Content-Type: application/json");
  juntar("Accept:");  // only the headers the cloud service expects
  juntar("Expect:");  // no 100-continue pause before a large sync body
  if (!autorizacao.empty()) juntar("Authorization: " + std::string(autorizacao));

  CURL* h = c.get();
  curl_easy_setopt(h, CURLOPT_SHARE, sh);
  curl_easy_setopt(h, CURLOPT_URL, urlTexto.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(resta.count()));
  curl_easy_setopt(h, CURLOPT_USERAGENT, kAgenteUtilizador);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, cabecalhos.get());
  if (const char* ca = std::getenv(kVariavelCaDeTeste); ca && *ca)
    curl_easy_setopt(h, CURLOPT_CAINFO, ca);
  if (metodoTexto == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(corpo.size()));
    // Never a null pointer: curl would then read the body from stdin.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, corpo.empty() ? "" : corpo.data());
    if (metodoTexto != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, metodoTexto.c_str());
  }
  Leitura leitura{&resposta.corpo};
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &escreverCorpo);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &leitura);

  CURLcode r = curl_easy_perform(h);
  long estado = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &estado);
  // Once the status is in, a body that breaks off (the limit, a dropped
  // connection, the time-out) is used as far as it was read.
  if (r != CURLE_OK && estado == 0) return traduzir(r);
  resposta.estado = static_cast<int>(estado);
  char* destino = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &destino) == CURLE_OK && destino)
    resposta.redireccao = destino;
  return {};
}
