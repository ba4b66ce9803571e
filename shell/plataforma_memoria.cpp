#include "plataforma_memoria.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(_WIN32)
#include <windows.h>

#include <fstream>
#else
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace plataforma {

namespace {

#if defined(_WIN32)

char* pedir(std::size_t n) {
  return static_cast<char*>(VirtualAlloc(nullptr, n, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}
void devolver(char* p, std::size_t) {
  VirtualFree(p, 0, MEM_RELEASE);
}

#else

constexpr std::size_t kPaginaGrande = 2 << 20;

char* pedir(std::size_t n) {
  void* p = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  // Only a hint: where large pages are off this changes nothing.
  if (n >= kPaginaGrande) ::madvise(p, n, MADV_HUGEPAGE);
  return static_cast<char*>(p);
}
void devolver(char* p, std::size_t n) {
  ::munmap(p, n);
}

#endif

}  // namespace

Bloco::~Bloco() {
  if (p_) devolver(p_, cap_);
}

Bloco::Bloco(Bloco&& outro) noexcept
    : p_(std::exchange(outro.p_, nullptr)),
      n_(std::exchange(outro.n_, 0)),
      cap_(std::exchange(outro.cap_, 0)) {}

Bloco& Bloco::operator=(Bloco&& outro) noexcept {
  if (this != &outro) {
    if (p_) devolver(p_, cap_);
    p_ = std::exchange(outro.p_, nullptr);
    n_ = std::exchange(outro.n_, 0);
    cap_ = std::exchange(outro.cap_, 0);
  }
  return *this;
}

bool Bloco::reservar(std::size_t n) {
  if (n <= cap_) return true;
  char* novo = pedir(n);
  if (!novo) return false;
  if (n_) std::memcpy(novo, p_, n_);
  if (p_) devolver(p_, cap_);
  p_ = novo;
  cap_ = n;
  return true;
}

bool Bloco::acrescentar(std::string_view bytes) {
  if (bytes.size() > cap_ - n_ && !reservar(std::max(n_ + bytes.size(), 2 * cap_ + 4096))) {
    return false;
  }
  if (!bytes.empty()) std::memcpy(p_ + n_, bytes.data(), bytes.size());
  n_ += bytes.size();
  return true;
}

#if defined(_WIN32)

Mapeamento::~Mapeamento() {
  if (p_) UnmapViewOfFile(p_);
}

std::error_code Mapeamento::abrir(const std::filesystem::path& ficheiro) {
  auto erro = [] {
    return std::error_code(static_cast<int>(GetLastError()), std::system_category());
  };
  HANDLE f = CreateFileW(ficheiro.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (f == INVALID_HANDLE_VALUE) return erro();
  LARGE_INTEGER t{};
  std::error_code ec;
  if (!GetFileSizeEx(f, &t)) ec = erro();
  // An empty file cannot be mapped, and needs no view.
  if (!ec && t.QuadPart > 0) {
    HANDLE m = CreateFileMappingW(f, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (!m) {
      ec = erro();
    } else {
      // The view keeps the mapping and the file open by itself.
      void* v = MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0);
      if (!v) ec = erro();
      CloseHandle(m);
      if (v) {
        p_ = static_cast<const char*>(v);
        n_ = static_cast<std::size_t>(t.QuadPart);
      }
    }
  }
  CloseHandle(f);
  return ec;
}

bool lerFicheiro(const std::filesystem::path& ficheiro, Bloco& b) {
  std::ifstream f(ficheiro, std::ios::binary);
  if (!f) return false;
  std::error_code ec;
  auto tamanho = std::filesystem::file_size(ficheiro, ec);
  if (ec || !b.reservar(static_cast<std::size_t>(tamanho) + 1)) return false;
  b.redimensionar(0);
  for (;;) {
    // The file may have grown since it was measured.
    if (b.tamanho() == b.capacidade() && !b.reservar(2 * b.capacidade())) return false;
    f.read(b.dados() + b.tamanho(), static_cast<std::streamsize>(b.capacidade() - b.tamanho()));
    if (f.gcount() <= 0) break;
    b.redimensionar(b.tamanho() + static_cast<std::size_t>(f.gcount()));
  }
  return !f.bad();
}

#else

Mapeamento::~Mapeamento() {
  if (p_) ::munmap(const_cast<char*>(p_), n_);
}

std::error_code Mapeamento::abrir(const std::filesystem::path& ficheiro) {
  int fd = ::open(ficheiro.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::error_code(errno, std::generic_category());
  struct stat st;
  std::error_code ec;
  if (::fstat(fd, &st) != 0) ec = std::error_code(errno, std::generic_category());
  // An empty file cannot be mapped, and needs no view.
  if (!ec && st.st_size > 0) {
    std::size_t n = static_cast<std::size_t>(st.st_size);
    void* v = ::mmap(nullptr, n, PROT_READ, MAP_SHARED, fd, 0);
    if (v == MAP_FAILED) {
      ec = std::error_code(errno, std::generic_category());
    } else {
      // Read front to back, once: pages behind may go early.
      ::madvise(v, n, MADV_SEQUENTIAL);
      p_ = static_cast<const char*>(v);
      n_ = n;
    }
  }
  ::close(fd);
  return ec;
}

bool lerFicheiro(const std::filesystem::path& ficheiro, Bloco& b) {
  int fd = ::open(ficheiro.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && b.reservar(static_cast<std::size_t>(st.st_size) + 1);
  b.redimensionar(0);
  while (ok) {
    // The file may have grown since it was measured.
    if (b.tamanho() == b.capacidade() && !b.reservar(2 * b.capacidade())) ok = false;
    if (!ok) break;
    ssize_t n = ::read(fd, b.dados() + b.tamanho(), b.capacidade() - b.tamanho());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    b.redimensionar(b.tamanho() + static_cast<std::size_t>(n));
  }
  ::close(fd);
  return ok;
}

#endif

#if defined(_WIN32)
// The system's heap is one for all threads, and gives large blocks straight
// back to the system when they are freed: nothing to set up or ask for.
void devolverMemoriaLivre() {}
void prepararMemoria() {}
#else
void prepararMemoria() {
  // Two: the machines are small, and two threads may still allocate at once.
  ::mallopt(M_ARENA_MAX, 2);
}

void devolverMemoriaLivre() {
  ::malloc_trim(0);
}
#endif

}  // namespace plataforma
