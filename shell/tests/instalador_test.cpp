/*
 * Checks the installer's text builders and its program copy. The script and desktop-entry tests
 * compare whole outputs, so any change to quoting or layout must be matched here. The Copiar tests
 * run copiar against a destination named programa and its siblings programa.novo and
 * programa.antigo. Some pass their own rename function to force a failure at a chosen step.
 */
#include "instalador.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "instalador_scripts.h"
#include "pasta_temporaria.h"

namespace fs = std::filesystem;

namespace {

// Every apostrophe in the program path and its folder is doubled wherever it lands in a
// single-quoted literal: shortcut target, working directory, icon location and the uninstall
// shortcut's target.
TEST(ScriptAtalhos, DoublesEveryApostropheOfBothPaths) {
  const std::string p = "C:\\Users\\O'Neil\\AppData\\Local\\Tavik Caixa\\Tavik Caixa.exe";
  const std::string b = "C:\\Users\\O'Neil\\AppData\\Local\\Tavik Caixa";
  EXPECT_EQ(
      scriptAtalhos(p, b),
      "$w=New-Object -ComObject WScript.Shell;foreach($d in "
      "@([Environment]::GetFolderPath('Desktop'),[Environment]::GetFolderPath('Programs'))){$l=$w."
      "CreateShortcut((Join-Path $d 'Tavik "
      "Caixa.lnk'));$l.TargetPath='C:\\Users\\O''Neil\\AppData\\"
      "Local\\Tavik Caixa\\Tavik "
      "Caixa.exe';$l.WorkingDirectory='C:\\Users\\O''Neil\\AppData\\Local\\"
      "Tavik Caixa';$l.Description='Tavik Caixa - Morvane Consultores';$l.IconLocation='C:\\Users\\"
      "O''Neil\\AppData\\Local\\Tavik Caixa\\Tavik Caixa.exe,0';$l.Save()};$u=$w.CreateShortcut(("
      "Join-Path ([Environment]::GetFolderPath('Programs')) 'Desinstalar Tavik Caixa.lnk'));$u."
      "TargetPath='C:\\Users\\O''Neil\\AppData\\Local\\Tavik Caixa\\Tavik Caixa.exe';$u.Arguments='"
      "--desinstalar';$u.Save()");
}

// PowerShell ends a single-quoted string at any of these, so each must be
// doubled; everything else, "$" and backquotes included, is literal there.
TEST(ScriptAtalhos, QuotesEveryCharacterPowerShellTakesForAnApostrophe) {
  struct Caso {
    std::string entrada, esperado;
  } casos[] = {
      {"O'Neil", "O''Neil"},
      {"''", "''''"},
      {"O\u2019Neil", "O\u2019\u2019Neil"},
      {"\u2018a\u201a\u201b", "\u2018\u2018a\u201a\u201a\u201b\u201b"},
      {"$(calc) `n \"x\" \u201cy\u201d \u00e7\u00e3o",
       "$(calc) `n \"x\" \u201cy\u201d \u00e7\u00e3o"},
  };
  for (const auto& c : casos) EXPECT_EQ(apostrofosDuplicados(c.entrada), c.esperado) << c.entrada;
}

// The removal script and the PowerShell arguments take no paths, so they are fixed texts. The
// removal script ignores shortcuts that are already gone.
TEST(ScriptsRemocao, AreTheFixedTexts) {
  EXPECT_EQ(scriptRemoverAtalhos(),
            "foreach($d in "
            "@([Environment]::GetFolderPath('Desktop'),[Environment]::GetFolderPath('Programs'))){"
            "Remove-Item -ErrorAction SilentlyContinue (Join-Path $d 'Tavik Caixa.lnk'),(Join-Path "
            "$d 'Desinstalar Tavik Caixa.lnk')}");
  EXPECT_EQ(argumentosPowerShell("X"),
            (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                                      "-Command", "X"}));
  // The leading read returns only when this process's end closes the pipe.
  EXPECT_EQ(comandoApagar("C:\\Users\\A & B\\Tavik Caixa\\Tavik Caixa.exe"),
            "set /p w= & ping -n 3 127.0.0.1 >nul & del /f /q \"C:\\Users\\A & B\\Tavik "
            "Caixa\\Tavik Caixa.exe\" \"C:\\Users\\A & B\\Tavik Caixa\\Tavik Caixa.exe.antigo\"");
}

