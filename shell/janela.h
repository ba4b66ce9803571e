#pragma once

#include <string>

// Starts the app window on `endereco` and returns at once.
void abrirJanela(const std::string& endereco = "http://127.0.0.1:47231/");
