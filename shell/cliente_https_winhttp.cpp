// The HTTPS client on Windows: WinHTTP, verifying certificates against the
// system's store. Redirects are left to the shared policy in cliente_https.cpp,
// which keeps the token to the server it was meant for.

#include <windows.h>
//
#include <wincrypt.h>
#include <winhttp.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "cliente_https.h"
#include "definicoes.h"
#include "plataforma.h"
#include "texto_windows.h"

namespace {

struct Internet {
  HINTERNET h = nullptr;
  ~Internet() {
    if (h) WinHttpCloseHandle(h);
  }
};

// One session for the whole process: connections and TLS sessions are shared.
HINTERNET sessao() {
  static HINTERNET s = [] {
    const std::wstring agente = largo(kAgenteUtilizador);
    HINTERNET h = WinHttpOpen(agente.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                              WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (!h)  // before Windows 8.1
      h = WinHttpOpen(agente.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                      WINHTTP_NO_PROXY_BYPASS, 0);
    return h;
  }();
  return s;
}

std::error_code traduzir(DWORD e) {
  switch (e) {
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      return ErroHttps::urlInvalida;
    case ERROR_WINHTTP_TIMEOUT:
      return ErroHttps::tempoEsgotado;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
      return ErroHttps::certificado;
    default:
      return ErroHttps::semLigacao;
  }
}

// A Location made absolute against the address that answered, as the
// shared redirect policy expects.
std::string absoluto(const std::string& base, const std::string& local) {
  auto esquemaFim = base.find("://");
  if (esquemaFim == std::string::npos) return local;
  auto l = local.find("://");
  if (l != std::string::npos && local.find_first_of("/?#") > l) return local;
  if (local.rfind("//", 0) == 0) return base.substr(0, esquemaFim + 1) + local;
  auto caminho = base.find('/', esquemaFim + 3);
  const std::string origem = base.substr(0, caminho);
  if (!local.empty() && local[0] == '/') return origem + local;
  std::string pasta = caminho == std::string::npos ? "/" : base.substr(caminho);
  pasta = pasta.substr(0, pasta.find_first_of("?#"));
  if (!local.empty() && local[0] == '?') return origem + pasta + local;
  return origem + pasta.substr(0, pasta.rfind('/') + 1) + local;
}

// Tests point this at the test double's own certificate; the server's
// certificate is still verified (names, dates, chain), only its root may be
// that certificate instead of one in the system's store.
constexpr const char* kVariavelCaDeTeste = "TAVIK_CAIXA_TESTE_CA";

const CERT_CONTEXT* certificadoDeTeste() {
  static const CERT_CONTEXT* c = []() -> const CERT_CONTEXT* {
    std::string ficheiro = plataforma::ambiente(kVariavelCaDeTeste), pem;
    if (ficheiro.empty() || !plataforma::lerFicheiro(plataforma::caminho(ficheiro), pem))
      return nullptr;
    DWORD n = 0;
    if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                              nullptr, &n, nullptr, nullptr))
      return nullptr;
    std::string der(n, '\0');
    if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                              reinterpret_cast<BYTE*>(der.data()), &n, nullptr, nullptr))
      return nullptr;
    return CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                                        reinterpret_cast<const BYTE*>(der.data()), n);
  }();
  return c;
}

// Whether the server's certificate on this request chains up to `raiz`.
bool chegaARaiz(HINTERNET pedido, const CERT_CONTEXT* raiz) {
  const CERT_CONTEXT* servidor = nullptr;
  DWORD n = sizeof servidor;
  if (!WinHttpQueryOption(pedido, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &servidor, &n) || !servidor)
    return false;
  bool ok = false;
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  const CERT_CHAIN_CONTEXT* cadeia = nullptr;
  if (CertGetCertificateChain(nullptr, servidor, nullptr, servidor->hCertStore, &para, 0, nullptr,
                              &cadeia)) {
    if (cadeia->cChain > 0 && cadeia->rgpChain[0]->cElement > 0) {
      const CERT_SIMPLE_CHAIN* c = cadeia->rgpChain[0];
      ok = CertCompareCertificate(X509_ASN_ENCODING,
                                  c->rgpElement[c->cElement - 1]->pCertContext->pCertInfo,
                                  raiz->pCertInfo);
    }
    CertFreeCertificateChain(cadeia);
  }
  CertFreeCertificateContext(servidor);
  return ok;
}

