#include "documento.h"

#include <atomic>

#include "registo_json.h"

namespace rj = rapidjson;

namespace {

// Writes a document as the writer always does, and notes where the array
// of its first top-level member called `membro` starts and ends.
class Localizador {
 public:
  Localizador(rj::Writer<rj::StringBuffer>& w, const rj::StringBuffer& b, std::string_view membro)
      : w_(w), b_(b), membro_(membro) {}

  bool Null() { return valor(w_.Null()); }
  bool Bool(bool x) { return valor(w_.Bool(x)); }
  bool Int(int x) { return valor(w_.Int(x)); }
  bool Uint(unsigned x) { return valor(w_.Uint(x)); }
  bool Int64(std::int64_t x) { return valor(w_.Int64(x)); }
  bool Uint64(std::uint64_t x) { return valor(w_.Uint64(x)); }
  bool Double(double x) { return valor(w_.Double(x)); }
  bool RawNumber(const char* s, rj::SizeType n, bool c) { return valor(w_.RawNumber(s, n, c)); }
  bool String(const char* s, rj::SizeType n, bool c) { return valor(w_.String(s, n, c)); }
  bool StartObject() {
    bool ok = valor(w_.StartObject());
    ++fundo_;
    return ok;
  }
  bool Key(const char* s, rj::SizeType n, bool c) {
    proximo_ = fundo_ == 1 && !achado_ && std::string_view(s, n) == membro_;
    return w_.Key(s, n, c);
  }
  bool EndObject(rj::SizeType n) {
    --fundo_;
    return w_.EndObject(n);
  }
  bool StartArray() {
    bool dele = proximo_;
    bool ok = valor(w_.StartArray());
    if (dele) {
      achado_ = true;
      abre_ = b_.GetSize();
      fundoLista_ = fundo_;
    }
    ++fundo_;
    return ok;
  }
  bool EndArray(rj::SizeType n) {
    --fundo_;
    if (achado_ && fundo_ == fundoLista_ && fecha_ == 0) fecha_ = b_.GetSize();
    return w_.EndArray(n);
  }

  bool achado() const { return achado_ && fecha_ >= abre_; }
  std::size_t abre() const { return abre_; }
  std::size_t fecha() const { return fecha_; }

 private:
  bool valor(bool ok) {
    proximo_ = false;
    return ok;
  }
  rj::Writer<rj::StringBuffer>& w_;
  const rj::StringBuffer& b_;
  std::string_view membro_;
  int fundo_ = 0;
  int fundoLista_ = -1;
  bool proximo_ = false;
  bool achado_ = false;
  std::size_t abre_ = 0, fecha_ = 0;
};

// Whether nobody else holds `p`. Nobody can take a new hold meanwhile: new
// holds come from the state, under the lock the caller holds. The fence
// orders whatever the last other holder read before letting go ahead of
// the changes the caller is about to make.
template <class T>
bool soUm(const std::shared_ptr<T>& p) {
  if (p.use_count() != 1) return false;
  std::atomic_thread_fence(std::memory_order_acquire);
  return true;
}

// The text of `doc` before and after the (empty) array of its member `membro`.
bool partirEmVolta(const rj::Document& doc, const std::string& membro, std::string& antes,
                   std::string& depois) {
  rj::StringBuffer b;
  rj::Writer<rj::StringBuffer> w(b);
  Localizador loc(w, b, membro);
  doc.Accept(loc);
  if (!loc.achado() || loc.fecha() != loc.abre()) return false;  // cannot be: a guard
  antes.assign(b.GetString(), loc.abre());
  depois.assign(b.GetString() + loc.fecha(), b.GetSize() - loc.fecha());
  return true;
}

}  // namespace

Valor Documento::ausente() {
  static const Valor v = std::make_shared<const Documento>();
  return v;
}

Valor Documento::inteiro(std::string texto) {
  auto d = std::make_shared<Documento>();
  d->existe_ = true;
  d->texto_ = std::move(texto);
  return d;
}

std::uint64_t Documento::tamanho() const {
  if (!registos_) return texto_.size();
  const Registos& r = *registos_;
  return moldura_->antes.size() + moldura_->depois.size() + r.bytes + (r.vivos ? r.vivos - 1 : 0);
}

std::string Documento::texto() const {
  if (!registos_) return texto_;
  std::string s;
  s.reserve(static_cast<std::size_t>(tamanho()));
  pecas([&](std::string_view p) { s += p; });
  return s;
}

bool Documento::escrever(Cursor& c, std::string& saida, std::size_t ate) const {
  if (!registos_) {
    if (c.fase == 0) saida += texto_;
    c.fase = 3;
    return true;
  }
  if (c.fase == 0) {
    saida += moldura_->antes;
    c.fase = 1;
  }
  const auto& textos = registos_->textos;
  while (c.fase == 1) {
    if (saida.size() >= ate) return false;
    while (c.i < textos.size() && textos[c.i].empty()) ++c.i;
    if (c.i == textos.size()) {
      c.fase = 2;
      break;
    }
    if (c.virgula) saida += ',';
    c.virgula = true;
    saida += textos[c.i++];
  }
  if (c.fase == 2) {
    saida += moldura_->depois;
    c.fase = 3;
  }
  return true;
}

std::shared_ptr<Documento::Registos> Documento::compacta(const Registos& r) {
  auto n = std::make_shared<Registos>();
  n->textos.reserve(r.vivos);
  std::vector<std::size_t> para(r.textos.size());
  for (std::size_t i = 0; i < r.textos.size(); ++i) {
    if (r.textos[i].empty()) continue;
    para[i] = n->textos.size();
    n->textos.push_back(r.textos[i]);
  }
  n->onde.reserve(r.onde.size());
  for (const auto& [id, i] : r.onde) n->onde.emplace(id, para[i]);
  for (const auto& [id, i] : r.repetidos) n->repetidos.emplace(id, para[i]);
  n->bytes = r.bytes;
  n->vivos = r.vivos;
  return n;
}

