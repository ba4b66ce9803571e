/*
 * Passes a request body from the reading thread to a handler under one mutex: chegaram and acabou
 * publish progress and wake every waiter, while esperar and esperarFim block until it changes.
 */
#include "corpo_em_curso.h"

CorpoEmCurso::CorpoEmCurso(std::string_view inteiro)
    : dados_(inteiro.data()),
      total_(inteiro.size()),
      chegados_(inteiro.size()),
      fim_(true),
      inteiro_(true) {}

std::size_t CorpoEmCurso::esperar(std::size_t ja) {
  std::unique_lock<std::mutex> trava(m_);
  mudou_.wait(trava, [&] { return chegados_ > ja || fim_; });
  return chegados_;
}

bool CorpoEmCurso::esperarFim() {
  std::unique_lock<std::mutex> trava(m_);
  mudou_.wait(trava, [&] { return fim_; });
  return inteiro_;
}

void CorpoEmCurso::chegaram(std::size_t n) {
  {
    std::lock_guard<std::mutex> trava(m_);
    chegados_ = n;
  }
  mudou_.notify_all();
}

void CorpoEmCurso::acabou(bool inteiro) {
  {
    std::lock_guard<std::mutex> trava(m_);
    fim_ = true;
    // A body short of total counts as cut short even when the reader reports success.
    inteiro_ = inteiro && chegados_ == total_;
  }
  mudou_.notify_all();
}
