#include "loja.h"

#include <rapidjson/document.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "copias.h"
#include "corpo_em_curso.h"
#include "crc32c.h"
#include "dados.h"
#include "definicoes.h"
#include "delta.h"
#include "diario.h"
#include "documento.h"
#include "escritor.h"
#include "ficheiros.h"
#include "indice_docs.h"
#include "json.h"
#include "plataforma.h"
#include "validacao_json.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kLimiarPadrao = 32ull << 20;
constexpr std::size_t kPedaco = 1 << 20;

// What one dados.json holds: the journal generations folded into it, and
// its length and checksum to recognise it after a crash.
struct Marca {
  std::uint64_t geracao = 0;
  std::uint64_t bytes = 0;
  std::uint32_t crc = 0;
  std::uint64_t seq = 0;
};

bool mesmoFicheiro(const Marca& a, const Marca& b) {
  return a.bytes == b.bytes && a.crc == b.crc;
}

// One dados.json, never changed once in place; kept open for as long as a
// read or a fold still takes bytes from it, even after a newer one took
// its name.
struct Base {
  plataforma::LeituraAleatoria f;
  bool existe = false;
  IndiceDocs indice;
  Marca marca;
};

// Each key the journal changed, as it left it.
using Sobre = std::map<std::string, Valor>;

// One fold: dados.json as `base` plus the journal up to `geracao`.
struct Tarefa {
  std::shared_ptr<const Base> base;
  Sobre sobre;
  std::uint64_t geracao = 0;
  std::uint64_t seq = 0;
  std::string dia;
  std::uint64_t epoca = 0;
  // Keys whose records changed before this fold: kept split after it, since
  // the next sale will most likely change them again.
  std::set<std::string> quentes;
};

struct Loja {
  bool carregada = false;
  fs::path pasta;
  std::shared_ptr<const Base> base;
  Sobre sobre;
  std::uint64_t seq = 0;
  Diario diario;
  bool diarioOk = false;
  std::string diaUltima;
  std::uint64_t epoca = 0;        // a whole replacement or a reload makes older folds moot
  std::set<std::string> quentes;  // since the last fold began
  std::deque<Tarefa> fila;
  bool executando = false;  // the folding thread is on a task
};

// Guarded by travaDados().
// Never destroyed: the folding thread may still wait on it at exit.
Loja& loja() {
  static Loja* l = new Loja;
  return *l;
}

// One fold, or one whole replacement, at a time.
std::mutex& travaDobra() {
  static std::mutex* t = new std::mutex;
  return *t;
}

std::condition_variable& haTrabalho() {
  static std::condition_variable* c = new std::condition_variable;
  return *c;
}

std::uint64_t limiar() {
  static const std::uint64_t v = [] {
    std::string s = plataforma::ambiente("TAVIK_CAIXA_DOBRAR_BYTES");
    char* fim = nullptr;
    unsigned long long n = s.empty() ? 0 : std::strtoull(s.c_str(), &fim, 10);
    return n > 0 && fim && *fim == '\0' ? static_cast<std::uint64_t>(n) : kLimiarPadrao;
  }();
  return v;
}

fs::path caminhoDocs(const fs::path& pasta) {
  return pasta / "dados.json";
}
fs::path caminhoMarcas(const fs::path& pasta) {
  return pasta / "dados.dobra";
}

// dados.dobra: the mark of the dados.json just put in place (or about to
// be) and of the one before, so that a crash between writing this and the
// rename still tells which generations the file on the disk holds.
std::string textoMarcas(const Marca& atual, const Marca& anterior) {
  char s[256];
  std::snprintf(
      s, sizeof s, "%llu %llu %lu %llu\n%llu %llu %lu %llu\n",
      static_cast<unsigned long long>(atual.geracao), static_cast<unsigned long long>(atual.bytes),
      static_cast<unsigned long>(atual.crc), static_cast<unsigned long long>(atual.seq),
      static_cast<unsigned long long>(anterior.geracao),
      static_cast<unsigned long long>(anterior.bytes), static_cast<unsigned long>(anterior.crc),
      static_cast<unsigned long long>(anterior.seq));
  return s;
}

