// The platform layer on Windows: wide-character system calls throughout,
// with UTF-8 at the boundary to the rest of the shell.

// windows.h first: the other system headers build on it.
#include <windows.h>
//
#include <bcrypt.h>
#include <knownfolders.h>
#include <realtimeapiset.h>
#include <shlobj.h>

#include <cstdio>
#include <mutex>
#include <vector>

#include "instalador_scripts.h"
#include "plataforma.h"
#include "texto_windows.h"

namespace plataforma {
namespace fs = std::filesystem;

namespace {

// Reads the calling thread's last Win32 error, so it must run right after the failing call, before
// any other API call can overwrite it.
std::error_code ultimoErro() {
  return std::error_code(static_cast<int>(GetLastError()), std::system_category());
}

// Every byte, in calls no larger than WriteFile takes; `contados` grows by
// what reached the file, an error part way included.
std::error_code escreverTudo(HANDLE h, std::string_view bytes, std::uint64_t& contados) {
  // Each pass asks for at most 1 GiB (1u << 30), which fits a DWORD. A short write just moves p on
  // and loops for the rest. Example: 3 GiB take three calls when each one is written whole.
  const char* p = bytes.data();
  size_t falta = bytes.size();
  while (falta > 0) {
    DWORD bloco = static_cast<DWORD>(std::min<size_t>(falta, 1u << 30));
    DWORD escritos = 0;
    if (!WriteFile(h, p, bloco, &escritos, nullptr)) return ultimoErro();
    p += escritos;
    falta -= escritos;
    contados += escritos;
  }
  return {};
}

// Closes the handle when it goes out of scope, so every early return below releases it. Null and
// INVALID_HANDLE_VALUE are both skipped, since CreateFileW reports failure with the latter.
struct Pega {
  HANDLE h;
  ~Pega() {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

// One argument as the C runtime of the started program splits it again.
void juntarArgumento(std::wstring& linha, const std::wstring& a) {
  // Arguments are separated by one space. One with no blank or quote goes in as it is. An empty
  // one falls through to the quoting below and becomes "", so it still counts as an argument.
  if (!linha.empty()) linha += L' ';
  if (!a.empty() && a.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    linha += a;
    return;
  }
  linha += L'"';
  size_t barras = 0;
  for (wchar_t c : a) {
    if (c == L'\\') {
      ++barras;
    } else if (c == L'"') {
      linha.append(barras * 2 + 1, L'\\');
      barras = 0;
    } else {
      barras = 0;
    }
    linha += c;
  }
  linha.append(barras, L'\\');  // doubled before the closing quote
  linha += L'"';
}

// The program goes first, quoted by the same rules, since the started program sees it as its first
// argument. Each UTF-8 argument is widened with largo before it is joined.
std::wstring linhaDeComando(const fs::path& programa, const std::vector<std::string>& argumentos) {
  std::wstring linha;
  juntarArgumento(linha, programa.wstring());
  for (const auto& a : argumentos) juntarArgumento(linha, largo(a));
  return linha;
}

// CreateProcessW; a bare program name is looked up on the search path.
std::error_code criarProcesso(const fs::path& programa, std::wstring linha, const fs::path& pasta,
                              DWORD bandeiras, bool oculto, HANDLE entrada, HANDLE* processo) {
  // cb carries the size of the extended structure, which the system checks when
  // EXTENDED_STARTUPINFO_PRESENT is set.
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  if (oculto) {
    si.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
    si.StartupInfo.wShowWindow = SW_HIDE;
  }
  std::vector<char> atributos;
  BOOL herdar = FALSE;
  if (entrada) {
    // Only the one handle is inherited, so no other child keeps it open.
    SIZE_T tamanho = 0;
    // This first call only reports the buffer size for one attribute, and its failure is expected.
    // If building the list fails, the child still gets the handle as its standard input but
    // inherits every inheritable handle of this process.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &tamanho);
    atributos.resize(tamanho);
    auto lista = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(atributos.data());
    if (InitializeProcThreadAttributeList(lista, 1, 0, &tamanho) &&
        UpdateProcThreadAttribute(lista, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &entrada,
                                  sizeof entrada, nullptr, nullptr)) {
      si.lpAttributeList = lista;
      bandeiras |= EXTENDED_STARTUPINFO_PRESENT;
    }
    si.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = entrada;
    herdar = TRUE;
  }
  // A null application name makes CreateProcessW take the program from the first token of the
  // command line and search for it. A path with a folder is used as given.
  std::wstring exe = programa.wstring();
  const wchar_t* nome = programa.has_parent_path() ? exe.c_str() : nullptr;
  PROCESS_INFORMATION pi{};
  BOOL ok = CreateProcessW(nome, linha.data(), nullptr, nullptr, herdar, bandeiras, nullptr,
                           pasta.empty() ? nullptr : pasta.c_str(), &si.StartupInfo, &pi);
  // The attribute list is needed only during the call, so it is deleted whether or not the process
  // started.
  if (si.lpAttributeList) DeleteProcThreadAttributeList(si.lpAttributeList);
  if (!ok) return ultimoErro();
  // The thread handle is never used. The process handle either goes to the caller, who must close
  // it, or is closed here, which does not stop the child.
  CloseHandle(pi.hThread);
  if (processo)
    *processo = pi.hProcess;
  else
    CloseHandle(pi.hProcess);
  return {};
}

// Rename with POSIX semantics (Windows 10 1809 and later, NTFS): replaces
// a file that others hold open with FILE_SHARE_DELETE.
bool substituirAberto(const fs::path& origem, const fs::path& destino) {
  // The rename record is built by hand: fixed fields followed by the target name. Its length is
  // given in bytes and it is not null-terminated. sizeof(Renomear) already counts one character of
  // nome, so the buffer holds the whole name.
  constexpr DWORD kSubstituir = 0x1, kPosix = 0x2;
  constexpr auto kRenomearEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
  struct Renomear {
    DWORD bandeiras;
    HANDLE raiz;
    DWORD comprimento;
    WCHAR nome[1];
  };
  std::wstring alvo = destino.wstring();
  std::vector<char> memoria(sizeof(Renomear) + alvo.size() * sizeof(WCHAR));
  auto* info = reinterpret_cast<Renomear*>(memoria.data());
  info->bandeiras = kSubstituir | kPosix;
  info->raiz = nullptr;
  info->comprimento = static_cast<DWORD>(alvo.size() * sizeof(WCHAR));
  std::copy(alvo.begin(), alvo.end(), info->nome);
  // A rename needs DELETE access on the source. Sharing everything lets it be opened while others
  // hold the source.
  Pega p{CreateFileW(origem.c_str(), DELETE | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (p.h == INVALID_HANDLE_VALUE) return false;
  if (!SetFileInformationByHandle(p.h, kRenomearEx, info, static_cast<DWORD>(memoria.size())))
    return false;
  // A failed flush reports failure even though the name may already have changed.
  return FlushFileBuffers(p.h) != 0;
}

}  // namespace

// System codes get the system's message and generic (errno) codes the C runtime's. Both are wide
// text that is then narrowed to UTF-8. Trailing line breaks and spaces are trimmed. An empty
// result falls back to "erro " plus the number, e.g. "erro 1234".
std::string mensagemErro(const std::error_code& ec) {
  std::wstring w;
  if (ec.category() == std::system_category()) {
    wchar_t* texto = nullptr;
    DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(ec.value()), 0, reinterpret_cast<wchar_t*>(&texto), 0, nullptr);
    if (n > 0 && texto) w.assign(texto, n);
    // The ALLOCATE_BUFFER flag makes FormatMessageW allocate with LocalAlloc. LocalFree ignores
    // the null pointer left when formatting failed.
    LocalFree(texto);
  } else if (ec.category() == std::generic_category()) {
    wchar_t texto[256];
    if (_wcserror_s(texto, 256, ec.value()) == 0) w = texto;
  } else {
    return ec.message();  // the shell's own categories are UTF-8 already
  }
  while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r' || w.back() == L' ')) w.pop_back();
  return w.empty() ? "erro " + std::to_string(ec.value()) : estreito(w);
}

// The first call returns the size including the terminator, and the second the characters copied
// without it, so the resize drops the null. Example: "abc" gives 4, then 3. A missing variable and
// an empty one both give an empty string.
std::string ambiente(const char* nome) {
  std::wstring n = largo(nome);
  DWORD tamanho = GetEnvironmentVariableW(n.c_str(), nullptr, 0);
  if (tamanho == 0) return std::string();
  std::wstring v(tamanho, L'\0');
  DWORD lidos = GetEnvironmentVariableW(n.c_str(), v.data(), tamanho);
  v.resize(lidos);
  return estreito(v);
}

// Empty path when the folder is not found. The buffer is freed in every case, as
// SHGetKnownFolderPath requires.
fs::path pastaConfiguracao() {
  PWSTR p = nullptr;
  fs::path r;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &p))) r = fs::path(p);
  CoTaskMemFree(p);
  return r;
}

// When the path does not fit, GetModuleFileNameW truncates and returns the buffer size. So only a
// count below the size proves the whole path was read. The buffer doubles from MAX_PATH (260, 520,
// …) until it fits.
std::optional<fs::path> executavel() {
  std::wstring w(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, w.data(), static_cast<DWORD>(w.size()));
    if (n == 0) return std::nullopt;
    if (n < w.size()) {
      w.resize(n);
      return fs::path(w);
    }
    w.resize(w.size() * 2);
  }
}

