#pragma once

#include <chrono>

// The register lives as long as its page keeps pinging.

// Now becomes the last-ping time. Safe from any task.
void marcarPing();

// One check of the watchdog, apart from any clock so it can be tried with
// any. A computer that slept does not count its sleep against the page: once
// it wakes, the page gets the whole limit again to send its first ping.
class DecisaoVigia {
 public:
  using ms = std::chrono::milliseconds;
  // `suspenso`: the computer's time asleep so far, as it is at the start.
  DecisaoVigia(ms limite, ms suspenso) : limite_(limite), suspenso_(suspenso) {}
  // `agora` and `ultimoPing` on one steady clock; `suspenso` read now.
  // True when the register must end.
  bool terminar(ms agora, ms ultimoPing, ms suspenso);

 private:
  ms limite_;
  ms suspenso_;
  ms acordou_ = ms::min();
};

// Every `intervalo`, ends the process with exit code 0 once more than
// `limite` has passed since the last ping (or since the computer woke).
// Never returns.
[[noreturn]] void vigiar(std::chrono::milliseconds intervalo, std::chrono::milliseconds limite);