// The whole exchange ends by its deadline. Each phase's time-outs are set to
// what is left before it starts, and a watchdog closes the request at the
// deadline, which makes whatever call is blocked on it return: a time-out
// per phase alone would let a slow line spend the whole limit in each.
class Pedido {
 public:
  Pedido(HINTERNET h, std::chrono::steady_clock::time_point prazo)
      : h_(h), prazo_(prazo), vigia_([this] { vigiar(); }) {}
  ~Pedido() {
    {
      std::lock_guard<std::mutex> trava(m_);
      fim_ = true;
    }
    cv_.notify_one();
    vigia_.join();
    fechar();
  }
  Pedido(const Pedido&) = delete;
  Pedido& operator=(const Pedido&) = delete;

  HINTERNET h() const { return h_; }
  long long resta() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(prazo_ - steady_clock::now()).count();
  }
  // The time-outs of the next phase: what is left of the whole.
  bool limitar() const {
    long long r = resta();
    if (r <= 0) return false;
    const int ms = static_cast<int>(std::min<long long>(r, 0x7fffffff));
    DWORD resposta = static_cast<DWORD>(ms);
    WinHttpSetTimeouts(h_, ms, ms, ms, ms);
    WinHttpSetOption(h_, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &resposta, sizeof resposta);
    return true;
  }
  // Closing is what cancels a call in progress on another thread.
  void fechar() {
    std::lock_guard<std::mutex> trava(m_);
    if (h_ && !fechado_) WinHttpCloseHandle(h_);
    fechado_ = true;
  }
  bool fechado() {
    std::lock_guard<std::mutex> trava(m_);
    return fechado_;
  }

 private:
  void vigiar() {
    std::unique_lock<std::mutex> trava(m_);
    if (cv_.wait_until(trava, prazo_, [this] { return fim_; })) return;
    if (h_ && !fechado_) WinHttpCloseHandle(h_);
    fechado_ = true;
  }

  HINTERNET h_;
  const std::chrono::steady_clock::time_point prazo_;
  std::mutex m_;
  std::condition_variable cv_;
  bool fim_ = false;
  bool fechado_ = false;
  std::thread vigia_;
};

// With the test certificate in use, the server's certificate is checked
// before the request's headers (and its token) go out on the connection.
struct Confianca {
  Pedido* pedido;
  const CERT_CONTEXT* raiz;
  bool verificado = false;
  bool recusado = false;
};

void CALLBACK aoEnviar(HINTERNET h, DWORD_PTR contexto, DWORD estado, LPVOID, DWORD) {
  auto* c = reinterpret_cast<Confianca*>(contexto);
  if (!c || estado != WINHTTP_CALLBACK_STATUS_SENDING_REQUEST || c->verificado || c->recusado)
    return;
  if (chegaARaiz(h, c->raiz)) {
    c->verificado = true;
  } else {
    c->recusado = true;
    c->pedido->fechar();
  }
}

}  // namespace

