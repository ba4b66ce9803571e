#include "remoto.h"

#include <atomic>
#include <memory>

#include "cliente_https.h"
#include "config.h"
#include "definicoes.h"
#include "json.h"
#include "plataforma.h"

namespace {

constexpr const char* kSemLigacaoLigar =
    "Sem ligação à internet. Ligue o computador à rede para fazer a ligação.";
constexpr const char* kSemLigacao = "Sem ligação à internet.";

struct Remoto {
  std::error_code erro;  // transport failure: the cloud gave no answer
  int estado = 0;
  std::string corpo;
};

// One request to the cloud service: the base address followed directly by
// the path, adding and removing nothing.
Remoto remoto(std::string_view metodo, std::string_view caminho, std::string_view token,
              std::string_view corpo) {
  const std::string url = definicoes().servidor + std::string(caminho);
  RespostaHttps r;
  Remoto res;
  res.erro = enviarHttps({metodo, url, corpo, token}, r, definicoes().prazoNuvem);
  res.estado = r.estado;
  res.corpo = std::move(r.corpo);
  return res;
}

// The cloud's own answer, passed on to the page unchanged.
Resposta daNuvem(Remoto&& r) {
  Resposta resposta;
  resposta.estado = r.estado;
  resposta.tipo = "application/json";
  resposta.corpo = std::move(r.corpo);
  return resposta;
}

std::string membroTexto(std::string_view objeto, std::string_view nome) {
  auto bruto = jsonMembro(objeto, nome);
  if (!bruto) return std::string();
  auto texto = jsonString(*bruto);
  return texto ? *std::move(texto) : std::string();
}

std::atomic<std::shared_ptr<const std::string>>& versaoPublicada() {
  static std::atomic<std::shared_ptr<const std::string>> v{std::make_shared<const std::string>()};
  return v;
}

}  // namespace

Resposta ligar(std::string_view corpo) {
  const std::string pedido = "{\"codigo\":" + jsonTexto(membroTexto(corpo, "codigo")) +
                             ",\"maquina\":" + jsonTexto(plataforma::nomeMaquina()) + "}";
  Remoto r = remoto("POST", "/api/caixa/ligar", "", pedido);
  if (r.erro) return jsonErr(503, kSemLigacaoLigar);
  if (r.estado != 200) return daNuvem(std::move(r));

  const std::string token = membroTexto(r.corpo, "token");
  if (token.empty()) return jsonErr(502, "Resposta inválida do servidor.");
  const std::string caixa(jsonMembro(r.corpo, "caixa").value_or(std::string_view()));
  gravarConfig(token, caixa);  // a failure shows at the next sync as "not linked"

  Resposta resposta;
  resposta.tipo = "application/json";
  resposta.corpo = "{\"caixa\":" + (caixa.empty() ? "null" : jsonCompactar(caixa)) + "}\n";
  return resposta;
}

Resposta sincronizar(std::string_view corpo) {
  const std::string token = lerConfig().token;
  if (token.empty()) return jsonErr(401, "Caixa não ligado.");
  Remoto r = remoto("POST", "/api/caixa/sync", token, corpo);
  if (r.erro) return jsonErr(503, kSemLigacao);

  // The page may unlink, or link anew, while this sync waits for the cloud:
  // the answer then speaks for a link that is gone and must not touch the new
  // state (a late 200 would bring an unlinked register back to life).
  auto aindaOMesmo = [&] { return lerConfig().token == token; };
  if (r.estado == 401) {
    if (aindaOMesmo()) gravarConfig("", "");
  } else if (r.estado == 200) {
    if (auto caixa = jsonMembro(r.corpo, "caixa"); caixa && aindaOMesmo())
      gravarConfig(token, *caixa);
  }
  return daNuvem(std::move(r));
}

void verificarVersao() {
  Remoto r = remoto("GET", "/download/tavik-caixa.json", "", "");
  if (r.erro || r.estado != 200) return;
  auto disponivel = jsonMembro(r.corpo, "disponivel");
  auto versaoBruta = jsonMembro(r.corpo, "versao");
  if (!disponivel || *disponivel != "true") return;
  std::optional<std::string> versao;
  if (versaoBruta) {
    versao = jsonString(*versaoBruta);
    if (!versao) return;  // a record that does not decode gives no warning
  }
  if (!versao || versao->empty() || *versao == kVersao) return;
  versaoPublicada().store(std::make_shared<const std::string>(*std::move(versao)));
}

std::string novaVersao() {
  return *versaoPublicada().load();
}
