/*
 * Reads and writes config.json, the link record: lerConfig opens the stored token and keeps the
 * register identity as raw JSON, while gravarConfig protects the token, builds the file text by
 * hand and replaces the file atomically under one mutex.
 */
#include "config.h"

#include <mutex>

#include "definicoes.h"
#include "ficheiros.h"
#include "json.h"
#include "plataforma.h"
#include "protecao_token.h"

namespace {

// Link, sync and unlink run on separate request tasks; they must never
// write config.json.tmp at the same time.
std::mutex travaConfig;

std::filesystem::path caminhoConfig() {
  return definicoes().base / "config.json";
}

}  // namespace

Config lerConfig() {
  std::string bytes;
  if (!plataforma::lerFicheiro(caminhoConfig(), bytes)) return {};
  Config c;
  if (auto token = jsonMembro(bytes, "token")) {
    // A token that is missing, not a string or empty leaves the link empty.
    if (auto texto = jsonString(*token); texto && !texto->empty()) {
      TokenAberto aberto = abrirToken(*texto);
      c.token = std::move(aberto.token);
      c.ligacaoPerdida = aberto.perdido;
    }
  }
  if (auto caixa = jsonMembro(bytes, "caixa")) c.caixa = std::string(*caixa);
  return c;
}

std::error_code gravarConfig(std::string_view token, std::string_view caixa) {
  // A malformed identity is refused before anything is written.
  if (!caixa.empty() && !jsonValido(caixa))
    return std::make_error_code(std::errc::invalid_argument);
  std::string texto(1, '{');
  if (!token.empty()) {
    texto.append("\n \"token\": ").append(jsonTexto(protegerToken(token)));
  }
  if (!caixa.empty()) {
    if (!token.empty()) texto.push_back(',');
    texto.append("\n \"caixa\": ").append(jsonIndentar(caixa, 1));
  }
  // With both empty the text is still "{", so it closes as "{}"; otherwise the brace goes on its
  // own line.
  texto.append(texto.size() == 1 ? "}" : "\n}");
  std::lock_guard<std::mutex> trava(travaConfig);
  return gravarAtomico(caminhoConfig(), texto);
}
