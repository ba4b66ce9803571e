// Linux has no user-bound data protection that works without a desktop
// session, so the token is sealed with AES-256-GCM under a random key of this
// user's own, kept in a file only the user can read, outside the base folder:
// a copy of the base folder alone does not give the token away.

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <filesystem>
#include <memory>
#include <mutex>

#include "plataforma.h"
#include "protecao_token.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kChave = 32;
constexpr size_t kNonce = 12;
constexpr size_t kEtiqueta = 16;
// Binds a sealed value to its use: a key reused for anything else cannot open it.
constexpr std::string_view kContexto = "tavik-caixa token";

fs::path ficheiroChave() {
  fs::path dados = plataforma::ambiente("XDG_DATA_HOME");
  if (!dados.is_absolute()) {
    std::string casa = plataforma::ambiente("HOME");
    if (casa.empty()) return {};
    dados = fs::path(casa) / ".local" / "share";
  }
  return dados / "tavik-caixa" / "chave-token";
}

std::string aleatorio(size_t n) {
  std::string r(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(r.data()), static_cast<int>(n)) != 1) return {};
  return r;
}

// Creates the key once; when two tasks race, the first name to land wins
// and both go on with that one.
std::optional<std::string> criarChave(const fs::path& ficheiro) {
  if (plataforma::criarPastaPrivada(ficheiro.parent_path())) return std::nullopt;
  std::string chave = aleatorio(kChave);
  if (chave.empty()) return std::nullopt;
  fs::path temporario = ficheiro;
  temporario += ".tmp";
  if (plataforma::escreverDuravel(temporario, chave)) return std::nullopt;
  std::error_code ligada = plataforma::ligacaoFisica(temporario, ficheiro);
  std::error_code ignorado;
  fs::remove(temporario, ignorado);
  std::string existente;
  if (ligada && plataforma::lerFicheiro(ficheiro, existente) && existente.size() == kChave)
    return existente;
  if (ligada) {
    // A damaged key file opens nothing any more: a new key at least keeps
    // the next link.
    if (plataforma::escreverDuravel(temporario, chave) ||
        plataforma::substituir(temporario, ficheiro))
      return std::nullopt;
  }
  return chave;
}

// The key for the current user; kept in memory once read, for as long as the
// user's data folder stays where it was.
std::optional<std::string> chave(bool criarSeFaltar) {
  static std::mutex trinco;
  static fs::path lidoDe;
  static std::string lida;
  std::lock_guard<std::mutex> guarda(trinco);
  fs::path ficheiro = ficheiroChave();
  if (ficheiro.empty()) return std::nullopt;
  if (ficheiro == lidoDe && !lida.empty()) return lida;
  std::string bytes;
  if (!plataforma::lerFicheiro(ficheiro, bytes) || bytes.size() != kChave) {
    if (!criarSeFaltar) return std::nullopt;
    auto nova = criarChave(ficheiro);
    if (!nova) return std::nullopt;
    bytes = *std::move(nova);
  }
  lidoDe = ficheiro;
  lida = bytes;
  return bytes;
}

struct LibertarCifra {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Cifra = std::unique_ptr<EVP_CIPHER_CTX, LibertarCifra>;

const unsigned char* u(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}
unsigned char* u(std::string& s) {
  return reinterpret_cast<unsigned char*>(s.data());
}

}  // namespace

// Sealed form: nonce (12 bytes) | cipher text | tag (16 bytes).
std::optional<std::string> selarParaUtilizador(std::string_view claro) {
  auto k = chave(true);
  std::string nonce = aleatorio(kNonce);  // fresh on every write
  Cifra c(EVP_CIPHER_CTX_new());
  if (!k || nonce.empty() || !c) return std::nullopt;
  std::string saida = nonce + std::string(claro.size() + kEtiqueta, '\0');
  unsigned char* cifrado = u(saida) + kNonce;
  int n = 0, fim = 0;
  if (EVP_EncryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, u(*k), u(nonce)) != 1 ||
      EVP_EncryptUpdate(c.get(), nullptr, &n, u(kContexto), static_cast<int>(kContexto.size())) !=
          1 ||
      EVP_EncryptUpdate(c.get(), cifrado, &n, u(claro), static_cast<int>(claro.size())) != 1 ||
      EVP_EncryptFinal_ex(c.get(), cifrado + n, &fim) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_GET_TAG, kEtiqueta, cifrado + claro.size()) != 1)
    return std::nullopt;
  return saida;
}

std::optional<std::string> abrirDoUtilizador(std::string_view selado) {
  if (selado.size() < kNonce + kEtiqueta) return std::nullopt;
  // Reading never creates a key: without one nothing was ever sealed here.
  auto k = chave(false);
  Cifra c(EVP_CIPHER_CTX_new());
  if (!k || !c) return std::nullopt;
  std::string_view nonce = selado.substr(0, kNonce);
  std::string_view cifrado = selado.substr(kNonce, selado.size() - kNonce - kEtiqueta);
  std::string etiqueta(selado.substr(selado.size() - kEtiqueta));
  std::string claro(cifrado.size(), '\0');
  int n = 0, fim = 0;
  if (EVP_DecryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, u(*k), u(nonce)) != 1 ||
      EVP_DecryptUpdate(c.get(), nullptr, &n, u(kContexto), static_cast<int>(kContexto.size())) !=
          1 ||
      EVP_DecryptUpdate(c.get(), u(claro), &n, u(cifrado), static_cast<int>(cifrado.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_TAG, kEtiqueta, etiqueta.data()) != 1 ||
      EVP_DecryptFinal_ex(c.get(), u(claro) + n, &fim) != 1)
    return std::nullopt;  // not sealed here, or altered: the tag does not match
  return claro;
}

bool pareceSelado(std::string_view bytes) {
  // A nonce and a tag at least. The tokens written in the clear by older
  // versions are not Base64 of that length, so they never get here.
  return bytes.size() >= kNonce + kEtiqueta;
}
