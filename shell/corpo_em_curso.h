#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string_view>

// A request body that a handler can work on while the rest of it still
// arrives: a large save is written and checked as it comes instead of after
// its last byte. The bytes land in place at dados() and are never moved;
// only those reported so far may be read.
class CorpoEmCurso {
 public:
  // A body of `total` bytes still to arrive at `dados`.
  CorpoEmCurso(const char* dados, std::size_t total) : dados_(dados), total_(total) {}
  // A body already whole.
  explicit CorpoEmCurso(std::string_view inteiro);

  const char* dados() const { return dados_; }
  std::size_t total() const { return total_; }

  // Blocks until more than `ja` bytes are in, or no more will come; returns
  // how many are in.
  std::size_t esperar(std::size_t ja);
  // Blocks until no more will come; true when every byte arrived.
  bool esperarFim();

  // The reading side: `n` bytes in all are in place.
  void chegaram(std::size_t n);
  // No more will come; `inteiro` false when the connection failed first.
  void acabou(bool inteiro);

 private:
  const char* dados_;
  std::size_t total_;
  std::mutex m_;
  std::condition_variable mudou_;
  std::size_t chegados_ = 0;
  bool fim_ = false;
  bool inteiro_ = false;
};
