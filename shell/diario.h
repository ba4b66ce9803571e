#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "plataforma.h"

// The journal of changes beside dados.json: one file per generation,
// diario-<n>.log, each a run of records
//
//   length (4 bytes) | CRC-32C of what follows the header (4) | seq (8) | body
//
// little-endian, the body being the change as the page sent it. A record is
// on the disk before its save is answered; a record cut short by a crash, or
// whose checksum fails, ends its file's replay: nothing after it is trusted.

inline constexpr std::size_t kCabecalhoRegisto = 16;

std::filesystem::path caminhoDiario(const std::filesystem::path& pasta, std::uint64_t geracao);

// The generations present in `pasta`, oldest first.
std::vector<std::uint64_t> geracoesDiario(const std::filesystem::path& pasta);

// Calls `registo` for each sound record from the start; returns the length
// of the sound prefix. A length pointing past the end is never followed.
std::uint64_t lerDiario(
    const std::filesystem::path& ficheiro,
    const std::function<void(std::uint64_t seq, std::string_view corpo)>& registo);

// One record's bytes, header included.
std::string registoDiario(std::uint64_t seq, std::string_view corpo);

// The generation being written.
class Diario {
 public:
  // Opens (or creates) the generation's file; a tail beyond `sao` bytes
  // (a record torn by a crash) is cut off first.
  std::error_code abrir(const std::filesystem::path& pasta, std::uint64_t geracao,
                        std::uint64_t sao);
  // Appends and flushes one record. On failure the file is cut back to what
  // it held, so the next record never lands behind a broken one.
  std::error_code acrescentar(std::uint64_t seq, std::string_view corpo);
  std::uint64_t geracao() const { return geracao_; }
  std::uint64_t tamanho() const { return f_.tamanho(); }
  void fechar() { f_.fechar(); }

 private:
  plataforma::AcrescentoDuravel f_;
  std::uint64_t geracao_ = 0;
  bool estragado_ = false;  // a failed cut: the next append must cut first
  std::uint64_t bom_ = 0;
};
