#include "copias.h"

#include <rapidjson/document.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config.h"
#include "corpo_em_curso.h"
#include "definicoes.h"
#include "escritor.h"
#include "ficheiros.h"
#include "indice_docs.h"
#include "json.h"
#include "loja.h"
#include "plataforma.h"
#include "plataforma_memoria.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kFormato = "tavik-caixa-copia";
constexpr int kVersaoFicheiro = 1;
constexpr std::size_t kPedaco = 1 << 20;
// Copies taken before a restore or a recovery: enough to undo a few
// mistakes in a row without filling the disk.
constexpr std::size_t kCopiasAntes = 10;
constexpr const char* kAntesRepor = "antes-de-repor-";
constexpr const char* kAntesImportar = "antes-de-importar-";

fs::path pastaCopias() {
  return definicoes().dados / "copias";
}

bool digitos(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool dataValida(std::string_view d) {
  return d.size() == 10 && digitos(d.substr(0, 4)) && d[4] == '-' && digitos(d.substr(5, 2)) &&
         d[7] == '-' && digitos(d.substr(8, 2));
}

// What a copy's name says of it; nullopt for any other name, so that a
// request can never reach a file outside the copies or one of their
// temporary files.
struct NomeCopia {
  std::string tipo;  // "dia", "repor" or "importar"
  std::string data;  // YYYY-MM-DD
  std::string hora;  // HH:MM:SS, empty for a daily copy
};

std::optional<NomeCopia> lerNome(std::string_view n) {
  if (!n.ends_with(".json")) return std::nullopt;
  n.remove_suffix(5);
  if (n.starts_with("dados-")) {
    n.remove_prefix(6);
    if (!dataValida(n)) return std::nullopt;
    return NomeCopia{"dia", std::string(n), ""};
  }
  std::string tipo;
  if (n.starts_with(kAntesRepor)) {
    n.remove_prefix(std::string_view(kAntesRepor).size());
    tipo = "repor";
  } else if (n.starts_with(kAntesImportar)) {
    n.remove_prefix(std::string_view(kAntesImportar).size());
    tipo = "importar";
  } else {
    return std::nullopt;
  }
  if (n.size() != 17 || !dataValida(n.substr(0, 10)) || n[10] != '-' || !digitos(n.substr(11)))
    return std::nullopt;
  std::string hora = std::string(n.substr(11, 2)) + ":" + std::string(n.substr(13, 2)) + ":" +
                     std::string(n.substr(15, 2));
  return NomeCopia{tipo, std::string(n.substr(0, 10)), hora};
}

std::int64_t msDesde1970(fs::file_time_type t) {
  auto s = std::chrono::file_clock::to_sys(t);
  return std::chrono::duration_cast<std::chrono::milliseconds>(s.time_since_epoch()).count();
}

// Now, in UTC, as the page writes instants.
std::string agoraIso() {
  using namespace std::chrono;
  auto agora = floor<seconds>(system_clock::now());
  auto dia = floor<days>(agora);
  year_month_day ymd(dia);
  hh_mm_ss hms(agora - dia);
  char s[40];
  std::snprintf(s, sizeof s, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()));
  return s;
}

// The current state (dados.json with its journal applied) as the bytes of
// one docs map, piece by piece, taken at one instant: lerLoja's
// {"seq":N,"docs":<map>} without its head and its outer brace.
class EstadoEmPedacos {
 public:
  // False when the state cannot be read; falha() then says why.
  bool abrir() {
    r_ = lerLoja("{\"todas\":true}");
    if (!r_.fonte) return false;
    std::string_view primeira = r_.fonte();
    constexpr std::string_view kDocs = "\"docs\":";
    auto docs = primeira.find(kDocs);
    std::size_t cabeca = docs + kDocs.size();
    if (docs == std::string_view::npos || r_.tamanhoFonte < cabeca + 1) {
      r_ = jsonErr(500, "não foi possível ler os dados");
      return false;
    }
    tamanho_ = r_.tamanhoFonte - cabeca - 1;
    // The first piece may hold the whole map, or part of it, after the head.
    primeira_ = primeira.substr(cabeca);
    return true;
  }
  Resposta falha() { return std::move(r_); }

  // The map's bytes in all.
  std::uint64_t tamanho() const { return tamanho_; }