std::vector<Marca> lerMarcas(const fs::path& pasta) {
  std::string s;
  std::vector<Marca> r;
  if (!plataforma::lerFicheiro(caminhoMarcas(pasta), s)) return r;
  const char* p = s.c_str();
  for (int i = 0; i < 2; ++i) {
    unsigned long long g, b, q;
    unsigned long c;
    int n = 0;
    if (std::sscanf(p, "%llu %llu %lu %llu\n%n", &g, &b, &c, &q, &n) != 4 || n == 0) break;
    r.push_back(Marca{g, b, static_cast<std::uint32_t>(c), q});
    p += n;
  }
  return r;
}

// The mark of whatever file now has the name.
std::optional<Marca> marcaNoDisco(const fs::path& ficheiro) {
  plataforma::LeituraAleatoria f;
  if (f.abrir(ficheiro)) return std::nullopt;
  std::string b(kPedaco, '\0');
  std::uint32_t crc = 0;
  for (std::uint64_t pos = 0; pos < f.tamanho();) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPedaco, f.tamanho() - pos));
    if (!f.ler(pos, b.data(), n)) return std::nullopt;
    crc = crc32c(crc, std::string_view(b.data(), n));
    pos += n;
  }
  return Marca{0, f.tamanho(), crc, 0};
}

// The current value of a key, nullptr when absent, and whether only the
// state holds it (caller holds travaDados()).
Valor atual(const Loja& l, const std::string& chave, bool& soDoEstado) {
  soDoEstado = false;
  auto s = l.sobre.find(chave);
  if (s != l.sobre.end()) {
    soDoEstado = s->second.use_count() == 1;
    return s->second;
  }
  const EntradaIndice* e = l.base->indice.achar(chave);
  if (!e) return nullptr;
  std::string t(e->fim - e->inicio, '\0');
  if (!l.base->f.ler(e->inicio, t.data(), t.size())) return nullptr;
  return Documento::inteiro(std::move(t));
}

// A key's new value, with the record changes still to be made on it.
struct Novo {
  Valor valor;
  std::shared_ptr<Documento> mudar;
  const MudancaRegistos* registos = nullptr;
};

// Every new value of a change, or why the current documents cannot take
// it. Nothing the state holds changes here: a disk that refuses the
// journal's record must leave the state as it was.
bool calcular(const Loja& l, const Delta& d, std::vector<Novo>& novos, std::string& erro) {
  novos.clear();
  erro.clear();
  for (const auto& k : d.chaves()) {
    Novo n;
    bool soDoEstado = false;
    if (auto t = d.poe(k)) n.valor = Documento::inteiro(std::move(*t));
    if (d.apaga(k)) n.valor = nullptr;
    if (d.precisaAtual(k)) n.valor = atual(l, k, soDoEstado);
    n.registos = d.registos(k);
    if (n.registos) {
      n.mudar = Documento::preparar(n.valor, soDoEstado, n.registos->membro);
      if (!n.mudar) {
        erro = "o documento " + k + " não é um objecto";
        return false;
      }
      n.valor = nullptr;
    } else if (!n.valor) {
      n.valor = Documento::ausente();
    }
    novos.push_back(std::move(n));
  }
  return true;
}

void aplicarNovos(Loja& l, const Delta& d, std::vector<Novo>& novos) {
  for (size_t i = 0; i < novos.size(); ++i) {
    const std::string& k = d.chaves()[i];
    if (novos[i].mudar) {
      novos[i].mudar->aplicar(*novos[i].registos);
      l.quentes.insert(k);
      l.sobre[k] = std::move(novos[i].mudar);
    } else {
      l.sobre[k] = std::move(novos[i].valor);
    }
  }
}

void apagarGeracoesAte(const fs::path& pasta, std::uint64_t ate) {
  for (auto g : geracoesDiario(pasta)) {
    if (g > ate) break;
    std::error_code ec;
    fs::remove(caminhoDiario(pasta, g), ec);
  }
}