std::error_code trocarHttps(std::string_view metodo, std::string_view url, std::string_view corpo,
                            std::string_view autorizacao,
                            std::chrono::steady_clock::time_point prazo, RespostaHttps& resposta) {
  if (prazo <= std::chrono::steady_clock::now()) return ErroHttps::tempoEsgotado;
  if (!sessao()) return ErroHttps::semLigacao;

  const std::wstring endereco = largo(url);
  URL_COMPONENTS partes{};
  partes.dwStructSize = sizeof partes;
  partes.dwHostNameLength = partes.dwUrlPathLength = partes.dwExtraInfoLength = 1;
  if (!WinHttpCrackUrl(endereco.c_str(), static_cast<DWORD>(endereco.size()), 0, &partes))
    return ErroHttps::urlInvalida;
  const std::wstring anfitriao(partes.lpszHostName, partes.dwHostNameLength);
  std::wstring objecto(partes.lpszUrlPath, partes.dwUrlPathLength);
  objecto.append(partes.lpszExtraInfo, partes.dwExtraInfoLength);
  if (objecto.empty()) objecto = L"/";
  const bool seguro = partes.nScheme == INTERNET_SCHEME_HTTPS;

  Internet ligacao{WinHttpConnect(sessao(), anfitriao.c_str(), partes.nPort, 0)};
  if (!ligacao.h) return traduzir(GetLastError());
  const std::wstring verbo = largo(metodo);
  HINTERNET h =
      WinHttpOpenRequest(ligacao.h, verbo.c_str(), objecto.c_str(), nullptr, WINHTTP_NO_REFERER,
                         WINHTTP_DEFAULT_ACCEPT_TYPES, seguro ? WINHTTP_FLAG_SECURE : 0);
  if (!h) return traduzir(GetLastError());
  Pedido pedido(h, prazo);
  // Whatever fails once the deadline has passed failed because of it.
  auto falha = [&] {
    DWORD e = GetLastError();
    return pedido.resta() <= 0 ? std::error_code(ErroHttps::tempoEsgotado) : traduzir(e);
  };

  DWORD sem = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS;
  WinHttpSetOption(h, WINHTTP_OPTION_DISABLE_FEATURE, &sem, sizeof sem);
  Confianca confianca{&pedido, seguro ? certificadoDeTeste() : nullptr};
  if (confianca.raiz) {
    DWORD bandeiras = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
    WinHttpSetOption(h, WINHTTP_OPTION_SECURITY_FLAGS, &bandeiras, sizeof bandeiras);
    DWORD_PTR contexto = reinterpret_cast<DWORD_PTR>(&confianca);
    WinHttpSetOption(h, WINHTTP_OPTION_CONTEXT_VALUE, &contexto, sizeof contexto);
    WinHttpSetStatusCallback(h, aoEnviar, WINHTTP_CALLBACK_FLAG_SEND_REQUEST, 0);
  }

  std::wstring cabecalhos = L"Content-Type: application/json\r\n";
  if (!autorizacao.empty()) cabecalhos += L"Authorization: " + largo(autorizacao) + L"\r\n";
  if (!pedido.limitar()) return ErroHttps::tempoEsgotado;
  const bool enviado =
      WinHttpSendRequest(h, cabecalhos.c_str(), static_cast<DWORD>(cabecalhos.size()),
                         corpo.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(corpo.data()),
                         static_cast<DWORD>(corpo.size()), static_cast<DWORD>(corpo.size()), 0);
  if (confianca.raiz && !confianca.verificado &&
      (confianca.recusado || !chegaARaiz(h, confianca.raiz)))
    return ErroHttps::certificado;
  if (!enviado) return falha();
  if (!pedido.limitar()) return ErroHttps::tempoEsgotado;
  if (!WinHttpReceiveResponse(h, nullptr)) return falha();

  DWORD estado = 0, tamanho = sizeof estado;
  WinHttpQueryHeaders(h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &estado, &tamanho, WINHTTP_NO_HEADER_INDEX);
  resposta.estado = static_cast<int>(estado);
  if (estado >= 300 && estado < 400) {
    DWORD bytes = 0;
    WinHttpQueryHeaders(h, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX,
                        WINHTTP_NO_OUTPUT_BUFFER, &bytes, WINHTTP_NO_HEADER_INDEX);
    if (bytes > 0) {
      std::wstring local(bytes / sizeof(wchar_t), L'\0');
      if (WinHttpQueryHeaders(h, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, local.data(),
                              &bytes, WINHTTP_NO_HEADER_INDEX)) {
        local.resize(bytes / sizeof(wchar_t));
        resposta.redireccao = absoluto(std::string(url), estreito(local));
      }
    }
    return {};
  }
  // Once the status is in, a body that breaks off (the limit, a dropped
  // connection, the time-out) is used as far as it was read.
  char bloco[1 << 16];
  while (resposta.corpo.size() < kLimiteResposta && pedido.limitar()) {
    DWORD lidos = 0;
    DWORD pedir = static_cast<DWORD>(
        std::min<std::size_t>(sizeof bloco, kLimiteResposta - resposta.corpo.size()));
    if (!WinHttpReadData(h, bloco, pedir, &lidos) || lidos == 0) break;
    resposta.corpo.append(bloco, lidos);
  }
  return {};
}