  // The next piece of the map; empty at its end, or when the state could
  // not be read on.
  std::string_view proximo() {
    for (;;) {
      std::string_view p = std::exchange(primeira_, {});
      if (p.empty()) p = r_.fonte();
      if (p.empty()) return {};
      std::uint64_t falta = tamanho_ - dados_;
      if (p.size() > falta) {
        fecho_ += p.substr(falta);
        p = p.substr(0, falta);
      }
      dados_ += p.size();
      if (!p.empty()) return p;
    }
  }

  // Whether the map came whole: every byte, then the outer brace alone.
  bool inteiro() const { return dados_ == tamanho_ && fecho_ == "}"; }

 private:
  Resposta r_;
  std::string_view primeira_;
  std::uint64_t tamanho_ = 0, dados_ = 0;
  std::string fecho_;
};

// The same map, each piece handed to `pedaco`; false when the state could
// not be read whole or `pedaco` refused.
template <class Pedaco>
bool percorrerEstado(Pedaco&& pedaco) {
  EstadoEmPedacos e;
  if (!e.abrir()) return false;
  for (auto p = e.proximo(); !p.empty(); p = e.proximo())
    if (!pedaco(p)) return false;
  return e.inteiro();
}

// Keeps the current state as copias/<prefixo><instant>.json: written aside,
// flushed, then renamed into place, so the copy is whole or absent.
std::optional<std::string> guardarAntes(const char* prefixo, std::string& erro) {
  plataforma::criarPastaPrivada(pastaCopias());
  std::string nome;
  fs::path destino;
  std::error_code ec;
  // A name holds the second it was taken in: a restore undone at once asks
  // for a second copy within the same second, which waits for the next.
  for (int vez = 0;; ++vez) {
    nome = prefixo + plataforma::instanteLocal() + ".json";
    destino = pastaCopias() / plataforma::caminho(nome);
    if (!fs::exists(destino, ec)) break;
    if (vez == 30) {
      erro = "Já foi feita uma cópia neste segundo; tente de novo.";
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  fs::path tmp = destino;
  tmp += ".tmp";
  plataforma::EscritaDuravel w;
  ec = w.abrir(tmp);
  std::string buf;
  bool ok = !ec && percorrerEstado([&](std::string_view p) {
    buf += p;
    if (buf.size() >= kPedaco) {
      ec = w.escrever(buf);
      buf.clear();
    }
    return !ec;
  });
  if (ok && !buf.empty()) ec = w.escrever(buf);
  if (ok && !ec) ec = w.concluir();
  if (ok && !ec) ec = plataforma::substituir(tmp, destino);
  if (!ok || ec) {
    std::error_code e2;
    fs::remove(tmp, e2);
    erro = "Não foi possível guardar o estado actual antes de o substituir.";
    return std::nullopt;
  }
  // Only the copies taken before a replacement are pruned here; the daily
  // ones keep their own count.
  std::vector<std::string> antes;
  for (fs::directory_iterator it(pastaCopias(), ec), fim; !ec && it != fim; it.increment(ec)) {
    std::string n = plataforma::texto(it->path().filename());
    auto c = lerNome(n);
    if (c && c->tipo != "dia") antes.push_back(c->data + c->hora + n);
  }
  if (antes.size() > kCopiasAntes) {
    std::sort(antes.begin(), antes.end());
    for (size_t i = 0; i + kCopiasAntes < antes.size(); ++i)
      fs::remove(pastaCopias() / plataforma::caminho(antes[i].substr(18)), ec);
  }
  return nome;
}

// The whole map replaces the state, as a whole save does: dados.json
// through a flushed temporary file and a rename, the journal reset with it.
Resposta substituirEstado(std::string_view docs) {
  CorpoEmCurso inteiro(docs);
  return guardarLoja(inteiro);
}

// A member of a JSON object given as text removed at the top level.
std::string semMembro(std::string_view objeto, const char* nome) {
  rapidjson::Document d;
  d.Parse(objeto.data(), objeto.size());
  if (d.HasParseError() || !d.IsObject()) return std::string(objeto);
  d.RemoveMember(nome);
  rapidjson::StringBuffer b;
  rapidjson::Writer<rapidjson::StringBuffer> w(b);
  d.Accept(w);
  return std::string(b.GetString(), b.GetSize());
}

std::string empresaDe(std::string_view caixa) {
  rapidjson::Document d;
  d.Parse(caixa.data(), caixa.size());
  if (d.HasParseError() || !d.IsObject()) return {};
  auto e = d.FindMember("emp");
  return e != d.MemberEnd() && e->value.IsString() ? e->value.GetString() : std::string();
}

// The company of a monthly sales container's key (ven-<emp>-YYYY-MM);
// empty for any other key. The demonstration company belongs to no shop.
std::string empresaDeVendas(std::string_view k) {
  if (!k.starts_with("ven-") || k.size() < 4 + 1 + 8) return {};
  std::string_view mes = k.substr(k.size() - 8);
  if (mes[0] != '-' || !digitos(mes.substr(1, 4)) || mes[5] != '-' || !digitos(mes.substr(6)))
    return {};
  std::string emp(k.substr(4, k.size() - 12));
  return emp == "demo" ? std::string() : emp;
}

// What a recovery file holds, read without building it in memory: the top
// members it needs and where the docs map lies in the text.
struct LeitorFicheiro : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, LeitorFicheiro> {
  using Entrada = rapidjson::MemoryStream;
  explicit LeitorFicheiro(Entrada& e) : entrada(e) {}
  Entrada& entrada;
  int nivel = 0;
  bool raizObjeto = false;
  std::string chave;  // the current top-level member
  std::optional<std::string> formato;
  std::optional<double> versao;
  bool temCaixa = false, temDocs = false;
  std::size_t caixaInicio = 0, caixaFim = 0, docsInicio = 0, docsFim = 0;
  bool docsObjeto = false, caixaObjeto = false;
  std::set<std::string> empresas;

  bool Default() { return true; }
  bool caixaInvalida = false;
  void outroValor() {
    if (nivel == 1 && chave == "caixa") caixaInvalida = true;
  }
  bool escalar(double v, bool numero) {
    if (nivel == 1 && chave == "versao" && numero) versao = v;
    outroValor();
    return true;
  }
  bool Null() {
    if (nivel == 1 && chave == "caixa") temCaixa = true;
    return true;
  }
  bool Bool(bool) {
    outroValor();
    return true;
  }
  bool Int(int v) { return escalar(v, true); }
  bool Uint(unsigned v) { return escalar(v, true); }
  bool Int64(std::int64_t v) { return escalar(static_cast<double>(v), true); }
  bool Uint64(std::uint64_t v) { return escalar(static_cast<double>(v), true); }
  bool Double(double v) { return escalar(v, true); }
  bool String(const char* s, rapidjson::SizeType n, bool) {
    if (nivel == 1 && chave == "formato") formato = std::string(s, n);
    outroValor();
    return true;
  }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    if (nivel == 1) chave.assign(s, n);
    if (nivel == 2 && docsAberto) {
      std::string e = empresaDeVendas(std::string_view(s, n));
      if (!e.empty()) empresas.insert(e);
    }
    return true;
  }
  bool docsAberto = false;
  bool StartObject() {
    if (nivel == 0) raizObjeto = true;
    if (nivel == 1 && chave == "docs") {
      docsAberto = docsObjeto = temDocs = true;
      docsInicio = entrada.Tell() - 1;
    }
    if (nivel == 1 && chave == "caixa") {
      caixaObjeto = temCaixa = true;
      caixaInicio = entrada.Tell() - 1;
    }
    ++nivel;
    return true;
  }
  bool EndObject(rapidjson::SizeType) {
    --nivel;
    if (nivel == 1 && chave == "docs" && docsAberto) {
      docsAberto = false;
      docsFim = entrada.Tell();
    }
    if (nivel == 1 && chave == "caixa" && caixaObjeto && caixaFim == 0) caixaFim = entrada.Tell();
    return true;
  }
  bool StartArray() {
    outroValor();
    ++nivel;
    return true;
  }
  bool EndArray(rapidjson::SizeType) {
    --nivel;
    return true;
  }
};

// The register's own companies: the one it is linked to and those whose
// sales it holds.
std::set<std::string> empresasDaCaixa() {
  std::set<std::string> r;
  Config c = lerConfig();
  if (!c.token.empty()) {
    std::string e = empresaDe(c.caixa);
    if (!e.empty()) r.insert(e);
  }
  Resposta chaves = chavesLoja();
  rapidjson::Document d;
  d.Parse(chaves.corpo.data(), chaves.corpo.size());
  if (!d.HasParseError() && d.IsObject() && d.HasMember("chaves") && d["chaves"].IsObject()) {
    for (auto& m : d["chaves"].GetObject()) {
      std::string e =
          empresaDeVendas(std::string_view(m.name.GetString(), m.name.GetStringLength()));
      if (!e.empty()) r.insert(e);
    }
  }
  return r;
}

Resposta recusa(std::string_view motivo) {
  return jsonErr(422, motivo);
}

// Another window still holding the register would write its own picture of
// the shop over the replaced one.
Resposta outraJanela() {
  return Resposta{
      409, "application/json",
      "{\"erro\":" + jsonTexto("Esta caixa está aberta noutra janela.") + ",\"escritor\":false}",
      true};
}

// One recovery at a time: each takes the whole shop.
std::mutex& travaImportar() {
  static std::mutex t;
  return t;
}

// One file of a fixed name: a recovery cut short by a crash leaves at most
// this one behind, and the next start removes it.
fs::path ficheiroImportar() {
  return definicoes().dados / "importar.tmp";
}

}  // namespace