std::shared_ptr<Base> abrirBase(const fs::path& pasta, bool& valida) {
  auto b = std::make_shared<Base>();
  valida = true;
  if (b->f.abrir(caminhoDocs(pasta))) return b;
  b->existe = true;
  VarredorDocs v;
  std::string buf(4 * kPedaco, '\0');
  for (std::uint64_t pos = 0; pos < b->f.tamanho();) {
    std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), b->f.tamanho() - pos));
    if (!b->f.ler(pos, buf.data(), n)) {
      valida = false;
      break;
    }
    v.alimentar(std::string_view(buf.data(), n));
    pos += n;
  }
  if (!v.terminar()) valida = false;
  b->indice = std::move(v.indice());
  if (!valida) {
    // Unreadable as a map: nothing is taken from it, and no fold replaces it.
    b->indice.limpar();
  }
  return b;
}

bool baseValida = true;

void acordarTrabalhador();

// The journal from here on goes to a new generation; what came before is
// folded in the background. Caller holds travaDados().
void rodar(Loja& l, const std::string& dia) {
  if (!baseValida) return;
  Tarefa t{l.base, l.sobre, l.diario.geracao(), l.seq, dia, l.epoca, std::move(l.quentes)};
  l.quentes.clear();
  l.diario.fechar();
  l.diarioOk = !l.diario.abrir(l.pasta, t.geracao + 1, 0);
  l.fila.push_back(std::move(t));
  acordarTrabalhador();
}

void carregar(Loja& l) {
  ++l.epoca;
  l.fila.clear();
  l.sobre.clear();
  l.quentes.clear();
  l.diario.fechar();
  l.pasta = definicoes().dados;
  l.carregada = true;
  l.diaUltima.clear();
  auto marcas = lerMarcas(l.pasta);
  auto b = abrirBase(l.pasta, baseValida);
  Marca aqui{0, b->indice.bytes, b->indice.crc, 0};
  if (!marcas.empty() && mesmoFicheiro(marcas[0], aqui)) {
    b->marca = marcas[0];
  } else if (marcas.size() > 1) {
    // The fold that wrote the first mark never put its file in place.
    b->marca = marcas[1];
    b->marca.bytes = aqui.bytes;
    b->marca.crc = aqui.crc;
  } else {
    b->marca = aqui;  // as an older build left it: no journal
  }
  l.base = b;
  l.seq = b->marca.seq;
  std::uint64_t ultima = b->marca.geracao;
  bool replayed = false;
  for (auto g : geracoesDiario(l.pasta)) {
    if (g <= b->marca.geracao) {
      std::error_code ec;
      fs::remove(caminhoDiario(l.pasta, g), ec);
      continue;
    }
    ultima = g;
    lerDiario(caminhoDiario(l.pasta, g), [&](std::uint64_t seq, std::string_view corpo) {
      Delta d;
      if (d.ler(corpo)) return;
      std::vector<Novo> novos;
      std::string erro;
      if (!calcular(l, d, novos, erro)) return;
      aplicarNovos(l, d, novos);
      l.seq = std::max(l.seq, seq);
      replayed = true;
    });
  }
  // Appends always start a fresh generation: a torn tail stays behind in
  // its own file, ignored, until a fold removes it.
  l.diarioOk = !l.diario.abrir(l.pasta, ultima + 1, 0);
  if (ultima > b->marca.geracao || replayed) {
    Tarefa t{
        l.base, l.sobre, ultima, l.seq, plataforma::dataLocal(), l.epoca, std::move(l.quentes)};
    l.quentes.clear();
    if (baseValida) {
      l.fila.push_back(std::move(t));
      acordarTrabalhador();
    }
  }
}

void garantir(Loja& l) {
  if (!l.carregada || l.pasta != definicoes().dados) carregar(l);
}

