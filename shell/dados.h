#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

// The docs map on disk: dados.json and its daily copies.

// Serialises every save against the others and against the read for the page.
std::mutex& travaDados();

// dados.json whole; false when it cannot be read. The caller holds travaDados().
bool lerDocs(std::string& bytes);

// Replaces dados.json, then keeps today's copy (`data` is YYYY-MM-DD) and the
// 30 newest copies. Only a failure to replace dados.json is returned: the
// copies never fail a save. The caller holds travaDados().
std::error_code guardarDocs(std::string_view bytes, std::string_view data);
