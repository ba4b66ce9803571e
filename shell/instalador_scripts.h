#pragma once

// The texts the installer hands to other programs: PowerShell scripts, the
// command interpreter's line and desktop entries. Pure functions of their
// arguments, so every character can be checked on any system.

#include <string>
#include <string_view>
#include <vector>

// The text with every character PowerShell takes for a single quote doubled,
// ready to stand inside a single-quoted string. Besides the apostrophe that
// includes the typographic quotes, which a name such as O’Neil may carry.
std::string apostrofosDuplicados(std::string_view texto);

// Creates "Tavik Caixa.lnk" on the desktop and in the Start menu, and the
// uninstaller's shortcut in the Start menu. Paths in UTF-8.
std::string scriptAtalhos(std::string_view programa, std::string_view base);

// Removes both shortcuts from both folders; missing files are no error.
std::string scriptRemoverAtalhos();

// The command line of every PowerShell run, the script last.
std::vector<std::string> argumentosPowerShell(const std::string& script);

// The command interpreter's text that deletes the program and its set-aside
// copy once the process holding the write end of its standard input has
// ended; with the interpreter's own quoting.
std::string comandoApagar(std::string_view programa);

// One desktop entry (freedesktop.org), as the Linux build's shortcuts.
struct EntradaAtalho {
  std::string nome;        // shown under the icon
  std::string programa;    // absolute path
  std::string argumentos;  // one argument or none
  std::string pasta;       // working folder; empty for none
  std::string descricao;
  std::string icone;
};
std::string entradaDesktop(const EntradaAtalho& e);
