#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cstring>

#include "validacao_json.h"

namespace {

template <unsigned kCodificacao>
bool validar(std::string_view texto) {
  // The reader takes a NUL byte for the end of the text; no JSON text holds one.
  if (std::memchr(texto.data(), '\0', texto.size()) != nullptr) return false;
  // Numbers are kept as text so that values beyond double range stay valid
  // JSON; the iterative mode keeps deep nesting off the call stack. A handler
  // that keeps nothing means no tree in memory, however large the text.
  constexpr unsigned kModo =
      rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag | kCodificacao;
  rapidjson::MemoryStream fluxo(texto.data(), texto.size());
  rapidjson::Reader leitor;
  rapidjson::BaseReaderHandler<> nada;
  return !leitor.Parse<kModo>(fluxo, nada).IsError();
}

}  // namespace

bool jsonValidoPortatil(std::string_view texto) {
  return validar<rapidjson::kParseValidateEncodingFlag>(texto);
}

bool jsonGramaticaValida(std::string_view texto) {
  return validar<0>(texto);
}
