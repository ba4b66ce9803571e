#include "plataforma.h"

// What both systems build the same way from their own primitives.
namespace plataforma {

std::error_code escreverDuravel(const std::filesystem::path& ficheiro, std::string_view bytes) {
  EscritaDuravel f;
  if (auto ec = f.abrir(ficheiro)) return ec;
  if (auto ec = f.escrever(bytes)) return ec;
  return f.concluir();
}

}  // namespace plataforma
