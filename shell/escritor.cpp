/*
 * A single process-wide lease, behind its mutex, names the id that may save; renewing is asking
 * without taking over, and releasing clears it only for its holder.
 */
#include "escritor.h"

#include <chrono>
#include <mutex>

namespace {

constexpr auto kPrazo = std::chrono::seconds(75);

struct Concessao {
  std::mutex trava;
  std::string id;
  std::chrono::steady_clock::time_point ultimo;
};

Concessao& concessao() {
  static Concessao c;
  return c;
}

bool livre(const Concessao& c, std::chrono::steady_clock::time_point agora) {
  return c.id.empty() || agora - c.ultimo > kPrazo;
}

}  // namespace

bool pedirEscritor(std::string_view id, bool tomar) {
  if (id.empty()) return false;
  auto& c = concessao();
  std::lock_guard<std::mutex> t(c.trava);
  auto agora = std::chrono::steady_clock::now();
  // Another id needs tomar or a free lease: with the holder last seen at t=0 and a request at t=76
  // s, 76 > 75, so the lease passes to the new id.
  if (c.id != id && !tomar && !livre(c, agora)) return false;
  c.id = id;
  c.ultimo = agora;
  return true;
}

void libertarEscritor(std::string_view id) {
  auto& c = concessao();
  std::lock_guard<std::mutex> t(c.trava);
  if (c.id == id) c.id.clear();
}

bool renovarEscritor(std::string_view id) {
  return pedirEscritor(id, false);
}
