// The token sealed with the system's data protection in the current user's
// scope: only this user, on this computer, can open it again.

#include <windows.h>
//
#include <wincrypt.h>

#include "protecao_token.h"

namespace {

std::optional<std::string> transformar(std::string_view entrada, bool selar) {
  DATA_BLOB dentro{static_cast<DWORD>(entrada.size()),
                   reinterpret_cast<BYTE*>(const_cast<char*>(entrada.data()))};
  DATA_BLOB fora{};
  // Never a prompt: the register runs unattended.
  BOOL ok = selar ? CryptProtectData(&dentro, L"Tavik Caixa", nullptr, nullptr, nullptr,
                                     CRYPTPROTECT_UI_FORBIDDEN, &fora)
                  : CryptUnprotectData(&dentro, nullptr, nullptr, nullptr, nullptr,
                                       CRYPTPROTECT_UI_FORBIDDEN, &fora);
  if (!ok) return std::nullopt;
  std::string r(reinterpret_cast<const char*>(fora.pbData), fora.cbData);
  SecureZeroMemory(fora.pbData, fora.cbData);
  LocalFree(fora.pbData);
  return r;
}

}  // namespace

std::optional<std::string> selarParaUtilizador(std::string_view claro) {
  return transformar(claro, true);
}

std::optional<std::string> abrirDoUtilizador(std::string_view selado) {
  return transformar(selado, false);
}

bool pareceSelado(std::string_view bytes) {
  // Every value of the data-protection API begins with its version and the
  // identifier of its provider.
  static constexpr unsigned char kCabeca[] = {0x01, 0x00, 0x00, 0x00, 0xd0, 0x8c, 0x9d,
                                              0xdf, 0x01, 0x15, 0xd1, 0x11, 0x8c, 0x7a,
                                              0x00, 0xc0, 0x4f, 0xc2, 0x97, 0xeb};
  if (bytes.size() < sizeof kCabeca) return false;
  for (std::size_t i = 0; i < sizeof kCabeca; ++i)
    if (static_cast<unsigned char>(bytes[i]) != kCabeca[i]) return false;
  return true;
}
