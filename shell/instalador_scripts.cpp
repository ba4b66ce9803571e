#include "instalador_scripts.h"

namespace {

// U+2018 to U+201B in UTF-8: E2 80 98..9B.
bool apostrofoTipografico(std::string_view t, size_t i) {
  return i + 2 < t.size() && static_cast<unsigned char>(t[i]) == 0xE2 &&
         static_cast<unsigned char>(t[i + 1]) == 0x80 &&
         static_cast<unsigned char>(t[i + 2]) >= 0x98 &&
         static_cast<unsigned char>(t[i + 2]) <= 0x9B;
}

// A desktop entry's Exec key: every argument in double quotes, with the
// characters that stay special inside them escaped, and "%" doubled so that
// no path is taken for a field code. The key's own string escaping (each
// backslash doubled again) comes on top, in valorDesktop.
std::string argumentoExec(std::string_view a) {
  std::string r = "\"";
  for (char c : a) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') r += '\\';
    if (c == '%') r += '%';
    r += c;
  }
  return r + "\"";
}

// Any other string key: line breaks and backslashes cannot end or bend the line.
std::string valorDesktop(std::string_view v) {
  std::string r;
  for (char c : v) {
    if (c == '\\')
      r += "\\\\";
    else if (c == '\n')
      r += "\\n";
    else if (c == '\r')
      r += "\\r";
    else if (c == '\t')
      r += "\\t";
    else
      r += c;
  }
  return r;
}

}  // namespace

std::string apostrofosDuplicados(std::string_view texto) {
  std::string r;
  r.reserve(texto.size() + 8);
  for (size_t i = 0; i < texto.size(); ++i) {
    if (texto[i] == '\'') {
      r += "''";
    } else if (apostrofoTipografico(texto, i)) {
      r.append(texto.substr(i, 3)).append(texto.substr(i, 3));
      i += 2;
    } else {
      r += texto[i];
    }
  }
  return r;
}

std::string scriptAtalhos(std::string_view programa, std::string_view base) {
  const std::string p = apostrofosDuplicados(programa);
  const std::string b = apostrofosDuplicados(base);
  return "$w=New-Object -ComObject WScript.Shell;foreach($d in "
         "@([Environment]::GetFolderPath('Desktop'),[Environment]::GetFolderPath('Programs'))){$l=$"
         "w.CreateShortcut((Join-Path $d 'Tavik Caixa.lnk'));$l.TargetPath='" +
         p + "';$l.WorkingDirectory='" + b +
         "';$l.Description='Tavik Caixa - Morvane Consultores';$l.IconLocation='" + p +
         ",0';$l.Save()};" +
         "$u=$w.CreateShortcut((Join-Path ([Environment]::GetFolderPath('Programs')) 'Desinstalar "
         "Tavik Caixa.lnk'));$u.TargetPath='" +
         p + "';$u.Arguments='--desinstalar';$u.Save()";
}

std::string scriptRemoverAtalhos() {
  return "foreach($d in "
         "@([Environment]::GetFolderPath('Desktop'),[Environment]::GetFolderPath('Programs'))){"
         "Remove-Item -ErrorAction SilentlyContinue (Join-Path $d 'Tavik Caixa.lnk'),(Join-Path $d "
         "'Desinstalar Tavik Caixa.lnk')}";
}

std::vector<std::string> argumentosPowerShell(const std::string& script) {
  return {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command", script};
}

std::string comandoApagar(std::string_view programa) {
  // A Windows path holds no double quote, so the quotes alone keep the
  // interpreter's "&", "|", "<" and ">" inside the names literal. The first
  // command reads standard input, a pipe whose only writer is the
  // uninstaller: it returns when that process has ended and its hold on the
  // program with it; the pause then lets the system let go of the file.
  const std::string p(programa);
  return "set /p w= & ping -n 3 127.0.0.1 >nul & del /f /q \"" + p + "\" \"" + p + ".antigo\"";
}

std::string entradaDesktop(const EntradaAtalho& e) {
  std::string exec = argumentoExec(e.programa);
  if (!e.argumentos.empty()) exec.append(" ").append(argumentoExec(e.argumentos));
  std::string r = "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + valorDesktop(e.nome) +
                  "\nComment=" + valorDesktop(e.descricao) + "\nExec=" + valorDesktop(exec) + "\n";
  if (!e.pasta.empty()) r += "Path=" + valorDesktop(e.pasta) + "\n";
  if (!e.icone.empty()) r += "Icon=" + valorDesktop(e.icone) + "\n";
  return r + "Terminal=false\nCategories=Office;Finance;\n";
}
