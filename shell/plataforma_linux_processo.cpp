/*
 * Builds the child's argument list and a list of file actions from ComoLancar, then hands both to
 * posix_spawn, which starts the program without waiting for it.
 */
#include "plataforma_linux_processo.h"

#include <fcntl.h>
#include <spawn.h>

extern char** environ;

namespace plataforma {

int lancarProcesso(const std::filesystem::path& programa,
                   const std::vector<std::string>& argumentos, const ComoLancar& como, pid_t& pid) {
  std::vector<std::string> todos{programa.string()};
  todos.insert(todos.end(), argumentos.begin(), argumentos.end());
  std::vector<char*> argv;
  for (auto& a : todos) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t acoes;
  posix_spawn_file_actions_init(&acoes);
  if (!como.pasta.empty()) posix_spawn_file_actions_addchdir_np(&acoes, como.pasta.c_str());
  if (como.entrada >= 0) posix_spawn_file_actions_adddup2(&acoes, como.entrada, 0);
  if (como.saida >= 0) {
    posix_spawn_file_actions_adddup2(&acoes, como.saida, 1);
    posix_spawn_file_actions_adddup2(&acoes, como.saida, 2);
  }
  // File actions run in the order added, so when `saida` and `semSaida` are both set, /dev/null
  // replaces the pipe.
  if (como.semSaida) {
    posix_spawn_file_actions_addopen(&acoes, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&acoes, 2, "/dev/null", O_WRONLY, 0);
  }
  // Added last, after standard input, output and error are in place.
  if (como.soAsTres) posix_spawn_file_actions_addclosefrom_np(&acoes, 3);
  int r = ::posix_spawn(&pid, programa.c_str(), &acoes, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&acoes);
  return r;
}

}  // namespace plataforma
