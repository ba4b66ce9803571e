#pragma once

#include <string>
#include <string_view>
#include <system_error>

// The link record in config.json.
struct Config {
  std::string token;  // unprotected bearer token; empty when not linked
  std::string caixa;  // the register identity, raw JSON bytes as the cloud sent them; may be empty
  // A token is stored but was sealed elsewhere and cannot be opened here:
  // the link is lost on this computer and needs a new code.
  bool ligacaoPerdida = false;
};

// Never fails: a missing or damaged file reads as both members empty.
Config lerConfig();
// Protects the token and replaces config.json atomically; both empty clears the link ("{}").
// Writers are serialised, so overlapping link, sync and unlink never share config.json.tmp.
std::error_code gravarConfig(std::string_view token, std::string_view caixa);