Resposta listarCopias() {
  struct Linha {
    std::string nome;
    NomeCopia c;
    std::int64_t mtime;
    std::uint64_t bytes;
  };
  std::vector<Linha> linhas;
  std::error_code ec;
  for (fs::directory_iterator it(pastaCopias(), ec), fim; !ec && it != fim; it.increment(ec)) {
    std::string n = plataforma::texto(it->path().filename());
    auto c = lerNome(n);
    std::error_code e2;
    if (!c || !it->is_regular_file(e2)) continue;
    auto t = it->last_write_time(e2);
    if (e2) continue;
    auto b = it->file_size(e2);
    if (e2) continue;
    linhas.push_back(Linha{n, *c, msDesde1970(t), b});
  }
  // By the day each copy stands for; within a day, the last written first
  // (today's daily copy follows every save, a restore's included).
  std::sort(linhas.begin(), linhas.end(), [](const Linha& a, const Linha& b) {
    if (a.c.data != b.c.data) return a.c.data > b.c.data;
    return a.mtime > b.mtime;
  });
  std::string s = "{\"copias\":[";
  for (size_t i = 0; i < linhas.size(); ++i) {
    const auto& l = linhas[i];
    if (i) s += ',';
    s += "{\"nome\":" + jsonTexto(l.nome) + ",\"tipo\":" + jsonTexto(l.c.tipo) +
         ",\"data\":" + jsonTexto(l.c.data) + ",\"hora\":" + jsonTexto(l.c.hora) +
         ",\"mtime\":" + std::to_string(l.mtime) + ",\"bytes\":" + std::to_string(l.bytes) + "}";
  }
  s += "]}";
  return Resposta{200, "application/json", std::move(s), true};
}

