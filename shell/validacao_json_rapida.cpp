#include <simdjson.h>

#include "validacao_json.h"

static_assert(kFolgaJson >= simdjson::SIMDJSON_PADDING);

bool jsonValidoRapido(std::string_view texto, bool comFolga) {
  simdjson::dom::parser leitor;
  auto erro = leitor.parse(texto.data(), texto.size(), !comFolga).error();
  switch (erro) {
    case simdjson::SUCCESS:
      return true;
    // Valid JSON the fast path refuses: numbers beyond 64-bit or double
    // range, deep nesting, or no memory for its index. The grammar allows
    // them, so the portable validator decides.
    case simdjson::NUMBER_ERROR:
    case simdjson::NUMBER_OUT_OF_RANGE:
    case simdjson::DEPTH_ERROR:
    case simdjson::CAPACITY:
    case simdjson::MEMALLOC:
      return jsonValidoPortatil(texto);
    default:
      return false;
  }
}

bool jsonValidoComFolga(std::string_view texto) {
  return jsonValidoRapido(texto, true);
}
