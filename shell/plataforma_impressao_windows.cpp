// Printer queues on Windows: the print spooler, with the job's data type set
// to RAW so that the printer's commands pass through no driver.

// windows.h first: the other system headers build on it.
#include <windows.h>
//
#include <winspool.h>

#include <future>
#include <memory>
#include <thread>

#include "plataforma_impressao.h"
#include "texto_windows.h"

namespace plataforma {
namespace {

struct Impressora {
  HANDLE h = nullptr;
  ~Impressora() {
    if (h) ClosePrinter(h);
  }
};

// What the spooler knows of the printer, in words, or empty when it seems ready.
std::string estadoDaImpressora(HANDLE h) {
  DWORD n = 0;
  GetPrinterW(h, 2, nullptr, 0, &n);
  if (n == 0) return {};
  std::unique_ptr<BYTE[]> buf(new BYTE[n]);
  if (!GetPrinterW(h, 2, buf.get(), n, &n)) return {};
  DWORD s = reinterpret_cast<PRINTER_INFO_2W*>(buf.get())->Status;
  if (s & (PRINTER_STATUS_PAPER_OUT | PRINTER_STATUS_PAPER_PROBLEM)) {
    return "A impressora está sem papel.";
  }
  if (s & (PRINTER_STATUS_OFFLINE | PRINTER_STATUS_NOT_AVAILABLE | PRINTER_STATUS_POWER_SAVE)) {
    return "A impressora está desligada ou fora de linha.";
  }
  if (s & PRINTER_STATUS_DOOR_OPEN) return "A tampa da impressora está aberta.";
  if (s & PRINTER_STATUS_ERROR) return "A impressora indica um erro.";
  return {};
}

std::string enviarAoSpooler(const std::wstring& nome, const std::string& dados) {
  Impressora p;
  if (!OpenPrinterW(const_cast<wchar_t*>(nome.c_str()), &p.h, nullptr)) {
    return "A impressora \"" + estreito(nome) + "\" não existe neste computador.";
  }
  if (auto e = estadoDaImpressora(p.h); !e.empty()) return e;
  DOC_INFO_1W doc{};
  wchar_t titulo[] = L"Talao";
  wchar_t tipo[] = L"RAW";
  doc.pDocName = titulo;
  doc.pDatatype = tipo;
  if (StartDocPrinterW(p.h, 1, reinterpret_cast<BYTE*>(&doc)) == 0) {
    return "A impressora recusou o trabalho (erro " + std::to_string(GetLastError()) + ").";
  }
  bool ok = StartPagePrinter(p.h) != 0;
  std::size_t enviados = 0;
  while (ok && enviados < dados.size()) {
    DWORD escritos = 0;
    DWORD pedaco = static_cast<DWORD>(std::min<std::size_t>(dados.size() - enviados, 1 << 16));
    ok = WritePrinter(p.h, const_cast<char*>(dados.data() + enviados), pedaco, &escritos) != 0 &&
         escritos > 0;
    enviados += escritos;
  }
  DWORD erro = ok ? 0 : GetLastError();
  EndPagePrinter(p.h);
  EndDocPrinter(p.h);
  if (!ok) return "A impressora não recebeu o talão (erro " + std::to_string(erro) + ").";
  return {};
}

}  // namespace

const char* sistemaDeImpressao() {
  return "windows";
}

std::vector<std::string> impressorasDoSistema() {
  std::vector<std::string> nomes;
  const DWORD tipos = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
  DWORD n = 0, quantas = 0;
  EnumPrintersW(tipos, nullptr, 4, nullptr, 0, &n, &quantas);
  if (n == 0) return nomes;
  std::unique_ptr<BYTE[]> buf(new BYTE[n]);
  if (!EnumPrintersW(tipos, nullptr, 4, buf.get(), n, &n, &quantas)) return nomes;
  auto* info = reinterpret_cast<PRINTER_INFO_4W*>(buf.get());
  for (DWORD i = 0; i < quantas; ++i) {
    if (info[i].pPrinterName) nomes.push_back(estreito(info[i].pPrinterName));
  }
  return nomes;
}

std::string imprimirNaFila(std::string_view fila, std::string_view dados, PrazoImpressao prazo) {
  if (fila.empty()) return "Escolha a impressora nas definições.";
  // The spooler's calls have no time limit of their own: they run on a
  // thread of their own, and a printer that hangs is reported at the deadline
  // while the thread finishes on its own.
  auto tarefa = std::make_shared<std::packaged_task<std::string()>>(
      [nome = largo(fila), d = std::string(dados)] { return enviarAoSpooler(nome, d); });
  auto resultado = tarefa->get_future();
  std::thread([tarefa] { (*tarefa)(); }).detach();
  if (resultado.wait_until(prazo) != std::future_status::ready) {
    return "A impressora não respondeu a tempo.";
  }
  return resultado.get();
}

std::string escreverNoDispositivo(std::string_view, std::string_view, PrazoImpressao) {
  return "Neste sistema, escolha a impressora pelo nome (impressoras do Windows).";
}

}  // namespace plataforma