Resposta lerCopia(std::string_view nome) {
  if (!lerNome(nome)) return jsonErr(400, "nome de cópia inválido");
  struct Envio {
    plataforma::LeituraAleatoria f;
    std::uint64_t pos = 0;
    std::string buf;
  };
  auto e = std::make_shared<Envio>();
  if (e->f.abrir(pastaCopias() / plataforma::caminho(nome)))
    return jsonErr(404, "cópia não encontrada");
  Resposta r{200, "application/json", "", true};
  r.anexo = std::string(nome);
  r.tamanhoFonte = e->f.tamanho();
  r.fonte = [e]() -> std::string_view {
    if (e->pos >= e->f.tamanho()) return {};
    std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(kPedaco, e->f.tamanho() - e->pos));
    e->buf.resize(n);
    // A failed read cuts the answer short of its length: the client sees an error.
    if (!e->f.ler(e->pos, e->buf.data(), n)) return {};
    e->pos += n;
    return e->buf;
  };
  return r;
}

Resposta reporCopia(std::string_view corpo) {
  rapidjson::Document d;
  d.Parse<rapidjson::kParseValidateEncodingFlag>(corpo.data(), corpo.size());
  if (d.HasParseError() || !d.IsObject()) return jsonErr(400, "pedido inválido");
  auto n = d.FindMember("nome");
  if (n == d.MemberEnd() || !n->value.IsString()) return jsonErr(400, "falta o nome da cópia");
  std::string nome(n->value.GetString(), n->value.GetStringLength());
  if (!lerNome(nome)) return jsonErr(400, "nome de cópia inválido");
  auto id = d.FindMember("escritor");
  if (id == d.MemberEnd() || !id->value.IsString() ||
      !renovarEscritor(std::string_view(id->value.GetString(), id->value.GetStringLength())))
    return outraJanela();
  // Read through a mapping, like a recovery file: a copy of years of sales
  // never sits whole in the shell's own memory.
  plataforma::Mapeamento bytes;
  if (bytes.abrir(pastaCopias() / plataforma::caminho(nome)))
    return jsonErr(404, "cópia não encontrada");
  IndiceDocs indice;
  std::string_view v = bytes.vista();
  if (v.find_first_not_of(" \t\r\n") == std::string_view::npos || !indexarDocs(v, indice))
    return recusa("Esta cópia está danificada: não foi reposta.");
  std::string erro;
  auto antes = guardarAntes(kAntesRepor, erro);
  if (!antes) return jsonErr(500, erro);
  Resposta r = substituirEstado(v);
  if (r.estado != 200) return r;
  return Resposta{200, "application/json", "{\"ok\":true,\"antes\":" + jsonTexto(*antes) + "}",
                  true};
}

