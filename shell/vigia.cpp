#include "vigia.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace {

using Relogio = std::chrono::steady_clock;

int64_t agora() {
  return Relogio::now().time_since_epoch().count();
}

// One 64-bit count, so the watchdog never reads a half-written time. Set when
// the process starts: a register never pinged still ends on time.
std::atomic<int64_t> ultimoPing{agora()};

}  // namespace

void marcarPing() {
  ultimoPing.store(agora(), std::memory_order_relaxed);
}

void vigiar(std::chrono::milliseconds intervalo, std::chrono::milliseconds limite) {
  for (;;) {
    std::this_thread::sleep_for(intervalo);
    Relogio::duration desde(agora() - ultimoPing.load(std::memory_order_relaxed));
    // At once: requests in progress are cut off, which every state file survives.
    if (desde > limite) std::_Exit(0);
  }
}