// The path is quoted twice. First each quote, backslash, $ and backquote is escaped for the Exec
// argument, then every backslash is doubled for the entry's string syntax. So $HOME becomes
// \\$HOME and a lone backslash becomes four, while % becomes %%. The embedded newline becomes the
// two characters \n, so Exec=rm stays inside the quoted argument.
TEST(EntradaDesktop, QuotesThePathSoNoCharacterChangesWhatRuns) {
  EntradaAtalho e{"Tavik Caixa",
                  "/home/o'neil/a \"b\" $HOME `x` 100%\\c\nExec=rm",
                  "--desinstalar",
                  "/home/o'neil/a",
                  "Tavik Caixa - Morvane Consultores",
                  ""};
  EXPECT_EQ(entradaDesktop(e),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Tavik Caixa\n"
            "Comment=Tavik Caixa - Morvane Consultores\n"
            "Exec=\"/home/o'neil/a \\\\\"b\\\\\" \\\\$HOME \\\\`x\\\\` 100%%\\\\\\\\c\\nExec=rm\" "
            "\"--desinstalar\"\n"
            "Path=/home/o'neil/a\nTerminal=false\nCategories=Office;Finance;\n");
}

class Copiar : public ComPastaBase {
 protected:
  fs::path escrever(const std::string& nome, const std::string& bytes) {
    fs::path p = raiz_ / nome;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  fs::path destino() const { return raiz_ / "programa"; }
  fs::path com(const char* sufixo) const { return raiz_ / (std::string("programa") + sufixo); }
};

// With no previous program there is nothing to set aside, so neither sibling is left behind.
TEST_F(Copiar, FirstInstallationLeavesOnlyTheProgram) {
  fs::path fonte = escrever("nova", "v2");
  ASSERT_FALSE(copiar(fonte, destino()));
  EXPECT_EQ(ler(destino()), "v2");
  EXPECT_FALSE(fs::exists(com(".antigo")));
  EXPECT_FALSE(fs::exists(com(".novo")));
}

// A leftover .novo longer than the new content must leave no trailing bytes. v0 is dropped, so
// only one previous version is kept.
TEST_F(Copiar, OverAnInstallationSetsThePreviousAsideAndDropsTheOlderOne) {
  escrever("programa", "v1");
  escrever("programa.antigo", "v0");
  escrever("programa.novo", "restos de uma copia falhada, mais compridos");
  ASSERT_FALSE(copiar(escrever("nova", "v2"), destino()));
  EXPECT_EQ(ler(destino()), "v2");
  EXPECT_EQ(ler(com(".antigo")), "v1");
  EXPECT_FALSE(fs::exists(com(".novo")));
}

// Both an unreadable source and a missing one fail before the installed program or its .antigo is
// touched. A stale .novo may remain; a later copy replaces it, as the test above shows.
TEST_F(Copiar, ASourceThatCannotBeReadLeavesTheInstallationAlone) {
  escrever("programa", "v1");
  escrever("programa.antigo", "v0");
  // Opens, but every read fails: the copy breaks off after .novo exists.
  fs::create_directory(raiz_ / "pasta");
  EXPECT_TRUE(copiar(raiz_ / "pasta", destino()));
  EXPECT_TRUE(fs::exists(com(".novo")));
  EXPECT_TRUE(copiar(raiz_ / "nao-existe", destino()));
  EXPECT_EQ(ler(destino()), "v1");
  EXPECT_EQ(ler(com(".antigo")), "v0");
}

TEST_F(Copiar, ANewCopyThatCannotTakeTheNameGivesItBackToTheInstalledOne) {
  escrever("programa", "v1");
  // Refuses only the rename whose source ends in .novo. Setting the old program aside succeeds,
  // but putting the new one in place fails.
  auto recusaNovo = [](const fs::path& de, const fs::path& para, std::error_code& ec) {
    if (de.extension() == ".novo")
      ec = std::make_error_code(std::errc::permission_denied);
    else
      fs::rename(de, para, ec);
  };
  // After that failure, the program set aside as .antigo is renamed back, so v1 is still the
  // installed program.
  EXPECT_TRUE(copiar(escrever("nova", "v2"), destino(), recusaNovo));
  EXPECT_EQ(ler(destino()), "v1");
  // A first installation has nothing to give back.
  fs::remove(destino());
  EXPECT_TRUE(copiar(escrever("nova", "v2"), destino(), recusaNovo));
  EXPECT_FALSE(fs::exists(destino()));
}

}  // namespace