Resposta exportarLoja() {
  Config c = lerConfig();
  std::string caixa = c.caixa.empty() ? std::string("null") : semMembro(c.caixa, "token");
  struct Envio {
    EstadoEmPedacos estado;
    std::string cabeca;
    bool enviada = false, fechada = false;
  };
  auto e = std::make_shared<Envio>();
  if (!e->estado.abrir()) return e->estado.falha();
  e->cabeca = std::string("{\"formato\":\"") + kFormato +
              "\",\"versao\":" + std::to_string(kVersaoFicheiro) +
              ",\"criado\":" + jsonTexto(agoraIso()) + ",\"caixa\":" + caixa + ",\"docs\":";
  Resposta s{200, "application/json", "", true};
  s.tamanhoFonte = e->cabeca.size() + e->estado.tamanho() + 1;
  s.anexo = "tavik-caixa-copia-" + plataforma::dataLocal() + ".json";
  s.fonte = [e]() -> std::string_view {
    if (!e->enviada) {
      e->enviada = true;
      return e->cabeca;
    }
    if (auto p = e->estado.proximo(); !p.empty()) return p;
    // A map cut short ends the answer short of its length: the client sees
    // an error instead of a file that looks whole.
    if (e->fechada || !e->estado.inteiro()) return {};
    e->fechada = true;
    return "}";
  };
  return s;
}

