#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

// The docs map on disk: dados.json and its daily copies.

// Serialises the replacement of dados.json against the read for the page.
std::mutex& travaDados();

// One save at a time, held while its bytes go to the disk; taken before
// travaDados when both are needed.
std::mutex& travaGuardar();

namespace plataforma {
class Bloco;
}

// dados.json whole; false when it cannot be read. The caller holds travaDados().
bool lerDocs(plataforma::Bloco& bytes);

// Replaces dados.json, then keeps today's copy (`data` is YYYY-MM-DD) and the
// 30 newest copies. Only a failure to replace dados.json is returned: the
// copies never fail a save. The caller holds travaGuardar() and travaDados().
std::error_code guardarDocs(std::string_view bytes, std::string_view data);

// As above with gravarAtomico's `confirmar`: false keeps dados.json and the
// copies as they were and returns std::errc::operation_canceled. The caller
// holds travaGuardar() throughout and takes travaDados() in `confirmar`,
// once the bytes are on the disk.
std::error_code guardarDocs(std::string_view bytes, std::string_view data,
                            const std::function<bool()>& confirmar);
