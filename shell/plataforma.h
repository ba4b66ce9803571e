#pragma once

// Everything the shell asks of the operating system goes through here, so
// the rest of the shell builds unchanged for every system it runs on.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace plataforma {

// Whether the listener may take the port over from connections still closing.
// Where the system lets a second listener share a reusable port, it must not.
#if defined(_WIN32)
inline constexpr bool kPortaReutilizavel = false;
#else
inline constexpr bool kPortaReutilizavel = true;
#endif

// An environment variable's value (UTF-8); empty when unset.
std::string ambiente(const char* nome);

// An error's text in UTF-8, as the system words it in the user's language:
// on Windows the narrow message follows the code page, which mangles every
// accented letter on its way to the page.
std::string mensagemErro(const std::error_code& ec);

// Paths to and from UTF-8 text. The narrow forms of std::filesystem follow
// the system's code page on Windows, which cannot hold every user's name.
inline std::filesystem::path caminho(std::string_view utf8) {
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}
inline std::string texto(const std::filesystem::path& p) {
  std::u8string u = p.u8string();
  return std::string(reinterpret_cast<const char*>(u.data()), u.size());
}

// The user's configuration folder (Windows: the roaming application-data folder).
std::filesystem::path pastaConfiguracao();

// The absolute path of the running executable, when it can be found.
std::optional<std::filesystem::path> executavel();

// Whether two paths name one and the same file, however each is spelt
// (links, letter case, short names); nullopt when either cannot be looked at.
std::optional<bool> mesmoFicheiro(const std::filesystem::path& a, const std::filesystem::path& b);

// The installed executable's file name.
const char* nomeExecutavel();

// Creates a folder and its missing parents, readable by the owner only.
std::error_code criarPastaPrivada(const std::filesystem::path& pasta);

// Creates or truncates a file (owner read and write only), writes every byte
// and flushes them to the disk before returning.
std::error_code escreverDuravel(const std::filesystem::path& ficheiro, std::string_view bytes);

// The same piece by piece, for bytes that are still arriving.
class EscritaDuravel {
 public:
  EscritaDuravel() = default;
  ~EscritaDuravel();
  EscritaDuravel(const EscritaDuravel&) = delete;
  EscritaDuravel& operator=(const EscritaDuravel&) = delete;

  // Creates or truncates the file, owner read and write only.
  std::error_code abrir(const std::filesystem::path& ficheiro);
  // Every byte, after those written before. The system may start taking
  // them to the disk at once, so that the final flush has less left to do.
  std::error_code escrever(std::string_view bytes);
  // Flushes every byte to the disk and closes the file.
  std::error_code concluir();

 private:
  std::intptr_t pega_ = -1;
  std::uint64_t escritos_ = 0;
  std::uint64_t aCaminho_ = 0;  // bytes already sent on their way to the disk
};

// A file that only grows: each record is written after the last and made
// durable before the caller answers for it. Opening keeps what is there.
class AcrescentoDuravel {
 public:
  AcrescentoDuravel() = default;
  ~AcrescentoDuravel();
  AcrescentoDuravel(const AcrescentoDuravel&) = delete;
  AcrescentoDuravel& operator=(const AcrescentoDuravel&) = delete;

  // Opens or creates the file (owner read and write only) and makes its
  // name durable when it is new.
  std::error_code abrir(const std::filesystem::path& ficheiro);
  // Cuts the file back to `n` bytes (a record that failed half way must not
  // stay in front of the next one).
  std::error_code cortar(std::uint64_t n);
  std::error_code escrever(std::string_view bytes);
  // Every byte written so far on the disk.
  std::error_code sincronizar();
  std::uint64_t tamanho() const { return tamanho_; }
  bool aberto() const { return pega_ != -1; }
  void fechar();

 private:
  std::intptr_t pega_ = -1;
  std::uint64_t tamanho_ = 0;
};

// A file read at any offset by many readers at once. The file stays
// readable through the handle after another file is renamed over its name.
class LeituraAleatoria {
 public:
  LeituraAleatoria() = default;
  ~LeituraAleatoria();
  LeituraAleatoria(const LeituraAleatoria&) = delete;
  LeituraAleatoria& operator=(const LeituraAleatoria&) = delete;

  std::error_code abrir(const std::filesystem::path& ficheiro);
  std::uint64_t tamanho() const { return tamanho_; }
  // Exactly `n` bytes from `posicao` into `destino`; false on error or short file.
  bool ler(std::uint64_t posicao, char* destino, std::size_t n) const;

 private:
  std::intptr_t pega_ = -1;
  std::uint64_t tamanho_ = 0;
};

// Replaces `destino` by `origem` in one step and makes the new name durable.
std::error_code substituir(const std::filesystem::path& origem,
                           const std::filesystem::path& destino);

// A second name for an existing file, on the same disk; fails when `novo` exists.
std::error_code ligacaoFisica(const std::filesystem::path& existente,
                              const std::filesystem::path& novo);

// Whole file; false when it cannot be read.
bool lerFicheiro(const std::filesystem::path& ficheiro, std::string& bytes);

// Bytes from the system's random generator; empty when it fails.
std::string aleatorio(std::size_t n);

// A folder of the user's own for what no other account may read (Linux: the
// user's data folder; Windows: the user's local application data). Empty
// when it cannot be worked out.
std::filesystem::path pastaPrivadaUtilizador();

// Keeps a socket or file out of every program this process starts.
void naoHerdar(std::intptr_t pega);

// How long the computer has spent asleep since it started, as far as the
// system keeps count: it grows across every suspend and at no other time.
std::chrono::milliseconds tempoSuspenso();

// Today's local date as YYYY-MM-DD.
std::string dataLocal();

// The local date and time to the second as YYYY-MM-DD-HHMMSS.
std::string instanteLocal();

// The computer's name; empty when it cannot be read.
std::string nomeMaquina();

// The first executable of that name on the search path.
std::optional<std::filesystem::path> procurarPrograma(std::string_view nome);

// Starts a program without waiting for it; `pasta` empty keeps the current folder.
std::error_code iniciar(const std::filesystem::path& programa,
                        const std::vector<std::string>& argumentos,
                        const std::filesystem::path& pasta = {});

// Browsers that can show the page as an app window, best first.
std::vector<std::filesystem::path> navegadores();

// The part of the main screen left to windows (without the taskbar), in
// pixels; none where the system does not say.
struct Area {
  int x, y, largura, altura;
};
std::optional<Area> areaTrabalho();

// Opens an address in the user's default browser; a failure is ignored.
void abrirEndereco(const std::string& endereco);

// The shortcuts that start the register and its uninstaller; failures are silent.
void criarAtalhos(const std::filesystem::path& programa, const std::filesystem::path& base);
void removerAtalhos();

// Tells the user something or asks; returns the button pressed (1 is OK).
int msg(std::string_view titulo, std::string_view texto, unsigned tipo);

// Removes the installed executable and its set-aside copy once this process
// has ended, however long it still lives: a running program cannot be
// deleted on Windows.
void removerAoSair(const std::vector<std::filesystem::path>& ficheiros);

// Starts a program with no window of its own and waits until it ends.
std::error_code executarEsperando(const std::filesystem::path& programa,
                                  const std::vector<std::string>& argumentos);

#if defined(_WIN32)
// Runs a PowerShell script hidden and waits for it; callers ignore the result.
std::error_code ps(const std::string& script);
#endif

}  // namespace plataforma