Resposta importarLoja(const std::function<std::string_view()>& pedacos, std::uint64_t tamanho,
                      std::string_view escritor) {
  // Asked before the file is taken: a window that is not the writer learns
  // at once, and nothing of the shop is touched.
  if (!renovarEscritor(escritor)) return outraJanela();
  std::unique_lock<std::mutex> so(travaImportar(), std::try_to_lock);
  if (!so) return jsonErr(409, "Já está a ser recuperada uma cópia.");
  fs::path tmp = ficheiroImportar();
  struct Apagar {
    fs::path p;
    ~Apagar() {
      std::error_code ec;
      fs::remove(p, ec);
    }
  } apagar{tmp};
  {
    plataforma::EscritaDuravel w;
    std::error_code ec = w.abrir(tmp);
    std::uint64_t recebidos = 0;
    for (auto p = pedacos(); !p.empty(); p = pedacos()) {
      recebidos += p.size();
      if (!ec) ec = w.escrever(p);
    }
    if (recebidos != tamanho) return jsonErr(400, "o ficheiro chegou incompleto");
    if (ec)
      return jsonErr(500, "Não foi possível receber o ficheiro: " + plataforma::mensagemErro(ec));
  }
  plataforma::Mapeamento ficheiro;
  if (auto ec = ficheiro.abrir(tmp))
    return jsonErr(500,
                   "Não foi possível ler o ficheiro recebido: " + plataforma::mensagemErro(ec));
  std::string_view corpo = ficheiro.vista();
  LeitorFicheiro::Entrada entrada(corpo.data(), corpo.size());
  LeitorFicheiro h(entrada);
  rapidjson::Reader leitor;
  auto res = leitor.Parse<rapidjson::kParseValidateEncodingFlag>(entrada, h);
  // A NUL byte would end the text early: what follows must not be ignored.
  if (res.IsError() || !h.raizObjeto || entrada.Tell() != corpo.size())
    return recusa("O ficheiro não é uma cópia da caixa ou está danificado.");
  if (!h.formato || *h.formato != kFormato)
    return recusa("Este ficheiro não é uma cópia de segurança da caixa.");
  if (!h.versao || *h.versao < 1 || *h.versao != static_cast<int>(*h.versao))
    return recusa("A cópia não indica uma versão válida.");
  if (*h.versao > kVersaoFicheiro)
    return recusa(
        "Esta cópia foi feita por uma versão mais recente da caixa: actualize a caixa "
        "primeiro.");
  if (!h.temDocs || !h.docsObjeto || h.docsFim <= h.docsInicio)
    return recusa("A cópia não contém os documentos da loja.");
  std::string_view docs = corpo.substr(h.docsInicio, h.docsFim - h.docsInicio);
  std::string caixa;
  if (h.caixaObjeto && h.caixaFim > h.caixaInicio)
    caixa = semMembro(corpo.substr(h.caixaInicio, h.caixaFim - h.caixaInicio), "token");
  else if (h.caixaInvalida)
    return recusa("A identidade da caixa na cópia está danificada.");

  std::set<std::string> doFicheiro = h.empresas;
  std::string empFicheiro = empresaDe(caixa);
  if (!empFicheiro.empty() && empFicheiro != "demo") doFicheiro.insert(empFicheiro);
  std::set<std::string> daCaixa = empresasDaCaixa();
  if (!daCaixa.empty()) {
    for (const auto& e : doFicheiro) {
      if (!daCaixa.count(e))
        return recusa("Esta cópia é de outra empresa (" + e +
                      "): não pode substituir os dados desta caixa.");
    }
  }

  // The file took its time to arrive: another window may have taken over.
  if (!renovarEscritor(escritor)) return outraJanela();
  std::string erro;
  auto antes = guardarAntes(kAntesImportar, erro);
  if (!antes) return jsonErr(500, erro);
  Resposta r = substituirEstado(docs);
  if (r.estado != 200) return r;
  // The identity comes back without a token: the cloud must link this
  // computer again before it syncs as that register.
  bool ligar = false;
  if (!caixa.empty()) {
    if (gravarConfig("", caixa))
      return jsonErr(500, "os dados foram recuperados, a identidade da caixa não");
    ligar = true;
  }
  return Resposta{200, "application/json",
                  "{\"ok\":true,\"antes\":" + jsonTexto(*antes) +
                      ",\"ligar\":" + (ligar ? "true" : "false") + "}",
                  true};
}

void apagarImportacaoInterrompida() {
  // A recovery in this process holds the lock for as long as its file
  // lives; one in another process cannot run while this start holds the
  // register's port.
  std::unique_lock<std::mutex> so(travaImportar(), std::try_to_lock);
  if (!so) return;
  std::error_code ec;
  fs::remove(ficheiroImportar(), ec);
}