// Writes dados.json from the task's base and changes, then puts it in
// place. Caller holds travaDobra().
bool executar(const Tarefa& t) {
  Loja& l = loja();
  fs::path pasta;
  {
    std::lock_guard<std::mutex> trava(travaDados());
    if (t.epoca != l.epoca || t.base != l.base) return false;
    pasta = l.pasta;
  }
  fs::path tmp = pasta / "dados.json.dobra.tmp";
  IndiceDocs novo;
  std::uint64_t pos = 0;
  std::uint32_t crc = 0;
  std::string saida;
  saida.reserve(3 * kPedaco);
  plataforma::EscritaDuravel w;
  std::error_code ec = w.abrir(tmp);
  auto escrever = [&](std::string_view s) {
    crc = crc32c(crc, s);
    pos += s.size();
    saida += s;
    if (saida.size() >= kPedaco && !ec) {
      ec = w.escrever(saida);
      saida.clear();
    }
  };
  // A document's pieces go straight behind what waits to be written,
  // checksummed together rather than record by record.
  auto documento = [&](const Documento& d) {
    Documento::Cursor c;
    for (bool fim = false; !fim && !ec;) {
      std::size_t ja = saida.size();
      fim = d.escrever(c, saida, kPedaco);
      std::string_view novo(saida.data() + ja, saida.size() - ja);
      crc = crc32c(crc, novo);
      pos += novo.size();
      if (saida.size() >= kPedaco) {
        ec = w.escrever(saida);
        saida.clear();
      }
    }
  };
  bool primeira = true;
  auto chave = [&](const std::string& k) {
    escrever(primeira ? "" : ",");
    primeira = false;
    escrever(jsonTexto(k));
    escrever(":");
  };
  escrever("{");
  const auto& ordem = t.base->indice.ordem;
  for (size_t i = 0; i < ordem.size() && !ec; ++i) {
    if (!t.base->indice.viva(i)) continue;
    const auto& e = ordem[i];
    auto s = t.sobre.find(e.chave);
    if (s != t.sobre.end()) {
      if (!s->second->existe()) continue;
      chave(e.chave);
      std::uint64_t inicio = pos;
      documento(*s->second);
      novo.juntar(e.chave, inicio, pos);
      continue;
    }
    chave(e.chave);
    std::uint64_t inicio = pos;
    // Untouched documents go across as they lie, a piece at a time, read
    // straight behind what is waiting to be written.
    for (std::uint64_t p = e.inicio; p < e.fim && !ec;) {
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPedaco, e.fim - p));
      std::size_t ja = saida.size();
      saida.resize(ja + n);
      if (!t.base->f.ler(p, saida.data() + ja, n)) ec = std::make_error_code(std::errc::io_error);
      std::string_view lido(saida.data() + ja, n);
      crc = crc32c(crc, lido);
      pos += n;
      if (saida.size() >= kPedaco && !ec) {
        ec = w.escrever(saida);
        saida.clear();
      }
      p += n;
    }
    novo.juntar(e.chave, inicio, pos);
  }
  for (const auto& [k, v] : t.sobre) {
    if (ec) break;
    if (!v->existe() || t.base->indice.achar(k)) continue;
    chave(k);
    std::uint64_t inicio = pos;
    documento(*v);
    novo.juntar(k, inicio, pos);
  }
  escrever("}");
  if (!ec && !saida.empty()) ec = w.escrever(saida);
  if (!ec) ec = w.concluir();
  novo.bytes = pos;
  novo.crc = crc;
  Marca marca{t.geracao, pos, crc, t.seq};
  if (!ec) ec = gravarAtomico(caminhoMarcas(pasta), textoMarcas(marca, t.base->marca));
  if (ec) {
    std::error_code e2;
    fs::remove(tmp, e2);
    return false;
  }
  {
    std::lock_guard<std::mutex> trava(travaDados());
    if (t.epoca != l.epoca || t.base != l.base) {
      std::error_code e2;
      fs::remove(tmp, e2);
      return false;
    }
    ec = plataforma::substituir(tmp, caminhoDocs(pasta));
    std::error_code e2;
    if (ec && fs::exists(tmp, e2)) {
      fs::remove(tmp, e2);
      return false;
    }
    // Renamed, even if the folder's flush failed: memory follows the disk.
    auto nb = std::make_shared<Base>();
    if (nb->f.abrir(caminhoDocs(pasta))) return false;
    nb->existe = true;
    nb->indice = std::move(novo);
    nb->marca = marca;
    // What the new file holds needs no place in memory any more, except
    // the split documents sales are still changing: splitting them again
    // would cost the next sale a whole parse.
    for (const auto& [k, v] : t.sobre) {
      auto it = l.sobre.find(k);
      if (it == l.sobre.end() || it->second != v) continue;
      if (v->partido() && (t.quentes.count(k) || l.quentes.count(k))) continue;
      l.sobre.erase(it);
    }
    l.base = std::move(nb);
  }
  apagarGeracoesAte(pasta, t.geracao);
  manterCopiaDoDia(t.dia);
  return !ec;
}

