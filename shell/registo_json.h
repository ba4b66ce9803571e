#pragma once

// What the change reader and the split documents agree on about records:
// how a body is parsed, how a value is written back, and how a record's id
// is told apart.

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <optional>
#include <string>

namespace registo_json {

// Iterative: a deeply nested body must not exhaust the request's stack.
constexpr unsigned kModo = rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag |
                           rapidjson::kParseFullPrecisionFlag;

inline std::string texto(const rapidjson::Value& v) {
  rapidjson::StringBuffer b;
  rapidjson::Writer<rapidjson::StringBuffer> w(b);
  v.Accept(w);
  return std::string(b.GetString(), b.GetSize());
}

inline std::string nome(const rapidjson::Value& v) {
  return std::string(v.GetString(), v.GetStringLength());
}

// Records are matched by the JSON value of their id: "7" and 7 differ.
inline std::optional<std::string> idDe(const rapidjson::Value& v) {
  if (v.IsString()) return "s" + nome(v);
  if (v.IsNumber()) return "n" + texto(v);
  return std::nullopt;
}

inline std::optional<std::string> idDoRegisto(const rapidjson::Value& r) {
  if (!r.IsObject()) return std::nullopt;
  auto it = r.FindMember("id");
  if (it == r.MemberEnd()) return std::nullopt;
  return idDe(it->value);
}

}  // namespace registo_json
