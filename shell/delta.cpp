/*
 * Parses one save body with RapidJSON and answers, per key, what it does to that key. ler checks
 * the whole body first and only then indexes put, del and rec into Dados, whose pointers point
 * into the document kept there. The accessors read those indexes, and aplicar replays put, then
 * delete, then record changes on a key's current text.
 */
#include "delta.h"

#include <unordered_map>
#include <unordered_set>

#include "registo_json.h"

namespace rj = rapidjson;
using registo_json::idDe;
using registo_json::idDoRegisto;
using registo_json::kModo;
using registo_json::nome;
using registo_json::texto;

struct Delta::Dados {
  rj::Document doc;
  std::unordered_map<std::string, const rj::Value*> put;  // the last of a repeated key
  std::unordered_set<std::string> del;
  // Each rec entry's raw value, for aplicar to read its m, put, del and campos.
  std::unordered_map<std::string, const rj::Value*> rec;
  // The same record changes copied out as strings, for registos().
  std::unordered_map<std::string, MudancaRegistos> registos;
};

Delta::Delta() : d_(std::make_unique<Dados>()) {}
Delta::~Delta() = default;

std::optional<std::string> Delta::ler(std::string_view corpo) {
  auto& doc = d_->doc;
  doc.Parse<kModo>(corpo.data(), corpo.size());
  if (doc.HasParseError()) return "JSON inválido";
  if (!doc.IsObject()) return "o pedido deve ser um objecto";
  std::unordered_set<std::string> vistas;
  // Lists each key once in chaves_, in first-touched order: put keys, then deleted ones, then rec
  // ones.
  auto tocar = [&](const std::string& k) {
    if (vistas.insert(k).second) chaves_.push_back(k);
  };
  // This pass only validates, so a body rejected here leaves the indexes and chaves_ empty; only
  // escritor_ may already be set.
  for (auto& m : doc.GetObject()) {
    std::string n = nome(m.name);
    const rj::Value& v = m.value;
    if (n == "escritor") {
      if (!v.IsString()) return "escritor deve ser texto";
      escritor_ = nome(v);
    } else if (n == "put") {
      if (!v.IsObject()) return "put deve ser um objecto";
    } else if (n == "del") {
      if (!v.IsArray()) return "del deve ser uma lista";
      for (auto& k : v.GetArray())
        if (!k.IsString()) return "del deve ser uma lista de chaves";
    } else if (n == "rec") {
      if (!v.IsObject()) return "rec deve ser um objecto";
      for (auto& r : v.GetObject()) {
        std::string k = nome(r.name);
        if (!r.value.IsObject()) return "rec." + k + " deve ser um objecto";
        auto m = r.value.FindMember("m");
        // An empty m is refused as well as a missing or non-string one.
        if (m == r.value.MemberEnd() || !m->value.IsString() || m->value.GetStringLength() == 0)
          return "rec." + k + ".m deve ser o nome de um membro";
        auto p = r.value.FindMember("put");
        if (p != r.value.MemberEnd()) {
          if (!p->value.IsArray()) return "rec." + k + ".put deve ser uma lista";
          for (auto& x : p->value.GetArray())
            if (!idDoRegisto(x)) return "rec." + k + ".put: cada registo precisa de id";
        }
        auto d = r.value.FindMember("del");
        if (d != r.value.MemberEnd()) {
          if (!d->value.IsArray()) return "rec." + k + ".del deve ser uma lista";
          for (auto& x : d->value.GetArray())
            if (!idDe(x)) return "rec." + k + ".del deve ser uma lista de ids";
        }
        auto c = r.value.FindMember("campos");
        if (c != r.value.MemberEnd()) {
          if (!c->value.IsObject()) return "rec." + k + ".campos deve ser um objecto";
          // campos may not name the array member itself, which the record changes own.
          if (c->value.HasMember(m->value))
            return "rec." + k + ".campos não pode mudar o membro " + nome(m->value);
        }
      }
    }
  }
  // Applied in this order whatever the order of the members.
  for (auto& m : doc.GetObject()) {
    if (nome(m.name) != "put") continue;
    for (auto& x : m.value.GetObject()) {
      // A key repeated within put, or across repeated put members, keeps its last value; tocar
      // still lists it once.
      d_->put[nome(x.name)] = &x.value;
      tocar(nome(x.name));
    }
  }
  for (auto& m : doc.GetObject()) {
    if (nome(m.name) != "del") continue;
    for (auto& k : m.value.GetArray()) {
      d_->del.insert(nome(k));
      tocar(nome(k));
    }
  }
  for (auto& m : doc.GetObject()) {
    if (nome(m.name) != "rec") continue;
    for (auto& r : m.value.GetObject()) {
      // Unlike put, a key repeated in rec is an error; this check runs after put and del are
      // already indexed.
      if (d_->rec.count(nome(r.name))) return "rec repete a chave " + nome(r.name);
      d_->rec[nome(r.name)] = &r.value;
      MudancaRegistos& mr = d_->registos[nome(r.name)];
      mr.membro = nome(r.value["m"]);
      auto p = r.value.FindMember("put");
      if (p != r.value.MemberEnd())
        for (auto& x : p->value.GetArray()) mr.put.emplace_back(*idDoRegisto(x), texto(x));
      auto d = r.value.FindMember("del");
      if (d != r.value.MemberEnd())
        for (auto& x : d->value.GetArray()) mr.del.push_back(*idDe(x));
      auto c = r.value.FindMember("campos");
      if (c != r.value.MemberEnd())
        for (auto& x : c->value.GetObject()) mr.campos.emplace_back(nome(x.name), texto(x.value));
      tocar(nome(r.name));
    }
  }
  return std::nullopt;
}

