#include "ficheiros.h"

#include "plataforma.h"

std::error_code gravarAtomico(const std::filesystem::path& caminho, std::string_view bytes) {
  return gravarAtomico(caminho, bytes, [] { return true; });
}

std::error_code gravarAtomico(const std::filesystem::path& caminho, std::string_view bytes,
                              const std::function<bool()>& confirmar) {
  std::filesystem::path temporario = caminho;
  temporario += ".tmp";
  auto ec = plataforma::escreverDuravel(temporario, bytes);
  if (!confirmar()) {
    std::error_code ignorado;
    std::filesystem::remove(temporario, ignorado);
    return std::make_error_code(std::errc::operation_canceled);
  }
  if (ec) return ec;
  return plataforma::substituir(temporario, caminho);
}
