#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <utility>

#include "instalador_scripts.h"
#include "plataforma.h"
#include "plataforma_linux_processo.h"

extern "C" const char tavik_icone_inicio[];
extern "C" const char tavik_icone_fim[];

namespace plataforma {
namespace fs = std::filesystem;

namespace {

std::error_code erroSistema() {
  return std::error_code(errno, std::generic_category());
}

// Every byte, however many calls the kernel takes to accept them; `contados`
// grows by what reached the file, an error part way included.
std::error_code escreverTudo(int fd, std::string_view bytes, std::uint64_t& contados) {
  const char* p = bytes.data();
  size_t falta = bytes.size();
  while (falta > 0) {
    ssize_t n = ::write(fd, p, falta);
    if (n < 0) {
      if (errno == EINTR) continue;
      return erroSistema();
    }
    p += n;
    falta -= static_cast<size_t>(n);
    contados += static_cast<std::uint64_t>(n);
  }
  return {};
}

// Closes on every path out, so an early error return never leaks the descriptor.
struct Descritor {
  int fd;
  ~Descritor() {
    if (fd >= 0) ::close(fd);
  }
};

std::error_code sincronizarPasta(const fs::path& pasta) {
  Descritor d{::open(pasta.empty() ? "." : pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (d.fd < 0) return erroSistema();
  if (::fsync(d.fd) != 0) return erroSistema();
  return {};
}

// Starts a program without waiting for it: in `pasta` when one is given,
// reading `entrada` when that is not -1, its output discarded when asked.
// Returns posix_spawn's error number, 0 once it runs as `pid`.
int lancarEm(const fs::path& programa, const std::vector<std::string>& argumentos,
             const fs::path& pasta, int entrada, bool semSaida, pid_t& pid) {
  ComoLancar como;
  como.pasta = pasta;
  como.entrada = entrada;
  como.semSaida = semSaida;
  // Whatever else is open here (the listener, a request's socket, a file a
  // library opened without close-on-exec) stays here: a browser holding the
  // listener would keep the port taken long after the register ended.
  como.soAsTres = true;
  return lancarProcesso(programa, argumentos, como, pid);
}

}  // namespace

std::string mensagemErro(const std::error_code& ec) {
  return ec.message();
}

std::string ambiente(const char* nome) {
  const char* v = std::getenv(nome);
  return v ? std::string(v) : std::string();
}

fs::path pastaConfiguracao() {
  std::string xdg = ambiente("XDG_CONFIG_HOME");
  if (!xdg.empty()) return fs::path(xdg);
  return fs::path(ambiente("HOME")) / ".config";
}

std::optional<fs::path> executavel() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty()) return std::nullopt;
  return p;
}

const char* nomeExecutavel() {
  return "Tavik Caixa";
}

std::optional<bool> mesmoFicheiro(const fs::path& a, const fs::path& b) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return std::nullopt;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string aleatorio(std::size_t n) {
  std::string r(n, '\0');
  std::size_t lidos = 0;
  while (lidos < n) {
    ssize_t k = ::getrandom(r.data() + lidos, n - lidos, 0);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return {};
    lidos += static_cast<std::size_t>(k);
  }
  return r;
}

fs::path pastaPrivadaUtilizador() {
  fs::path dados = ambiente("XDG_DATA_HOME");
  if (!dados.is_absolute()) {
    std::string casa = ambiente("HOME");
    if (casa.empty()) return {};
    dados = fs::path(casa) / ".local" / "share";
  }
  return dados / "tavik-caixa";
}

void naoHerdar(std::intptr_t pega) {
  int fd = static_cast<int>(pega);
  int bandeiras = ::fcntl(fd, F_GETFD);
  if (bandeiras >= 0) ::fcntl(fd, F_SETFD, bandeiras | FD_CLOEXEC);
}

std::chrono::milliseconds tempoSuspenso() {
  // The monotonic clock stops while the computer sleeps; the boot clock
  // does not. Their difference is the time spent asleep.
  timespec mono{}, boot{};
  if (::clock_gettime(CLOCK_MONOTONIC, &mono) != 0 || ::clock_gettime(CLOCK_BOOTTIME, &boot) != 0)
    return std::chrono::milliseconds(0);
  auto ms = [](const timespec& t) {
    return std::chrono::milliseconds(static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000);
  };
  return std::max(ms(boot) - ms(mono), std::chrono::milliseconds(0));
}

std::error_code criarPastaPrivada(const fs::path& pasta) {
  if (pasta.empty()) return std::make_error_code(std::errc::invalid_argument);
  struct stat st;
  if (::stat(pasta.c_str(), &st) == 0) {
    return S_ISDIR(st.st_mode) ? std::error_code()
                               : std::make_error_code(std::errc::not_a_directory);
  }
  fs::path pai = pasta.parent_path();
  if (!pai.empty() && pai != pasta) {
    if (auto ec = criarPastaPrivada(pai)) return ec;
  }
  if (::mkdir(pasta.c_str(), 0700) != 0 && errno != EEXIST) return erroSistema();
  return {};
}

EscritaDuravel::~EscritaDuravel() {
  if (pega_ >= 0) ::close(static_cast<int>(pega_));
}

std::error_code EscritaDuravel::abrir(const fs::path& ficheiro) {
  int fd = ::open(ficheiro.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return erroSistema();
  pega_ = fd;
  return {};
}

std::error_code EscritaDuravel::escrever(std::string_view bytes) {
  int fd = static_cast<int>(pega_);
  if (auto ec = escreverTudo(fd, bytes, escritos_)) return ec;
  // A large body keeps arriving for a while: the disk takes what is written
  // meanwhile instead of all of it at the final flush. Only a hint, so a
  // failure here changes nothing; the flush below decides.
  constexpr std::uint64_t kLote = 8 << 20;
  if (escritos_ - aCaminho_ >= kLote) {
    ::sync_file_range(fd, static_cast<off_t>(aCaminho_), static_cast<off_t>(escritos_ - aCaminho_),
                      SYNC_FILE_RANGE_WRITE);
    aCaminho_ = escritos_;
  }
  return {};
}

std::error_code EscritaDuravel::concluir() {
  int fd = static_cast<int>(pega_);
  // Without this a power cut after the rename can leave an empty file under
  // the real name: the rename reaches the disk before the data does.
  if (::fdatasync(fd) != 0) return erroSistema();
  pega_ = -1;
  if (::close(fd) != 0) return erroSistema();
  return {};
}

std::error_code substituir(const fs::path& origem, const fs::path& destino) {
  if (::rename(origem.c_str(), destino.c_str()) != 0) return erroSistema();
  // The rename itself lives in the folder; flush it so it survives a power cut.
  return sincronizarPasta(destino.parent_path());
}

AcrescentoDuravel::~AcrescentoDuravel() {
  fechar();
}

void AcrescentoDuravel::fechar() {
  if (pega_ >= 0) ::close(static_cast<int>(pega_));
  pega_ = -1;
}

std::error_code AcrescentoDuravel::abrir(const fs::path& ficheiro) {
  fechar();
  struct stat antes;
  bool novo = ::stat(ficheiro.c_str(), &antes) != 0;
  int fd = ::open(ficheiro.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return erroSistema();
  pega_ = fd;
  off_t fim = ::lseek(fd, 0, SEEK_END);
  if (fim < 0) {
    auto ec = erroSistema();
    fechar();
    return ec;
  }
  tamanho_ = static_cast<std::uint64_t>(fim);
  // A new name lives in the folder: without this a power cut can lose the
  // whole file along with records already answered for.
  if (novo) {
    if (auto ec = sincronizarPasta(ficheiro.parent_path())) {
      fechar();
      return ec;
    }
  }
  return {};
}

std::error_code AcrescentoDuravel::cortar(std::uint64_t n) {
  int fd = static_cast<int>(pega_);
  if (::ftruncate(fd, static_cast<off_t>(n)) != 0) return erroSistema();
  if (::lseek(fd, static_cast<off_t>(n), SEEK_SET) < 0) return erroSistema();
  tamanho_ = n;
  return {};
}

std::error_code AcrescentoDuravel::escrever(std::string_view bytes) {
  return escreverTudo(static_cast<int>(pega_), bytes, tamanho_);
}

std::error_code AcrescentoDuravel::sincronizar() {
  if (::fdatasync(static_cast<int>(pega_)) != 0) return erroSistema();
  return {};
}

LeituraAleatoria::~LeituraAleatoria() {
  if (pega_ >= 0) ::close(static_cast<int>(pega_));
}

std::error_code LeituraAleatoria::abrir(const fs::path& ficheiro) {
  int fd = ::open(ficheiro.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return erroSistema();
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    auto ec = erroSistema();
    ::close(fd);
    return ec;
  }
  if (pega_ >= 0) ::close(static_cast<int>(pega_));
  pega_ = fd;
  tamanho_ = static_cast<std::uint64_t>(st.st_size);
  return {};
}

bool LeituraAleatoria::ler(std::uint64_t posicao, char* destino, std::size_t n) const {
  while (n > 0) {
    ssize_t r = ::pread(static_cast<int>(pega_), destino, n, static_cast<off_t>(posicao));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    destino += r;
    n -= static_cast<size_t>(r);
    posicao += static_cast<std::uint64_t>(r);
  }
  return true;
}

std::error_code ligacaoFisica(const fs::path& existente, const fs::path& novo) {
  if (::link(existente.c_str(), novo.c_str()) != 0) return erroSistema();
  return {};
}

bool lerFicheiro(const fs::path& ficheiro, std::string& bytes) {
  Descritor d{::open(ficheiro.c_str(), O_RDONLY | O_CLOEXEC)};
  if (d.fd < 0) return false;
  struct stat st;
  if (::fstat(d.fd, &st) != 0) return false;
  // Sized from the start: the docs map can be hundreds of megabytes.
  bytes.assign(static_cast<size_t>(st.st_size), '\0');
  size_t lidos = 0;
  for (;;) {
    if (lidos == bytes.size()) bytes.resize(bytes.size() + (1 << 16));
    ssize_t n = ::read(d.fd, bytes.data() + lidos, bytes.size() - lidos);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    lidos += static_cast<size_t>(n);
  }
  bytes.resize(lidos);
  return true;
}

std::string dataLocal() {
  std::time_t agora = std::time(nullptr);
  std::tm t{};
  ::localtime_r(&agora, &t);
  char texto[32];
  std::snprintf(texto, sizeof texto, "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  return texto;
}

std::string instanteLocal() {
  std::time_t agora = std::time(nullptr);
  std::tm t{};
  ::localtime_r(&agora, &t);
  char texto[40];
  std::snprintf(texto, sizeof texto, "%04d-%02d-%02d-%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return texto;
}

std::string nomeMaquina() {
  char nome[256] = {};
  if (::gethostname(nome, sizeof nome - 1) != 0) return std::string();
  return nome;
}

std::optional<fs::path> procurarPrograma(std::string_view nome) {
  std::string caminho = ambiente("PATH");
  size_t inicio = 0;
  while (inicio <= caminho.size()) {
    size_t fim = caminho.find(':', inicio);
    if (fim == std::string::npos) fim = caminho.size();
    std::string pasta = caminho.substr(inicio, fim - inicio);
    if (!pasta.empty()) {
      fs::path p = fs::path(pasta) / nome;
      if (::access(p.c_str(), X_OK) == 0) return p;
    }
    inicio = fim + 1;
  }
  return std::nullopt;
}

std::error_code iniciar(const fs::path& programa, const std::vector<std::string>& argumentos,
                        const fs::path& pasta) {
  pid_t pid = 0;
  int r = lancarEm(programa, argumentos, pasta, -1, false, pid);
  if (r != 0) return std::error_code(r, std::generic_category());
  // Reap it whenever it ends, so no defunct process lingers beside the register.
  std::thread([pid] {
    int estado = 0;
    while (::waitpid(pid, &estado, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

std::vector<fs::path> navegadores() {
  std::vector<fs::path> achados;
  for (const char* nome : {"chromium", "google-chrome", "microsoft-edge"}) {
    if (auto p = procurarPrograma(nome)) achados.push_back(*p);
  }
  return achados;
}

// The window manager knows the panels; a maximised window is fitted to them.
std::optional<Area> areaTrabalho() {
  return std::nullopt;
}

void abrirEndereco(const std::string& endereco) {
  if (auto p = procurarPrograma("xdg-open")) iniciar(*p, {endereco});
}

// --- Dialogue, shortcuts and removal ---------------------------------------

namespace {

// Starts a program with the given standard input (-1 keeps this process's)
// and its output discarded; returns its process id, or -1.
pid_t lancar(const fs::path& programa, const std::vector<std::string>& argumentos, int entrada,
             bool semSaida) {
  pid_t pid = -1;
  return lancarEm(programa, argumentos, {}, entrada, semSaida, pid) == 0 ? pid : -1;
}

// The exit status of a program run to its end; -1 when it did not run or
// did not exit normally.
int esperarPor(pid_t pid) {
  if (pid < 0) return -1;
  int estado = 0;
  while (::waitpid(pid, &estado, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
}

constexpr unsigned kTipoPergunta = 33;
constexpr unsigned kTipoErro = 16;
constexpr int kOk = 1;
constexpr int kCancelar = 2;

bool haEcra() {
  return !ambiente("DISPLAY").empty() || !ambiente("WAYLAND_DISPLAY").empty();
}

int msgZenity(const fs::path& zenity, std::string_view titulo, std::string_view texto,
              unsigned tipo) {
  const char* especie = tipo == kTipoPergunta ? "--question"
                        : tipo == kTipoErro   ? "--error"
                                              : "--info";
  // Markup off: a path or a system message is shown as written, never read as tags.
  std::vector<std::string> args{especie, "--no-markup", "--title=" + std::string(titulo),
                                "--text=" + std::string(texto)};
  if (tipo == kTipoPergunta) {
    args.push_back("--ok-label=OK");
    args.push_back("--cancel-label=Cancelar");
  }
  int estado = esperarPor(lancar(zenity, args, -1, true));
  if (tipo != kTipoPergunta) return kOk;
  return estado == 0 ? kOk : kCancelar;
}

int msgTerminal(std::string_view titulo, std::string_view texto, unsigned tipo) {
  std::fprintf(stderr, "\n%.*s\n\n%.*s\n", static_cast<int>(titulo.size()), titulo.data(),
               static_cast<int>(texto.size()), texto.data());
  if (tipo != kTipoPergunta) return kOk;
  std::fprintf(stderr, "\nContinuar? [s/N] ");
  char linha[64] = {};
  if (!std::fgets(linha, sizeof linha, stdin)) return kCancelar;
  return linha[0] == 's' || linha[0] == 'S' ? kOk : kCancelar;
}

fs::path pastaMenu() {
  std::string dados = ambiente("XDG_DATA_HOME");
  fs::path base = dados.empty() ? fs::path(ambiente("HOME")) / ".local" / "share" : fs::path(dados);
  return base / "applications";
}

// The desktop folder as the desktop names it (user-dirs.dirs), else ~/Desktop.
fs::path pastaAmbienteTrabalho() {
  const std::string casa = ambiente("HOME");
  std::string conteudo;
  if (lerFicheiro(pastaConfiguracao() / "user-dirs.dirs", conteudo)) {
    const std::string chave = "XDG_DESKTOP_DIR=\"";
    size_t i = conteudo.find(chave);
    if (i != std::string::npos && (i == 0 || conteudo[i - 1] == '\n')) {
      i += chave.size();
      size_t fim = conteudo.find('"', i);
      std::string valor = conteudo.substr(i, fim == std::string::npos ? 0 : fim - i);
      if (valor.rfind("$HOME", 0) == 0) valor = casa + valor.substr(5);
      if (!valor.empty() && valor[0] == '/') return fs::path(valor);
    }
  }
  return fs::path(casa) / "Desktop";
}

void escreverAtalho(const fs::path& ficheiro, const EntradaAtalho& e) {
  if (escreverDuravel(ficheiro, entradaDesktop(e))) return;
  // Desktops launch only entries marked executable by their owner.
  ::chmod(ficheiro.c_str(), 0700);
}

constexpr const char* kAtalho = "Tavik Caixa.desktop";
constexpr const char* kAtalhoDesinstalar = "Desinstalar Tavik Caixa.desktop";

}  // namespace

void criarAtalhos(const fs::path& programa, const fs::path& base) {
  // The icon the Windows shortcuts take from the executable, as a file of its own.
  const fs::path icone = base / "Tavik Caixa.png";
  const bool comIcone = !escreverDuravel(
      icone, std::string_view(tavik_icone_inicio,
                              static_cast<size_t>(tavik_icone_fim - tavik_icone_inicio)));
  EntradaAtalho caixa{"Tavik Caixa",
                      programa.string(),
                      "",
                      base.string(),
                      "Tavik Caixa - Morvane Consultores",
                      comIcone ? icone.string() : ""};
  EntradaAtalho desinstalar{
      "Desinstalar Tavik Caixa", programa.string(), "--desinstalar", "", "", ""};
  const fs::path menu = pastaMenu();
  if (!criarPastaPrivada(menu)) {
    escreverAtalho(menu / kAtalho, caixa);
    escreverAtalho(menu / kAtalhoDesinstalar, desinstalar);
  }
  // A desktop that shows no folder of its own gets none made for it.
  std::error_code ec;
  const fs::path mesa = pastaAmbienteTrabalho();
  if (fs::is_directory(mesa, ec)) escreverAtalho(mesa / kAtalho, caixa);
}

void removerAtalhos() {
  for (const fs::path& pasta : {pastaAmbienteTrabalho(), pastaMenu()}) {
    ::unlink((pasta / kAtalho).c_str());
    ::unlink((pasta / kAtalhoDesinstalar).c_str());
  }
}

int msg(std::string_view titulo, std::string_view texto, unsigned tipo) {
  if (haEcra()) {
    if (auto zenity = procurarPrograma("zenity")) return msgZenity(*zenity, titulo, texto, tipo);
  }
  if (::isatty(STDIN_FILENO)) return msgTerminal(titulo, texto, tipo);
  // Nobody can answer: a question is not accepted, anything else is still said.
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(titulo.size()), titulo.data(),
               static_cast<int>(texto.size()), texto.data());
  return tipo == kTipoPergunta ? kCancelar : kOk;
}

void removerAoSair(const std::vector<fs::path>& ficheiros) {
  // The same road as on Windows: the deleting shell reads a pipe whose only
  // writer is this process, so it meets the end of its input exactly when
  // this process has ended, however long the last message stays open.
  int tubo[2];
  if (::pipe2(tubo, O_CLOEXEC) != 0) return;
  std::vector<std::string> args{"-c", "cat >/dev/null; exec rm -f -- \"$@\"", "remover"};
  for (const auto& f : ficheiros) args.push_back(f.string());
  lancar("/bin/sh", args, tubo[0], true);
  ::close(tubo[0]);
  // tubo[1] stays open, and out of every other child, until the process ends.
}

std::error_code executarEsperando(const fs::path& programa,
                                  const std::vector<std::string>& argumentos) {
  pid_t pid = lancar(programa, argumentos, -1, true);
  if (pid < 0) return std::make_error_code(std::errc::no_such_file_or_directory);
  esperarPor(pid);
  return {};
}

}  // namespace plataforma
