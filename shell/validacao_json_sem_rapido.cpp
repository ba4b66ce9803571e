// Where the fast validator's library does not build (the Windows executable
// takes header-only libraries only), the portable one judges every save.

#include "validacao_json.h"

bool jsonValidoComFolga(std::string_view texto) {
  return jsonValidoPortatil(texto);
}