const char* nomeExecutavel() {
  return "Tavik Caixa.exe";
}

namespace {

// The volume and file index: one file has one, whatever the name that
// reaches it (letter case, 8.3 short names, links, junctions, subst drives).
std::optional<std::pair<DWORD, ULONGLONG>> identidade(const fs::path& p) {
  // Zero access with backup semantics lets folders as well as files be opened without asking for
  // read rights. The index's two halves are joined, high word first, into one 64-bit number.
  Pega f{CreateFileW(p.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  if (f.h == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION i{};
  if (!GetFileInformationByHandle(f.h, &i)) return std::nullopt;
  return std::make_pair(i.dwVolumeSerialNumber,
                        (static_cast<ULONGLONG>(i.nFileIndexHigh) << 32) | i.nFileIndexLow);
}

}  // namespace

// nullopt rather than false when either path cannot be opened, so "different files" stays apart
// from "unknown". A missing b gives nullopt even when a exists.
std::optional<bool> mesmoFicheiro(const fs::path& a, const fs::path& b) {
  auto ia = identidade(a), ib = identidade(b);
  if (!ia || !ib) return std::nullopt;
  return *ia == *ib;
}

// n raw bytes from the system's preferred generator, not printable text. Empty when the call
// fails.
std::string aleatorio(std::size_t n) {
  std::string r(n, '\0');
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(r.data()),
                                      static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    return {};
  return r;
}

fs::path pastaPrivadaUtilizador() {
  // The user's local application data lies in the user's profile, whose
  // access list already keeps every other account out.
  std::string local = ambiente("LOCALAPPDATA");
  // The known-folder query is only a fallback for an unset variable. The result is empty when both
  // fail.
  if (!local.empty()) return caminho(local) / "Tavik Caixa";
  PWSTR p = nullptr;
  fs::path r;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &p)))
    r = fs::path(p) / "Tavik Caixa";
  CoTaskMemFree(p);
  return r;
}

