/*
 * Every overload ends in the third, which streams the body into a temporary file as it arrives,
 * waits for its end, asks confirmar, and only then puts the file in place.
 */
#include "ficheiros.h"

#include "corpo_em_curso.h"
#include "plataforma.h"

std::error_code gravarAtomico(const std::filesystem::path& caminho, std::string_view bytes) {
  return gravarAtomico(caminho, bytes, [] { return true; });
}

std::error_code gravarAtomico(const std::filesystem::path& caminho, std::string_view bytes,
                              const std::function<bool()>& confirmar) {
  std::filesystem::path temporario = caminho;
  temporario += ".tmp";
  CorpoEmCurso inteiro(bytes);
  return gravarAtomico(caminho, temporario, inteiro, confirmar);
}

std::error_code gravarAtomico(const std::filesystem::path& caminho,
                              const std::filesystem::path& temporario, CorpoEmCurso& bytes,
                              const std::function<bool()>& confirmar) {
  std::error_code ec;
  {
    plataforma::EscritaDuravel f;
    ec = f.abrir(temporario);
    for (std::size_t escritos = 0; !ec;) {
      std::size_t n = bytes.esperar(escritos);
      // No bytes beyond those already written means the body has stopped arriving.
      if (n <= escritos) break;
      ec = f.escrever(std::string_view(bytes.dados() + escritos, n - escritos));
      escritos = n;
    }
    if (!ec) ec = f.concluir();
  }
  bool inteiro = bytes.esperarFim();
  // A short body or a refusal removes the temporary file and reports cancellation, even over a
  // write error.
  if (!inteiro || !confirmar()) {
    std::error_code ignorado;
    std::filesystem::remove(temporario, ignorado);
    return std::make_error_code(std::errc::operation_canceled);
  }
  if (ec) return ec;
  return plataforma::substituir(temporario, caminho);
}
