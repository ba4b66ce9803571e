#pragma once

// Starting other programs on Linux, shared by the launcher and the printer
// queues' commands; the rest of the shell starts them through plataforma.h.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace plataforma {

// What the started program gets in place of the register's own.
struct ComoLancar {
  std::filesystem::path pasta;  // where it starts; empty: where the register is
  int entrada = -1;             // its standard input; -1: the register's
  int saida = -1;               // its standard output and error; -1: the register's
  bool semSaida = false;        // its standard output and error go to /dev/null
  bool soAsTres = false;        // nothing else open in the register reaches it
};

// Starts `programa` (its path is also its first argument) with the
// register's environment, without waiting for it. Returns posix_spawn's
// error number, 0 once it runs as `pid`.
int lancarProcesso(const std::filesystem::path& programa,
                   const std::vector<std::string>& argumentos, const ComoLancar& como, pid_t& pid);

}  // namespace plataforma