// Clears the inherit flag, so children later started with inheritance on do not receive this
// handle. The call's result is not checked.
void naoHerdar(std::intptr_t pega) {
  SetHandleInformation(reinterpret_cast<HANDLE>(pega), HANDLE_FLAG_INHERIT, 0);
}

// Example: 10 h awake and 2 h asleep since boot give a tick count of 12 h and an interrupt time of
// 10 h, so the result is 2 h. The division truncates to milliseconds, and any negative difference
// is clamped to zero. Zero is also the result when the query fails.
std::chrono::milliseconds tempoSuspenso() {
  // The tick count runs on while the computer sleeps; the unbiased
  // interrupt time (in 100 ns units) does not.
  ULONGLONG acordado = 0;
  if (!QueryUnbiasedInterruptTime(&acordado)) return std::chrono::milliseconds(0);
  long long diferenca =
      static_cast<long long>(GetTickCount64()) - static_cast<long long>(acordado / 10000);
  return std::chrono::milliseconds(diferenca > 0 ? diferenca : 0);
}

// Missing parents are created first. The recursion climbs until it reaches an existing folder or
// the root. An existing non-folder at any level gives not_a_directory. ERROR_ALREADY_EXISTS is
// accepted, so a folder created concurrently counts as success. Null security attributes leave the
// folder with the access list it inherits from its parent.
std::error_code criarPastaPrivada(const fs::path& pasta) {
  // The user's own profile folder already keeps other users out.
  if (pasta.empty()) return std::make_error_code(std::errc::invalid_argument);
  DWORD a = GetFileAttributesW(pasta.c_str());
  if (a != INVALID_FILE_ATTRIBUTES)
    return (a & FILE_ATTRIBUTE_DIRECTORY) ? std::error_code()
                                          : std::make_error_code(std::errc::not_a_directory);
  fs::path pai = pasta.parent_path();
  if (!pai.empty() && pai != pasta && pai != pasta.root_path()) {
    if (auto ec = criarPastaPrivada(pai)) return ec;
  }
  if (!CreateDirectoryW(pasta.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    return ultimoErro();
  return {};
}

// pega_ holds the HANDLE as an integer, and -1 means none. INVALID_HANDLE_VALUE converts to that
// same -1.
EscritaDuravel::~EscritaDuravel() {
  if (pega_ != -1) CloseHandle(reinterpret_cast<HANDLE>(pega_));
}

std::error_code EscritaDuravel::abrir(const fs::path& ficheiro) {
  // CREATE_ALWAYS empties an existing file. Share mode zero keeps every other opener out until the
  // handle is closed.
  HANDLE h = CreateFileW(ficheiro.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return ultimoErro();
  pega_ = reinterpret_cast<std::intptr_t>(h);
  return {};
}

std::error_code EscritaDuravel::escrever(std::string_view bytes) {
  // escritos_ grows by what reached the file, including the written part of a failing call.
  return escreverTudo(reinterpret_cast<HANDLE>(pega_), bytes, escritos_);
}

std::error_code EscritaDuravel::concluir() {
  HANDLE h = reinterpret_cast<HANDLE>(pega_);
  // The data must be on the disk before the rename that publishes it.
  if (!FlushFileBuffers(h)) return ultimoErro();
  // Cleared before closing, so a failed CloseHandle is never retried by the destructor. A failed
  // flush returns earlier and leaves the handle for the destructor.
  pega_ = -1;
  if (!CloseHandle(h)) return ultimoErro();
  return {};
}

AcrescentoDuravel::~AcrescentoDuravel() {
  fechar();
}

// May be called more than once; -1 marks that no handle is held.
void AcrescentoDuravel::fechar() {
  if (pega_ != -1) CloseHandle(reinterpret_cast<HANDLE>(pega_));
  pega_ = -1;
}

// OPEN_ALWAYS creates a missing file and keeps an existing one's content. The end offset becomes
// tamanho_, the size later writes extend. If moving there fails, the handle is closed again.
std::error_code AcrescentoDuravel::abrir(const fs::path& ficheiro) {
  fechar();
  // Shared for reading and for a rename of the folder's other files; never
  // for a second writer.
  HANDLE h = CreateFileW(ficheiro.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return ultimoErro();
  pega_ = reinterpret_cast<std::intptr_t>(h);
  LARGE_INTEGER fim{};
  if (!SetFilePointerEx(h, LARGE_INTEGER{}, &fim, FILE_END)) {
    auto ec = ultimoErro();
    fechar();
    return ec;
  }
  tamanho_ = static_cast<std::uint64_t>(fim.QuadPart);
  return {};
}

// Moves to n and ends the file there, so the next write continues at n. Example: a 1000-byte file
// cut at 900 loses its last 100 bytes, and tamanho_ becomes 900.
std::error_code AcrescentoDuravel::cortar(std::uint64_t n) {
  HANDLE h = reinterpret_cast<HANDLE>(pega_);
  LARGE_INTEGER pos;
  pos.QuadPart = static_cast<LONGLONG>(n);
  if (!SetFilePointerEx(h, pos, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) return ultimoErro();
  tamanho_ = n;
  return {};
}

std::error_code AcrescentoDuravel::escrever(std::string_view bytes) {
  // Writes land at the file pointer, which abrir and cortar leave at the end. tamanho_ grows by
  // the bytes that reached the file.
  return escreverTudo(reinterpret_cast<HANDLE>(pega_), bytes, tamanho_);
}

std::error_code AcrescentoDuravel::sincronizar() {
  // Only flushes; the handle stays open for further appends.
  if (!FlushFileBuffers(reinterpret_cast<HANDLE>(pega_))) return ultimoErro();
  return {};
}

LeituraAleatoria::~LeituraAleatoria() {
  if (pega_ != -1) CloseHandle(reinterpret_cast<HANDLE>(pega_));
}

std::error_code LeituraAleatoria::abrir(const fs::path& ficheiro) {
  // FILE_SHARE_DELETE lets a new dados.json be renamed over this one while
  // a read still streams from it.
  HANDLE h = CreateFileW(ficheiro.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return ultimoErro();
  LARGE_INTEGER t{};
  if (!GetFileSizeEx(h, &t)) {
    auto ec = ultimoErro();
    CloseHandle(h);
    return ec;
  }
  // The old handle is replaced only once the new file is open and measured, so a failed abrir
  // keeps the previous file.
  if (pega_ != -1) CloseHandle(reinterpret_cast<HANDLE>(pega_));
  pega_ = reinterpret_cast<std::intptr_t>(h);
  tamanho_ = static_cast<std::uint64_t>(t.QuadPart);
  return {};
}

// Each read carries its own offset in an OVERLAPPED, split into 32-bit halves. Example: position
// 0x100000010 gives Offset 0x10 and OffsetHigh 1. A read returning zero bytes, at end of file,
// makes the whole call fail instead of returning a short count.
bool LeituraAleatoria::ler(std::uint64_t posicao, char* destino, std::size_t n) const {
  HANDLE h = reinterpret_cast<HANDLE>(pega_);
  while (n > 0) {
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(posicao & 0xffffffffu);
    o.OffsetHigh = static_cast<DWORD>(posicao >> 32);
    DWORD bloco = static_cast<DWORD>(std::min<size_t>(n, 1u << 30));
    DWORD lidos = 0;
    if (!ReadFile(h, destino, bloco, &lidos, &o) || lidos == 0) return false;
    destino += lidos;
    n -= lidos;
    posicao += lidos;
  }
  return true;
}

std::error_code substituir(const fs::path& origem, const fs::path& destino) {
  // Write-through: the call returns only once the new name is on the disk.
  if (MoveFileExW(origem.c_str(), destino.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return {};
  // Captured before any other call can change the thread's last error. This is what the caller
  // gets if the fallback fails too.
  auto ec = ultimoErro();
  // A reader may still hold the old file open (shared for deletion): the
  // classic rename refuses to replace it, the one with POSIX semantics
  // does, and the reader keeps its bytes.
  if (GetLastError() != ERROR_ACCESS_DENIED) return ec;
  return substituirAberto(origem, destino) ? std::error_code() : ec;
}

std::error_code ligacaoFisica(const fs::path& existente, const fs::path& novo) {
  // CreateHardLinkW takes the new name first, the reverse of this function's order.
  if (!CreateHardLinkW(novo.c_str(), existente.c_str(), nullptr)) return ultimoErro();
  return {};
}

// Starts from the reported size but reads until ReadFile returns zero bytes. The buffer grows by
// 64 KiB whenever it fills, so a file that grew meanwhile is read whole. The final resize trims to
// the bytes read, which also covers a file that shrank.
bool lerFicheiro(const fs::path& ficheiro, std::string& bytes) {
  Pega f{CreateFileW(ficheiro.c_str(), GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (f.h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER tamanho{};
  if (!GetFileSizeEx(f.h, &tamanho)) return false;
  bytes.assign(static_cast<size_t>(tamanho.QuadPart), '\0');
  size_t lidos = 0;
  for (;;) {
    if (lidos == bytes.size()) bytes.resize(bytes.size() + (1 << 16));
    DWORD n = 0;
    DWORD pedir = static_cast<DWORD>(std::min<size_t>(bytes.size() - lidos, 1u << 30));
    if (!ReadFile(f.h, bytes.data() + lidos, pedir, &n, nullptr)) return false;
    if (n == 0) break;
    lidos += n;
  }
  bytes.resize(lidos);
  return true;
}

std::string dataLocal() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  char texto[32];
  // Local calendar date as year-month-day, zero-padded.
  std::snprintf(texto, sizeof texto, "%04u-%02u-%02u", t.wYear, t.wMonth, t.wDay);
  return texto;
}

std::string instanteLocal() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  char texto[40];
  // Date and time in one token with no colons: a hyphen before the time, then hours, minutes and
  // seconds run together.
  std::snprintf(texto, sizeof texto, "%04u-%02u-%02u-%02u%02u%02u", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute, t.wSecond);
  return texto;
}

std::string nomeMaquina() {
  wchar_t nome[256];
  DWORD n = 256;
  // The DNS host name without its domain. Empty when the call fails, including when the name does
  // not fit 256 characters.
  if (!GetComputerNameExW(ComputerNameDnsHostname, nome, &n)) return std::string();
  return estreito(std::wstring_view(nome, n));
}

std::optional<fs::path> procurarPrograma(std::string_view nome) {
  std::wstring n = largo(nome);
  wchar_t achado[MAX_PATH];
  // Adds .exe when the name has no extension. If the path needs more than the buffer, the return
  // is the size required, so r >= MAX_PATH counts as not found.
  DWORD r = SearchPathW(nullptr, n.c_str(), L".exe", MAX_PATH, achado, nullptr);
  if (r == 0 || r >= MAX_PATH) return std::nullopt;
  return fs::path(achado);
}

std::error_code iniciar(const fs::path& programa, const std::vector<std::string>& argumentos,
                        const fs::path& pasta) {
  // No window flags, no waiting and no inherited handle; the process handle is closed at once.
  return criarProcesso(programa, linhaDeComando(programa, argumentos), pasta, 0, false, nullptr,
                       nullptr);
}

std::vector<fs::path> navegadores() {
  // Read at every call: an environment variable may change while the register runs.
  struct Candidato {
    const char* variavel;
    const wchar_t* relativo;
  };
  static const Candidato candidatos[] = {
      {"ProgramFiles(x86)", L"Microsoft\\Edge\\Application\\msedge.exe"},
      {"ProgramFiles", L"Microsoft\\Edge\\Application\\msedge.exe"},
      {"ProgramFiles", L"Google\\Chrome\\Application\\chrome.exe"},
      {"ProgramFiles(x86)", L"Google\\Chrome\\Application\\chrome.exe"},
      {"LOCALAPPDATA", L"Google\\Chrome\\Application\\chrome.exe"},
  };
  std::vector<fs::path> r;
  // A path is built for every candidate without checking whether any file exists; the caller tries
  // them in this order.
  for (const auto& c : candidatos) r.push_back(caminho(ambiente(c.variavel)) / c.relativo);
  return r;
}

std::optional<Area> areaTrabalho() {
  RECT r{};
  // The primary monitor's desktop area outside taskbars. An empty or inverted rectangle counts as
  // unknown, and Area gets its origin, width and height.
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0)) return std::nullopt;
  if (r.right <= r.left || r.bottom <= r.top) return std::nullopt;
  return Area{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

void abrirEndereco(const std::string& endereco) {
  // The address goes to the handler registered for its scheme. Any error starting rundll32 is
  // dropped.
  iniciar("rundll32", {"url.dll,FileProtocolHandler", endereco});
}

std::error_code executarEsperando(const fs::path& programa,
                                  const std::vector<std::string>& argumentos) {
  HANDLE processo = nullptr;
  if (auto ec = criarProcesso(programa, linhaDeComando(programa, argumentos), {}, CREATE_NO_WINDOW,
                              true, nullptr, &processo))
    return ec;
  // Blocks with no timeout until the child ends. Its exit code is not read, so success only means
  // the process started.
  WaitForSingleObject(processo, INFINITE);
  CloseHandle(processo);
  return {};
}

std::error_code ps(const std::string& script) {
  // powershell is found on the search path and runs hidden, with no console window.
  return executarEsperando("powershell", argumentosPowerShell(script));
}

void criarAtalhos(const fs::path& programa, const fs::path& base) {
  // The result of the script is not checked, and neither is its failure to start.
  ps(scriptAtalhos(texto(programa), texto(base)));
}

void removerAtalhos() {
  ps(scriptRemoverAtalhos());
}

// If user32 or MessageBoxW is not found, every call returns 0. The module is loaded once and never
// freed. A static initialiser runs only once, even when first calls come at the same time.
int msg(std::string_view titulo, std::string_view texto, unsigned tipo) {
  // Loaded when first needed: a register that never asks anything never maps it.
  using MessageBoxWFn = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
  static MessageBoxWFn caixa = [] {
    HMODULE user32 = LoadLibraryW(L"user32.dll");
    return user32 ? reinterpret_cast<MessageBoxWFn>(
                        reinterpret_cast<void*>(GetProcAddress(user32, "MessageBoxW")))
                  : nullptr;
  }();
  if (!caixa) return 0;
  return caixa(nullptr, largo(texto).c_str(), largo(titulo).c_str(), tipo);
}

void removerAoSair(const std::vector<fs::path>& ficheiros) {
  if (ficheiros.empty()) return;
  // The interpreter's first command reads a pipe whose only writer is this
  // process: the system closes it when the process ends, however late.
  SECURITY_ATTRIBUTES herdavel{sizeof herdavel, nullptr, TRUE};
  HANDLE leitura = nullptr, escrita = nullptr;
  // The read end is created inheritable and becomes the child's standard input. The write end is
  // made non-inheritable right away so the child holds no writer, and the pipe reaches end of file
  // only when this process exits.
  if (!CreatePipe(&leitura, &escrita, &herdavel, 0)) return;
  SetHandleInformation(escrita, HANDLE_FLAG_INHERIT, 0);
  std::wstring linha = L"cmd /c " + largo(comandoApagar(texto(ficheiros.front())));
  criarProcesso("cmd", linha, {}, CREATE_NO_WINDOW, true, leitura, nullptr);
  // Closing this process's copy leaves the child's as the only read end.
  CloseHandle(leitura);
  // `escrita` stays open on purpose until the process ends.
}

}  // namespace plataforma
