// An independent judge for the shell's validator: a parser of its own, held
// to the same texts. It departs from the grammar in two places only: it
// refuses escapes of a lone high surrogate and exponents beyond a double's.
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cstring>
#include <string_view>

bool jsonValidoReferencia(std::string_view texto) {
  // The reader takes a NUL byte for the end of the text; no JSON text holds one.
  if (std::memchr(texto.data(), '\0', texto.size()) != nullptr) return false;
  constexpr unsigned kModo = rapidjson::kParseIterativeFlag |
                             rapidjson::kParseNumbersAsStringsFlag |
                             rapidjson::kParseValidateEncodingFlag;
  rapidjson::MemoryStream fluxo(texto.data(), texto.size());
  rapidjson::Reader leitor;
  rapidjson::BaseReaderHandler<> nada;
  return !leitor.Parse<kModo>(fluxo, nada).IsError();
}
