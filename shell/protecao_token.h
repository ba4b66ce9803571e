#pragma once

#include <string>
#include <string_view>

// The bearer token is never written in the clear: it is protected for the
// current user and stored as Base64 text.
std::string protegerToken(std::string_view token);
// The token behind a stored value; a value that cannot be unprotected is
// taken as a token written in the clear, so older files still read.
std::string desprotegerToken(std::string_view guardado);
