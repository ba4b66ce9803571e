#include "protecao_token.h"

// Placeholder until the per-user protection lands: stored as given, which the
// reading rule accepts as a plain token.
std::string protegerToken(std::string_view token) { return std::string(token); }
std::string desprotegerToken(std::string_view guardado) { return std::string(guardado); }