bool Delta::precisaAtual(const std::string& chave) const {
  // Only a pure record change needs the stored text: a put or del of the same key already fixes
  // the value the records start from.
  return d_->rec.count(chave) && !d_->put.count(chave) && !d_->del.count(chave);
}

std::optional<std::string> Delta::poe(const std::string& chave) const {
  auto p = d_->put.find(chave);
  if (p == d_->put.end()) return std::nullopt;
  return texto(*p->second);
}

bool Delta::apaga(const std::string& chave) const {
  return d_->del.count(chave) > 0;
}

const MudancaRegistos* Delta::registos(const std::string& chave) const {
  auto r = d_->registos.find(chave);
  return r == d_->registos.end() ? nullptr : &r->second;
}

std::optional<std::string> Delta::aplicar(const std::string& chave,
                                          const std::optional<std::string_view>& atual,
                                          std::string& erro) const {
  erro.clear();
  std::optional<std::string> valor;
  if (atual) valor = std::string(*atual);
  auto p = d_->put.find(chave);
  if (p != d_->put.end()) valor = texto(*p->second);
  // Example: put {"a":1} with del and a rec on "itens" for the same key: put sets the value, del
  // clears it, so the records start from an empty object.
  if (d_->del.count(chave)) valor.reset();
  auto r = d_->rec.find(chave);
  if (r == d_->rec.end()) return valor;

  const rj::Value& mudanca = *r->second;
  rj::Document doc;
  if (valor) {
    doc.Parse<kModo>(valor->data(), valor->size());
    // A current text that is not an object fails the key; an absent or deleted one starts as {}.
    if (doc.HasParseError() || !doc.IsObject()) {
      erro = "o documento " + chave + " não é um objecto";
      return std::nullopt;
    }
  } else {
    doc.SetObject();
  }
  auto& al = doc.GetAllocator();
  const rj::Value& m = mudanca["m"];
  auto membro = doc.FindMember(m);
  if (membro == doc.MemberEnd()) {
    doc.AddMember(rj::Value(m, al), rj::Value(rj::kArrayType), al);
    membro = doc.FindMember(m);
  }
  // A member that exists but is not an array is replaced by an empty array, dropping its old
  // value.
  if (!membro->value.IsArray()) membro->value.SetArray();
  rj::Value& lista = membro->value;

  // Position of each record by id; with repeated ids, emplace keeps the first position.
  std::unordered_map<std::string, rj::SizeType> onde;
  for (rj::SizeType i = 0; i < lista.Size(); ++i) {
    if (auto id = idDoRegisto(lista[i])) onde.emplace(*id, i);
  }
  auto put = mudanca.FindMember("put");
  if (put != mudanca.MemberEnd()) {
    for (auto& x : put->value.GetArray()) {
      std::string id = *idDoRegisto(x);
      auto it = onde.find(id);
      if (it != onde.end()) {
        // A known id overwrites its record in place, keeping its position; a new id is appended
        // and indexed, so a second put of it in the same change overwrites instead of duplicating.
        lista[it->second].CopyFrom(x, al);
      } else {
        onde.emplace(id, lista.Size());
        lista.PushBack(rj::Value(x, al), al);
      }
    }
  }
  auto del = mudanca.FindMember("del");
  // An empty del list skips the rebuild of the array.
  if (del != mudanca.MemberEnd() && !del->value.Empty()) {
    std::unordered_set<std::string> fora;
    for (auto& x : del->value.GetArray()) fora.insert(*idDe(x));
    rj::Value resto(rj::kArrayType);
    resto.Reserve(lista.Size(), al);
    // Records without an id are always kept; every record whose id is listed goes, repeated ids
    // included.
    for (auto& x : lista.GetArray()) {
      auto id = idDoRegisto(x);
      if (id && fora.count(*id)) continue;
      resto.PushBack(x, al);  // moves
    }
    // The assignment moves resto into the member; the old list's elements were already moved out
    // above.
    lista = resto;
  }
  auto campos = mudanca.FindMember("campos");
  if (campos != mudanca.MemberEnd()) {
    for (auto& x : campos->value.GetObject()) {
      // campos set or add top-level members of the document, never the array member m, which the
      // first pass refused.
      auto c = doc.FindMember(x.name);
      if (c != doc.MemberEnd())
        c->value.CopyFrom(x.value, al);
      else
        doc.AddMember(rj::Value(x.name, al), rj::Value(x.value, al), al);
    }
  }
  // The result is written from the tree, not copied from atual's text.
  return texto(doc);
}