namespace {

constexpr std::size_t kCopiasFora = 30;

fs::path caminhoCopiaExterna() {
  return definicoes().base / "copia-externa.json";
}

struct CopiaExterna {
  std::string pasta;   // UTF-8; empty when none is set
  std::string ultima;  // when the last copy was written there
  std::string ficheiro;
};

// Several folds and the page may touch the settings at once.
std::mutex& travaFora() {
  static std::mutex t;
  return t;
}

CopiaExterna lerCopiaExterna() {
  std::string bytes;
  CopiaExterna c;
  if (!plataforma::lerFicheiro(caminhoCopiaExterna(), bytes)) return c;
  auto texto = [&](const char* nome) {
    auto m = jsonMembro(bytes, nome);
    auto s = m ? jsonString(*m) : std::nullopt;
    return s ? *s : std::string();
  };
  c.pasta = texto("pasta");
  c.ultima = texto("ultima");
  c.ficheiro = texto("ficheiro");
  return c;
}

std::error_code gravarCopiaExterna(const CopiaExterna& c) {
  return gravarAtomico(caminhoCopiaExterna(), "{\"pasta\":" + jsonTexto(c.pasta) +
                                                  ",\"ultima\":" + jsonTexto(c.ultima) +
                                                  ",\"ficheiro\":" + jsonTexto(c.ficheiro) + "}\n");
}

std::string textoCopiaExterna(const CopiaExterna& c) {
  std::error_code ec;
  bool presente = !c.pasta.empty() && fs::is_directory(plataforma::caminho(c.pasta), ec);
  return "{\"pasta\":" + jsonTexto(c.pasta) + ",\"presente\":" + (presente ? "true" : "false") +
         ",\"ultima\":" + jsonTexto(c.ultima) + ",\"ficheiro\":" + jsonTexto(c.ficheiro) + "}";
}

// A copy of a file to another disk: through a temporary name, flushed,
// then renamed, so the folder holds the day's earlier copy or the new one.
std::error_code copiarFicheiro(const fs::path& origem, const fs::path& destino) {
  plataforma::LeituraAleatoria f;
  if (auto ec = f.abrir(origem)) return ec;
  fs::path tmp = destino;
  tmp += ".tmp";
  plataforma::EscritaDuravel w;
  std::error_code ec = w.abrir(tmp);
  std::string buf;
  for (std::uint64_t pos = 0; !ec && pos < f.tamanho();) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPedaco, f.tamanho() - pos));
    buf.resize(n);
    if (!f.ler(pos, buf.data(), n)) ec = std::make_error_code(std::errc::io_error);
    if (!ec) ec = w.escrever(buf);
    pos += n;
  }
  if (!ec) ec = w.concluir();
  if (!ec) ec = plataforma::substituir(tmp, destino);
  if (ec) {
    std::error_code e2;
    fs::remove(tmp, e2);
  }
  return ec;
}

}  // namespace

void copiarParaFora(std::string_view data) {
  std::lock_guard<std::mutex> trava(travaFora());
  CopiaExterna c = lerCopiaExterna();
  if (c.pasta.empty()) return;
  fs::path pasta = plataforma::caminho(c.pasta);
  std::error_code ec;
  if (!fs::is_directory(pasta, ec)) return;  // the pen drive is not in today
  std::string nome = "dados-" + std::string(data) + ".json";
  if (copiarFicheiro(pastaCopias() / plataforma::caminho(nome), pasta / plataforma::caminho(nome)))
    return;
  std::vector<std::string> nomes;
  for (fs::directory_iterator it(pasta, ec), fim; !ec && it != fim; it.increment(ec)) {
    std::string n = plataforma::texto(it->path().filename());
    auto x = lerNome(n);
    if (x && x->tipo == "dia") nomes.push_back(n);
  }
  if (nomes.size() > kCopiasFora) {
    std::sort(nomes.begin(), nomes.end());
    for (size_t i = 0; i + kCopiasFora < nomes.size(); ++i)
      fs::remove(pasta / plataforma::caminho(nomes[i]), ec);
  }
  c.ultima = agoraIso();
  c.ficheiro = nome;
  gravarCopiaExterna(c);
}

Resposta copiaExterna() {
  std::lock_guard<std::mutex> trava(travaFora());
  return Resposta{200, "application/json", textoCopiaExterna(lerCopiaExterna()), true};
}

Resposta definirCopiaExterna(std::string_view corpo) {
  rapidjson::Document d;
  d.Parse<rapidjson::kParseValidateEncodingFlag>(corpo.data(), corpo.size());
  if (d.HasParseError() || !d.IsObject() || !d.HasMember("pasta") || !d["pasta"].IsString())
    return jsonErr(400, "pedido inválido");
  std::string pasta(d["pasta"].GetString(), d["pasta"].GetStringLength());
  if (!pasta.empty() &&
      (pasta.find('\0') != std::string::npos || !plataforma::caminho(pasta).is_absolute()))
    return jsonErr(400, "Indique o caminho completo da pasta (por exemplo E:\\Copias).");
  std::lock_guard<std::mutex> trava(travaFora());
  CopiaExterna c = lerCopiaExterna();
  if (c.pasta != pasta) c = CopiaExterna{pasta, "", ""};
  if (auto ec = gravarCopiaExterna(c)) return jsonErr(500, plataforma::mensagemErro(ec));
  return Resposta{200, "application/json", textoCopiaExterna(c), true};
}
