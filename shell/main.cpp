#include <cstdio>

#include "pagina_embutida.h"

int main() {
  std::printf("%zu\n", paginaEmbutida().size());
  return 0;
}
