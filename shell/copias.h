#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "resposta.h"

// The shop's copies put to use: the daily copies listed, read back and
// restored, and the whole shop taken away in one file and brought back.
// Every replacement first keeps the state it replaces as a copy of its own,
// so that it can be undone the same way.

// GET /local/copias: the copies, newest first.
Resposta listarCopias();

// GET /local/copia?nome=...: one copy's bytes, as a download.
Resposta lerCopia(std::string_view nome);

// POST /local/repor {"nome":...,"escritor":...}: the copy becomes the state.
Resposta reporCopia(std::string_view corpo);

// GET /local/exportar: the whole shop and the register's identity, as a download.
Resposta exportarLoja();

// POST /local/importar?escritor=...: a file from exportarLoja() becomes the
// state. The file comes in `pedacos` (`tamanho` bytes in all) and goes to
// the disk as it arrives, since it can outgrow the memory.
Resposta importarLoja(const std::function<std::string_view()>& pedacos, std::uint64_t tamanho,
                      std::string_view escritor);

// A recovery cut short by a crash leaves the file it was receiving, as large
// as the shop; the start removes it. Never from a reload: a recovery may be
// writing it then.
void apagarImportacaoInterrompida();

// The day's copy also goes to a folder of the shop's choosing (a pen drive,
// a network share) when one is set and present; a missing folder is passed
// over without a word. Runs on the folding thread, never on a save's path.
void copiarParaFora(std::string_view data);

// GET /local/copia-externa: the folder and the last copy written there.
Resposta copiaExterna();
// POST /local/copia-externa {"pasta":"..."}: "" stops the outside copies.
Resposta definirCopiaExterna(std::string_view corpo);
