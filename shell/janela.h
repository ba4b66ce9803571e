#pragma once

#include <optional>
#include <string>
#include <vector>

#include "plataforma.h"

// The browser's arguments for the app window on `endereco`. The window
// starts maximised: a shop's laptop screen is often smaller than the page
// was drawn for, and a window taller than the screen hides the foot of the
// sale. Where the work area is known, the window is also placed and sized on
// it, so it fits even if the browser does not maximise it.
std::vector<std::string> argumentosJanela(const std::string& endereco,
                                          const std::optional<plataforma::Area>& area);

// Starts the app window on `endereco` and returns at once.
void abrirJanela(const std::string& endereco = "http://127.0.0.1:47231/");
