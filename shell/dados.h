#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

// The docs map on disk: dados.json and its daily copies.

class CorpoEmCurso;

// Serialises the replacement of dados.json against the read for the page.
std::mutex& travaDados();

namespace plataforma {
class Bloco;
}

// dados.json whole; false when it cannot be read. The caller holds travaDados().
bool lerDocs(plataforma::Bloco& bytes);

// Replaces dados.json, then keeps today's copy (`data` is YYYY-MM-DD) and the
// 30 newest copies. Only a failure to replace dados.json is returned: the
// copies never fail a save. The caller holds travaDados().
std::error_code guardarDocs(std::string_view bytes, std::string_view data);
std::error_code guardarDocs(std::string_view bytes, std::string_view data,
                            const std::function<bool()>& confirmar);

// Links today's dados.json as the copy of `data` (YYYY-MM-DD) and keeps the
// 30 newest copies; failures are silent. The caller keeps dados.json from
// being replaced meanwhile.
void manterCopiaDoDia(std::string_view data);

// As above for a body that may still be arriving, with gravarAtomico's
// `confirmar`: false, or a body cut short, keeps dados.json and the copies as
// they were and returns std::errc::operation_canceled. The caller takes
// travaDados() in `confirmar`, once the bytes are on the disk. Saves may
// overlap: each writes a temporary file of its own.
std::error_code guardarDocs(CorpoEmCurso& corpo, std::string_view data,
                            const std::function<bool()>& confirmar);