std::shared_ptr<Documento> Documento::preparar(const Valor& atual, bool soDoEstado,
                                               const std::string& membro) {
  auto novo = std::make_shared<Documento>();
  novo->existe_ = true;
  if (atual && atual->registos_ && atual->moldura_->membro == membro) {
    novo->moldura_ = atual->moldura_;
    if (soDoEstado && soUm(atual->registos_))
      novo->registos_ = atual->registos_;
    else
      novo->registos_ = compacta(*atual->registos_);
    return novo;
  }
  // The first record change since the document was read or folded, or one
  // in another member: the whole document is parsed once and split.
  return dividir(atual, membro, true);
}

std::shared_ptr<Documento> Documento::partir(const Valor& atual, const std::string& membro) {
  if (!atual || !atual->existe() || atual->partido()) return nullptr;
  return dividir(atual, membro, false);
}

std::shared_ptr<Documento> Documento::dividir(const Valor& atual, const std::string& membro,
                                              bool criar) {
  auto novo = std::make_shared<Documento>();
  novo->existe_ = true;
  // Parsed in place, in a copy that outlives the tree: strings then take
  // no memory of their own, and a year's ledger is tens of MB of them.
  std::string t;
  rj::Document doc;
  if (atual && atual->existe()) {
    t = atual->texto();
    // In place the text ends at its first NUL, which no JSON text holds.
    if (t.find('\0') != std::string::npos) return nullptr;
    doc.ParseInsitu<registo_json::kModo>(t.data());
    if (doc.HasParseError() || !doc.IsObject()) return nullptr;
  } else {
    doc.SetObject();
  }
  auto& al = doc.GetAllocator();
  rj::Value nome(rj::StringRef(membro.data(), static_cast<rj::SizeType>(membro.size())));
  auto m = doc.FindMember(nome);
  if (!criar && (m == doc.MemberEnd() || !m->value.IsArray())) return nullptr;
  if (m == doc.MemberEnd()) {
    doc.AddMember(rj::Value(nome, al), rj::Value(rj::kArrayType), al);
    m = doc.FindMember(nome);
  }
  rj::Value lista(rj::kArrayType);
  if (m->value.IsArray()) lista.Swap(m->value);
  m->value.SetArray();

  auto moldura = std::make_shared<Moldura>();
  moldura->membro = membro;
  if (!partirEmVolta(doc, membro, moldura->antes, moldura->depois)) return nullptr;
  novo->moldura_ = std::move(moldura);

  auto r = std::make_shared<Registos>();
  r->textos.reserve(lista.Size());
  r->onde.reserve(lista.Size());
  for (auto& x : lista.GetArray()) {
    std::string t = registo_json::texto(x);
    std::size_t i = r->textos.size();
    if (auto id = registo_json::idDoRegisto(x)) {
      if (!r->onde.emplace(*id, i).second) r->repetidos.emplace(*id, i);
    }
    r->bytes += t.size();
    r->textos.push_back(std::move(t));
  }
  r->vivos = r->textos.size();
  novo->registos_ = std::move(r);
  return novo;
}

void Documento::aplicar(const MudancaRegistos& m) {
  Registos& r = *registos_;
  for (const auto& [id, t] : m.put) {
    auto it = r.onde.find(id);
    if (it != r.onde.end()) {
      std::string& s = r.textos[it->second];
      r.bytes = r.bytes - s.size() + t.size();
      s = t;
    } else {
      r.onde.emplace(id, r.textos.size());
      r.textos.push_back(t);
      r.bytes += t.size();
      ++r.vivos;
    }
  }
  auto apagar = [&](std::size_t i) {
    std::string& s = r.textos[i];
    if (s.empty()) return;
    r.bytes -= s.size();
    --r.vivos;
    std::string().swap(s);
  };
  for (const auto& id : m.del) {
    auto it = r.onde.find(id);
    if (it == r.onde.end()) continue;  // every record with the id went with the first
    apagar(it->second);
    r.onde.erase(it);
    auto [a, z] = r.repetidos.equal_range(id);
    for (auto x = a; x != z; ++x) apagar(x->second);
    r.repetidos.erase(a, z);
  }
  if (!m.campos.empty()) {
    // The document around the records is small: it is parsed again whole.
    std::string t = moldura_->antes + moldura_->depois;
    rj::Document doc;
    doc.Parse<registo_json::kModo>(t.data(), t.size());
    auto& al = doc.GetAllocator();
    for (const auto& [nome, valor] : m.campos) {
      rj::Document v(&al);
      v.Parse<registo_json::kModo>(valor.data(), valor.size());
      rj::Value n(rj::StringRef(nome.data(), static_cast<rj::SizeType>(nome.size())));
      auto c = doc.FindMember(n);
      if (c != doc.MemberEnd())
        c->value.CopyFrom(v, al);
      else
        doc.AddMember(rj::Value(n, al), rj::Value(v, al), al);
    }
    auto nova = std::make_shared<Moldura>();
    nova->membro = moldura_->membro;
    if (partirEmVolta(doc, nova->membro, nova->antes, nova->depois)) moldura_ = std::move(nova);
  }
  // Deleted records leave a hole until they outnumber the live ones.
  if (r.textos.size() > 64 && r.textos.size() - r.vivos > r.vivos) registos_ = compacta(r);
}
