#include "vigia.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "plataforma.h"

namespace {

using Relogio = std::chrono::steady_clock;
using ms = std::chrono::milliseconds;

// Two clocks read one after the other never agree exactly; a sleep shorter
// than this is no sleep worth a new grace period.
constexpr ms kSonoMinimo{2000};

int64_t agora() {
  return Relogio::now().time_since_epoch().count();
}

ms emMs(int64_t contagem) {
  return std::chrono::duration_cast<ms>(Relogio::duration(contagem));
}

// One 64-bit count, so the watchdog never reads a half-written time. Set when
// the process starts: a register never pinged still ends on time.
std::atomic<int64_t> ultimoPing{agora()};

}  // namespace

void marcarPing() {
  ultimoPing.store(agora(), std::memory_order_relaxed);
}

bool DecisaoVigia::terminar(ms agora, ms ultimo, ms suspenso) {
  // Whether the steady clock counts the sleep (Windows) or not (Linux), the
  // page could not ping while the computer slept.
  if (suspenso - suspenso_ >= kSonoMinimo) acordou_ = agora;
  suspenso_ = std::max(suspenso_, suspenso);
  return agora - std::max(ultimo, acordou_) > limite_;
}

void vigiar(std::chrono::milliseconds intervalo, std::chrono::milliseconds limite) {
  DecisaoVigia decisao(limite, plataforma::tempoSuspenso());
  for (;;) {
    std::this_thread::sleep_for(intervalo);
    // At once: requests in progress are cut off, which every state file survives.
    if (decisao.terminar(emMs(agora()), emMs(ultimoPing.load(std::memory_order_relaxed)),
                         plataforma::tempoSuspenso()))
      std::_Exit(0);
  }
}
