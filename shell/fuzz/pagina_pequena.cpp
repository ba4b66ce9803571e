#include "pagina_embutida.h"

// The parts of the real page that assembly looks for, and nothing else.
std::string_view paginaEmbutida() {
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>Tavik Software</title>"
         "</head><body><div id=\"app\"></div></body></html>";
}
