#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// What a second start says to whatever holds the register's port, as this
// user: the request carries the user's secret in its cookie.

struct RespostaLocal {
  int estado = 0;
  std::string corpo;
};

// One request to 127.0.0.1:47231; nullopt when nothing answered HTTP in time.
std::optional<RespostaLocal> pedirLocal(std::string_view metodo, std::string_view caminho,
                                        std::chrono::milliseconds limite);

// The address the app window opens: the exchange of a one-time code.
std::string enderecoEntrada(std::string_view codigo);

// Whether the port is free again: nobody accepts a connection on it.
bool portaLivre();

// The port is taken: opens a window onto the register there when it is this
// user's own, else says why no window opens.
void entregar();

// What holds the register's port after it was asked to end.
enum class FimEmCurso {
  livre,    // nobody: it ended, or nothing ran
  alheio,   // another account's register or another program, none of this user's
  ocupado,  // this user's register that did not let go, or an older one without the request
};

// Asks this user's running register to end and waits, up to `limite`, for the
// port to be free.
FimEmCurso terminarEmCurso(std::chrono::milliseconds limite);