void trabalhar() {
  for (;;) {
    {
      std::unique_lock<std::mutex> trava(travaDados());
      haTrabalho().wait(trava, [] { return !loja().fila.empty(); });
    }
    std::lock_guard<std::mutex> dobra(travaDobra());
    Tarefa t;
    {
      std::lock_guard<std::mutex> trava(travaDados());
      Loja& l = loja();
      if (l.fila.empty()) continue;
      t = std::move(l.fila.front());
      l.fila.pop_front();
      l.executando = true;
    }
    executar(t);
    std::lock_guard<std::mutex> trava(travaDados());
    loja().executando = false;
  }
}

// Caller holds travaDados().
void acordarTrabalhador() {
  static bool iniciado = false;
  if (!iniciado) {
    iniciado = true;
    std::thread(trabalhar).detach();
  }
  haTrabalho().notify_one();
}

Resposta jsonOk(std::string corpo) {
  return Resposta{200, "application/json", std::move(corpo), true};
}

}  // namespace

void iniciarLoja() {
  apagarImportacaoInterrompida();
  // No fold of the state being replaced may write its mark meanwhile.
  std::lock_guard<std::mutex> dobra(travaDobra());
  std::lock_guard<std::mutex> trava(travaDados());
  carregar(loja());
}

void esperarLojaParada() {
  for (;;) {
    {
      std::lock_guard<std::mutex> trava(travaDados());
      if (loja().fila.empty() && !loja().executando) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::uint64_t seqLoja() {
  std::lock_guard<std::mutex> trava(travaDados());
  garantir(loja());
  return loja().seq;
}

Resposta chavesLoja() {
  std::lock_guard<std::mutex> trava(travaDados());
  Loja& l = loja();
  garantir(l);
  std::string s = "{\"seq\":" + std::to_string(l.seq) + ",\"chaves\":{";
  bool primeira = true;
  auto juntar = [&](const std::string& k, std::uint64_t n) {
    if (!primeira) s += ',';
    primeira = false;
    s += jsonTexto(k);
    s += ':';
    s += std::to_string(n);
  };
  // In the file's order, a changed key where it was, new keys after: the
  // order a fold will give.
  const auto& ordem = l.base->indice.ordem;
  for (size_t i = 0; i < ordem.size(); ++i) {
    if (!l.base->indice.viva(i)) continue;
    auto s = l.sobre.find(ordem[i].chave);
    if (s == l.sobre.end()) {
      juntar(ordem[i].chave, ordem[i].fim - ordem[i].inicio);
    } else if (s->second->existe()) {
      juntar(ordem[i].chave, s->second->tamanho());
    }
  }
  for (const auto& [k, v] : l.sobre)
    if (v->existe() && !l.base->indice.achar(k)) juntar(k, v->tamanho());
  s += "}}";
  return jsonOk(std::move(s));
}

Resposta lerLoja(std::string_view corpo) {
  rapidjson::Document pedido;
  pedido.Parse<rapidjson::kParseValidateEncodingFlag>(corpo.data(), corpo.size());
  if (pedido.HasParseError() || !pedido.IsObject()) return jsonErr(400, "pedido inválido");
  bool todas = false;
  std::vector<std::string> pedidas;
  auto t = pedido.FindMember("todas");
  if (t != pedido.MemberEnd()) {
    if (!t->value.IsBool()) return jsonErr(400, "todas deve ser true ou false");
    todas = t->value.GetBool();
  }
  auto c = pedido.FindMember("chaves");
  if (c != pedido.MemberEnd()) {
    if (!c->value.IsArray()) return jsonErr(400, "chaves deve ser uma lista");
    for (auto& k : c->value.GetArray()) {
      if (!k.IsString()) return jsonErr(400, "chaves deve ser uma lista de textos");
      pedidas.emplace_back(k.GetString(), k.GetStringLength());
    }
  } else if (!todas) {
    return jsonErr(400, "faltam as chaves");
  }

  // What to send, fixed under the lock; the bytes follow without it.
  struct Peca {
    std::string prefixo;
    Valor valor;                        // from the journal, or else
    std::uint64_t inicio = 0, fim = 0;  // from the file
    Documento::Cursor cursor;
  };
  struct Envio {
    std::shared_ptr<const Base> base;
    std::vector<Peca> pecas;
    std::string fecho = "}}";
    size_t i = 0;
    int fase = 0;  // 0 prefix, 1 value
    std::uint64_t pos = 0;
    std::string buf;
    bool fim = false;
  };
  auto e = std::make_shared<Envio>();
  std::uint64_t total = 0;
  std::string cabeca;
  {
    std::lock_guard<std::mutex> trava(travaDados());
    Loja& l = loja();
    garantir(l);
    e->base = l.base;
    cabeca = "{\"seq\":" + std::to_string(l.seq) + ",\"docs\":{";
    auto juntar = [&](const std::string& k) {
      Peca p;
      p.prefixo = (e->pecas.empty() ? "" : ",") + jsonTexto(k) + ":";
      auto s = l.sobre.find(k);
      if (s != l.sobre.end()) {
        if (!s->second->existe()) return;
        p.valor = s->second;
        total += p.valor->tamanho();
      } else {
        const EntradaIndice* x = l.base->indice.achar(k);
        if (!x) return;
        p.inicio = x->inicio;
        p.fim = x->fim;
        total += x->fim - x->inicio;
      }
      total += p.prefixo.size();
      e->pecas.push_back(std::move(p));
    };
    if (todas) {
      const auto& ordem = l.base->indice.ordem;
      for (size_t i = 0; i < ordem.size(); ++i)
        if (l.base->indice.viva(i)) juntar(ordem[i].chave);
      for (const auto& [k, v] : l.sobre)
        if (!l.base->indice.achar(k)) juntar(k);
    } else {
      std::set<std::string> vistas;
      for (const auto& k : pedidas)
        if (vistas.insert(k).second) juntar(k);
    }
  }
  e->pecas.insert(e->pecas.begin(), Peca{cabeca, nullptr, 0, 0});
  total += cabeca.size() + e->fecho.size();
  Resposta r = jsonOk("");
  r.tamanhoFonte = total;
  // Small documents are gathered into pieces of some hundreds of KiB: one
  // write per document would cost more than the bytes.
  r.fonte = [e]() -> std::string_view {
    e->buf.clear();
    while (e->i < e->pecas.size() && e->buf.size() < kPedaco / 4) {
      Peca& p = e->pecas[e->i];
      if (e->fase == 0) {
        e->fase = 1;
        e->pos = p.inicio;
        e->buf += p.prefixo;
      }
      if (p.valor) {
        if (!p.valor->escrever(p.cursor, e->buf, kPedaco / 4)) continue;
      } else if (e->pos < p.fim) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPedaco, p.fim - e->pos));
        std::size_t ja = e->buf.size();
        e->buf.resize(ja + n);
        // A failed read cuts the answer short of its length: the client sees an error.
        if (!e->base->f.ler(e->pos, e->buf.data() + ja, n)) return {};
        e->pos += n;
        if (e->pos < p.fim) continue;
      }
      ++e->i;
      e->fase = 0;
    }
    if (e->i == e->pecas.size() && !e->fim) {
      e->fim = true;
      e->buf += e->fecho;
    }
    return e->buf;
  };
  return r;
}

