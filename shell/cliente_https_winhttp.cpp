// The HTTPS client on Windows: WinHTTP, verifying certificates against the
// system's store. Redirects are left to the shared policy in cliente_https.cpp,
// which keeps the token to the server it was meant for.

#include <windows.h>
//
#include <winhttp.h>

#include <algorithm>
#include <string>

#include "cliente_https.h"
#include "definicoes.h"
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

}  // namespace

std::error_code trocarHttps(std::string_view metodo, std::string_view url, std::string_view corpo,
                            std::string_view autorizacao,
                            std::chrono::steady_clock::time_point prazo, RespostaHttps& resposta) {
  using namespace std::chrono;
  auto resta = [&] { return duration_cast<milliseconds>(prazo - steady_clock::now()).count(); };
  if (resta() <= 0) return ErroHttps::tempoEsgotado;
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

  Internet ligacao{WinHttpConnect(sessao(), anfitriao.c_str(), partes.nPort, 0)};
  if (!ligacao.h) return traduzir(GetLastError());
  const std::wstring verbo = largo(metodo);
  Internet pedido{
      WinHttpOpenRequest(ligacao.h, verbo.c_str(), objecto.c_str(), nullptr, WINHTTP_NO_REFERER,
                         WINHTTP_DEFAULT_ACCEPT_TYPES,
                         partes.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0)};
  if (!pedido.h) return traduzir(GetLastError());

  DWORD sem = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS;
  WinHttpSetOption(pedido.h, WINHTTP_OPTION_DISABLE_FEATURE, &sem, sizeof sem);
  const int ms = static_cast<int>(std::min<long long>(resta(), 0x7fffffff));
  WinHttpSetTimeouts(pedido.h, ms, ms, ms, ms);

  std::wstring cabecalhos = L"Content-Type: application/json\r\n";
  if (!autorizacao.empty()) cabecalhos += L"Authorization: " + largo(autorizacao) + L"\r\n";
  if (!WinHttpSendRequest(pedido.h, cabecalhos.c_str(), static_cast<DWORD>(cabecalhos.size()),
                          corpo.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(corpo.data()),
                          static_cast<DWORD>(corpo.size()), static_cast<DWORD>(corpo.size()), 0) ||
      !WinHttpReceiveResponse(pedido.h, nullptr)) {
    DWORD e = GetLastError();
    return resta() <= 0 ? ErroHttps::tempoEsgotado : traduzir(e);
  }

  DWORD estado = 0, tamanho = sizeof estado;
  WinHttpQueryHeaders(pedido.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &estado, &tamanho, WINHTTP_NO_HEADER_INDEX);
  resposta.estado = static_cast<int>(estado);
  if (estado >= 300 && estado < 400) {
    DWORD bytes = 0;
    WinHttpQueryHeaders(pedido.h, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX,
                        WINHTTP_NO_OUTPUT_BUFFER, &bytes, WINHTTP_NO_HEADER_INDEX);
    if (bytes > 0) {
      std::wstring local(bytes / sizeof(wchar_t), L'\0');
      if (WinHttpQueryHeaders(pedido.h, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX,
                              local.data(), &bytes, WINHTTP_NO_HEADER_INDEX)) {
        local.resize(bytes / sizeof(wchar_t));
        resposta.redireccao = absoluto(std::string(url), estreito(local));
      }
    }
    return {};
  }
  // Once the status is in, a body that breaks off (the limit, a dropped
  // connection, the time-out) is used as far as it was read.
  char bloco[1 << 16];
  while (resposta.corpo.size() < kLimiteResposta && resta() > 0) {
    DWORD lidos = 0;
    DWORD pedir = static_cast<DWORD>(
        std::min<std::size_t>(sizeof bloco, kLimiteResposta - resposta.corpo.size()));
    if (!WinHttpReadData(pedido.h, bloco, pedir, &lidos) || lidos == 0) break;
    resposta.corpo.append(bloco, lidos);
  }
  return {};
}
