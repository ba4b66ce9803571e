#pragma once

#include <optional>
#include <string>
#include <string_view>

// The bearer token is never written in the clear: it is protected for the
// current user and stored as Base64 text. Empty when it cannot be protected:
// then the link is not kept rather than kept in the clear.
std::string protegerToken(std::string_view token);
// The token behind a stored value. A value sealed for this user on this
// computer gives its token; one sealed elsewhere (a profile carried to
// another computer, a reset password) gives none and counts as lost: sent as
// it is, its locked bytes would only earn a refusal. Any other value is taken
// as a token written in the clear, so older files still read.
struct TokenAberto {
  std::string token;
  bool perdido = false;
};
TokenAberto abrirToken(std::string_view guardado);
// The token alone; empty when lost.
std::string desprotegerToken(std::string_view guardado);

// --- Implemented once per system -------------------------------------------

// Seals bytes so that only the current user can open them again; nullopt when
// the system's protection is not available.
std::optional<std::string> selarParaUtilizador(std::string_view claro);
// The bytes behind a sealed value; nullopt when it was not sealed for this user.
std::optional<std::string> abrirDoUtilizador(std::string_view selado);
// Whether bytes have the shape of a sealed value, for whichever user.
bool pareceSelado(std::string_view bytes);
