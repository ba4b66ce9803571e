/*
 * Returns the page bytes linked in between two symbols as one view, its length their distance.
 */
#include "pagina_embutida.h"

extern "C" const char tavik_pagina_inicio[];
extern "C" const char tavik_pagina_fim[];

std::string_view paginaEmbutida() {
  return std::string_view(tavik_pagina_inicio,
                          static_cast<size_t>(tavik_pagina_fim - tavik_pagina_inicio));
}
