#pragma once

// Receipt printers reached through the system: its printer queues and the
// device files of printers attached to the computer. The bytes go through
// unchanged (no driver, no page layout): they are already the printer's own
// commands.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace plataforma {

using PrazoImpressao = std::chrono::steady_clock::time_point;

// The system's printer queues, by the names imprimirNaFila takes; empty when
// the system has none or no printing service.
std::vector<std::string> impressorasDoSistema();

// Hands the bytes to a printer queue as one raw job. Returns an empty text
// once the queue has taken the job, else what went wrong, in words for the
// cashier. Gives up at `prazo`.
std::string imprimirNaFila(std::string_view fila, std::string_view dados, PrazoImpressao prazo);

// Writes the bytes to a printer's device file (Linux: /dev/usb/lp0). Only
// existing device files are written: nothing is ever created. Returns an
// empty text once every byte is written, else what went wrong.
std::string escreverNoDispositivo(std::string_view caminho, std::string_view dados,
                                  PrazoImpressao prazo);

// Which system's printers the settings screen offers ("linux", "windows").
const char* sistemaDeImpressao();

}  // namespace plataforma
