/* A stand-in program for the Windows tests (the browser, PowerShell): appends its own command
   line, in UTF-8, to iniciados.log beside itself and ends. */
#include <stdio.h>
#include <wchar.h>
#include <windows.h>

int main(void) {
  wchar_t registo[MAX_PATH + 32];
  GetModuleFileNameW(NULL, registo, MAX_PATH);
  wcscpy(wcsrchr(registo, L'\\') + 1, L"iniciados.log");
  char linha[8192];
  int n = WideCharToMultiByte(CP_UTF8, 0, GetCommandLineW(), -1, linha, sizeof linha - 1, NULL, NULL);
  if (n <= 0) return 1;
  linha[n - 1] = '\n';
  FILE* f = _wfopen(registo, L"ab");
  if (!f) return 1;
  fwrite(linha, 1, (size_t)n, f);
  fclose(f);
  return 0;
}
