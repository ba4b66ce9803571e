#pragma once

#include <string_view>

// The register page as joined at build time; never changed in memory.
std::string_view paginaEmbutida();