Resposta alterarLoja(std::string_view corpo) {
  Delta d;
  if (auto erro = d.ler(corpo)) return jsonErr(400, *erro);
  std::lock_guard<std::mutex> trava(travaDados());
  Loja& l = loja();
  garantir(l);
  if (!renovarEscritor(d.escritor().value_or(""))) {
    return Resposta{
        409, "application/json",
        "{\"erro\":" + jsonTexto("Esta caixa está aberta noutra janela.") + ",\"escritor\":false}",
        true};
  }
  std::vector<Novo> novos;
  std::string erro;
  if (!calcular(l, d, novos, erro)) return jsonErr(400, erro);
  std::string hoje = plataforma::dataLocal();
  // The first save of a new day: the day before keeps its last state as its copy.
  if (!l.diaUltima.empty() && l.diaUltima != hoje) rodar(l, l.diaUltima);
  if (!l.diarioOk) {
    l.diario.fechar();
    l.diarioOk = !l.diario.abrir(l.pasta, l.diario.geracao(), 0);
    if (!l.diarioOk) return jsonErr(500, "não foi possível abrir o diário");
  }
  if (auto ec = l.diario.acrescentar(l.seq + 1, corpo))
    return jsonErr(500, plataforma::mensagemErro(ec));
  aplicarNovos(l, d, novos);
  ++l.seq;
  l.diaUltima = hoje;
  if (l.diario.tamanho() >= limiar() && l.fila.empty() && !l.executando) rodar(l, hoje);
  return jsonOk("{\"ok\":true,\"seq\":" + std::to_string(l.seq) + "}");
}

