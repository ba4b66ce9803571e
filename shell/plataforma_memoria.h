#pragma once

// Buffers for texts of hundreds of megabytes: a save's body and the docs map
// on its way into the page.

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace plataforma {

// Its memory comes straight from the system, so it goes back whole the
// moment the buffer goes instead of lingering in the allocator of the
// request's thread, and in large pages where the system offers them: on
// some machines faulting memory in 4 KiB at a time costs more than moving
// the bytes themselves.
class Bloco {
 public:
  Bloco() = default;
  ~Bloco();
  Bloco(Bloco&& outro) noexcept;
  Bloco& operator=(Bloco&& outro) noexcept;
  Bloco(const Bloco&) = delete;
  Bloco& operator=(const Bloco&) = delete;

  // Room for at least `n` bytes in all, keeping those held; false when the
  // system refuses the memory (nothing changes then).
  bool reservar(std::size_t n);
  // Appends, doubling the room when it runs out; false when refused.
  bool acrescentar(std::string_view bytes);

  char* dados() { return p_; }
  std::size_t tamanho() const { return n_; }
  std::size_t capacidade() const { return cap_; }
  // At most capacidade(); bytes beyond the old size are not cleared.
  void redimensionar(std::size_t n) { n_ = n; }
  std::string_view vista() const { return {p_, n_}; }

 private:
  char* p_ = nullptr;
  std::size_t n_ = 0;
  std::size_t cap_ = 0;
};

// A whole file seen as memory, read only. Its pages come from the disk as
// they are read and may go back to it at any time, so a file of gigabytes
// is read through without taking that much of the memory. Nobody may write
// the file while it is seen.
class Mapeamento {
 public:
  Mapeamento() = default;
  ~Mapeamento();
  Mapeamento(const Mapeamento&) = delete;
  Mapeamento& operator=(const Mapeamento&) = delete;

  std::error_code abrir(const std::filesystem::path& ficheiro);
  // Empty for an empty file.
  std::string_view vista() const { return {p_, n_}; }

 private:
  const char* p_ = nullptr;
  std::size_t n_ = 0;
};

// A whole file into `b`; false when it cannot be read.
bool lerFicheiro(const std::filesystem::path& ficheiro, Bloco& b);

// Sets the allocator up for a server whose every request runs on a thread
// of its own: few pools shared by all threads instead of one per thread,
// so what a request frees is there for the next instead of held apart.
void prepararMemoria();

// Hands the memory the allocator holds free back to the system: after a
// whole map was checked and indexed, it would otherwise keep it for
// allocations that may never come.
void devolverMemoriaLivre();

}  // namespace plataforma
