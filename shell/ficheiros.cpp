#include "ficheiros.h"

#include "plataforma.h"

std::error_code gravarAtomico(const std::filesystem::path& caminho, std::string_view bytes) {
  std::filesystem::path temporario = caminho;
  temporario += ".tmp";
  if (auto ec = plataforma::escreverDuravel(temporario, bytes)) return ec;
  return plataforma::substituir(temporario, caminho);
}