namespace {

// Below this a split costs the sale a few milliseconds at most.
constexpr std::uint64_t kPrepararDesde = 256u << 10;
constexpr std::size_t kPrepararMax = 32;

// A document to split: its value from the journal, or its place in the file.
struct Preparo {
  std::string chave, membro;
  Valor valor;
  std::shared_ptr<const Base> base;
  std::uint64_t inicio = 0, fim = 0;
};

int& preparosEmCurso() {
  static int n = 0;  // guarded by travaDados()
  return n;
}

void partirEmFundo(std::vector<Preparo> itens, std::uint64_t epoca) {
  for (auto& p : itens) {
    Valor v = p.valor;
    if (!v) {
      std::string t(p.fim - p.inicio, '\0');
      if (!p.base->f.ler(p.inicio, t.data(), t.size())) continue;
      v = Documento::inteiro(std::move(t));
    }
    // Parsed without the lock: saves go on meanwhile.
    auto novo = Documento::partir(v, p.membro);
    if (!novo) continue;
    std::lock_guard<std::mutex> trava(travaDados());
    Loja& l = loja();
    if (l.epoca != epoca) break;
    auto s = l.sobre.find(p.chave);
    bool igual = p.valor ? s != l.sobre.end() && s->second == p.valor
                         : s == l.sobre.end() && l.base == p.base;
    if (!igual) continue;
    l.sobre[p.chave] = std::move(novo);
    // Kept split across the next fold, as a key a sale changed would be.
    l.quentes.insert(p.chave);
  }
  std::lock_guard<std::mutex> trava(travaDados());
  --preparosEmCurso();
}

}  // namespace

Resposta prepararLoja(std::string_view corpo) {
  rapidjson::Document pedido;
  pedido.Parse<rapidjson::kParseValidateEncodingFlag>(corpo.data(), corpo.size());
  if (pedido.HasParseError() || !pedido.IsObject()) return jsonErr(400, "pedido inválido");
  if (pedido.MemberCount() > kPrepararMax) return jsonErr(400, "demasiadas chaves");
  for (auto& m : pedido.GetObject()) {
    if (!m.value.IsString() || m.value.GetStringLength() == 0)
      return jsonErr(400, "cada chave deve dar o nome de uma lista");
  }
  std::vector<Preparo> itens;
  std::uint64_t epoca = 0;
  {
    std::lock_guard<std::mutex> trava(travaDados());
    Loja& l = loja();
    garantir(l);
    epoca = l.epoca;
    for (auto& m : pedido.GetObject()) {
      Preparo p;
      p.chave.assign(m.name.GetString(), m.name.GetStringLength());
      p.membro.assign(m.value.GetString(), m.value.GetStringLength());
      auto s = l.sobre.find(p.chave);
      if (s != l.sobre.end()) {
        if (!s->second->existe() || s->second->partido() || s->second->tamanho() < kPrepararDesde)
          continue;
        p.valor = s->second;
      } else {
        const EntradaIndice* e = l.base->indice.achar(p.chave);
        if (!e || e->fim - e->inicio < kPrepararDesde) continue;
        p.base = l.base;
        p.inicio = e->inicio;
        p.fim = e->fim;
      }
      itens.push_back(std::move(p));
    }
    if (!itens.empty()) ++preparosEmCurso();
  }
  std::size_t n = itens.size();
  if (n) std::thread(partirEmFundo, std::move(itens), epoca).detach();
  return jsonOk("{\"ok\":true,\"aPreparar\":" + std::to_string(n) + "}");
}

