#pragma once

#include <cstdint>
#include <string_view>

#include "resposta.h"

// The current docs map: dados.json as last folded, plus the changes in the
// journal since. Saves append to the journal; a background fold writes them
// into a new dados.json now and then, so a sale never rewrites the map.

class CorpoEmCurso;

// Recovers the state from the data folder (replays the journal, drops a
// torn tail), removes what a recovery cut short left, and folds what it
// replayed in the background. Called once at start; every entry below also
// reloads by itself when the data folder changed since (as it does between
// tests), without that removal.
void iniciarLoja();

// GET /local/chaves, POST /local/ler, POST /local/alterar.
Resposta chavesLoja();
Resposta lerLoja(std::string_view corpo);
Resposta alterarLoja(std::string_view corpo);

// POST /local/preparar, {"key": "member", ...}: the documents the next
// sales will add records to, split in the background now so that the first
// sale of the day does not wait for a year's ledger to be parsed. Changes
// nothing they hold; a key changed meanwhile is left to its change.
Resposta prepararLoja(std::string_view corpo);

// Returns once no split asked for above is still running (tests, benchmarks).
void esperarPreparos();

// POST /local/guardar: the whole map replaces the state and the journal.
Resposta guardarLoja(CorpoEmCurso& corpo);

// Folds the journal into dados.json on the caller's thread, then keeps
// today's copy; false when the disk refused (the state stays as it was).
bool dobrarLoja();

// Returns once no fold runs or waits (tests, and the benchmark's timing).
void esperarDobras();

// Returns once no fold is queued or running. The register itself ends with
// _Exit and never needs it; a test does before it takes the data folder
// away, since a fold still running would read the paths of the next.
void esperarLojaParada();

// The sequence number of the last change applied.
std::uint64_t seqLoja();
