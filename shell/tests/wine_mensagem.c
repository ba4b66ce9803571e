/* Prints the system's text for one error number (the first argument) in
   UTF-8, as the system words it in the language it runs in, so a test can
   compare what the register told the page with what the system said. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  wchar_t* texto = NULL;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           NULL, (DWORD)strtoul(argv[1], NULL, 10), 0, (wchar_t*)&texto, 0, NULL);
  if (n == 0) return 1;
  char linha[4096];
  int b = WideCharToMultiByte(CP_UTF8, 0, texto, (int)n, linha, sizeof linha, NULL, NULL);
  if (b <= 0) return 1;
  fwrite(linha, 1, (size_t)b, stdout);
  return 0;
}