void esperarPreparos() {
  for (;;) {
    {
      std::lock_guard<std::mutex> trava(travaDados());
      if (preparosEmCurso() == 0) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

Resposta guardarLoja(CorpoEmCurso& corpo) {
  std::lock_guard<std::mutex> dobra(travaDobra());
  std::unique_lock<std::mutex> trava(travaDados(), std::defer_lock);
  // The body is checked on one side while it goes to the disk on the other,
  // both as it arrives; the check decides before dados.json is replaced.
  auto valido = std::async(std::launch::async, [&corpo] { return jsonValidoEmCurso(corpo); });
  // The index of the new map is made as it arrives too, so that the state
  // can follow the file the moment it is in place.
  struct Indexado {
    IndiceDocs indice;
    bool mapa = false;
  };
  auto indexado = std::async(std::launch::async, [&corpo] {
    Indexado r;
    VarredorDocs v;
    for (std::size_t n = 0;;) {
      std::size_t m = corpo.esperar(n);
      if (m <= n) break;
      v.alimentar(std::string_view(corpo.dados() + n, m - n));
      n = m;
    }
    r.mapa = v.terminar();
    r.indice = std::move(v.indice());
    return r;
  });
  bool ok = false;
  std::error_code falha;
  IndiceDocs indice;
  bool mapa = false;
  Marca nova;
  Loja& l = loja();
  auto ec = guardarDocs(corpo, plataforma::dataLocal(), [&] {
    ok = valido.get();
    if (!ok) return false;
    // Held until the state follows the file, so a read never sees a later
    // save overtaken by an earlier one.
    trava.lock();
    garantir(l);
    Indexado x = indexado.get();
    mapa = x.mapa;
    indice = std::move(x.indice);
    // Every generation so far is replaced by this map: new changes go to a
    // new one, and the mark says which the new file holds before it is in place.
    std::uint64_t cobre = l.diario.geracao();
    l.diario.fechar();
    falha = l.diario.abrir(l.pasta, cobre + 1, 0);
    l.diarioOk = !falha;
    if (falha) return false;
    nova = Marca{cobre, indice.bytes, indice.crc, l.seq + 1};
    falha = gravarAtomico(caminhoMarcas(l.pasta), textoMarcas(nova, l.base->marca));
    return !falha;
  });
  if (!ok) return jsonErr(400, "dados inválidos");
  if (falha) return jsonErr(500, plataforma::mensagemErro(falha));
  bool trocou = !ec;
  if (ec) {
    auto agora = marcaNoDisco(caminhoDocs(l.pasta));
    trocou = agora && mesmoFicheiro(*agora, nova);
  }
  if (trocou) {
    auto nb = std::make_shared<Base>();
    if (!nb->f.abrir(caminhoDocs(l.pasta))) {
      nb->existe = true;
      if (!mapa) indice.limpar();
      baseValida = mapa;
      nb->indice = std::move(indice);
      nb->marca = nova;
      l.base = std::move(nb);
      l.sobre.clear();
      l.quentes.clear();
      l.seq = nova.seq;
      ++l.epoca;
      l.fila.clear();
      apagarGeracoesAte(l.pasta, nova.geracao);
    }
  }
  if (ec) return jsonErr(500, plataforma::mensagemErro(ec));
  return respostaOk();
}

bool dobrarLoja() {
  std::lock_guard<std::mutex> dobra(travaDobra());
  Tarefa t;
  {
    std::lock_guard<std::mutex> trava(travaDados());
    Loja& l = loja();
    garantir(l);
    if (!baseValida) return false;
    t = Tarefa{l.base,
               l.sobre,
               l.diario.geracao(),
               l.seq,
               plataforma::dataLocal(),
               l.epoca,
               std::move(l.quentes)};
    l.quentes.clear();
    l.diario.fechar();
    l.diarioOk = !l.diario.abrir(l.pasta, t.geracao + 1, 0);
  }
  return executar(t);
}

void esperarDobras() {
  for (;;) {
    {
      std::lock_guard<std::mutex> dobra(travaDobra());
      std::lock_guard<std::mutex> trava(travaDados());
      if (loja().fila.empty() && !loja().executando) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}
