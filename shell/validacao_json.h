#pragma once

#include <string_view>

class CorpoEmCurso;

// Validation of whole JSON texts, which for the docs map can reach 200 MiB:
// one value of the JSON grammar in valid UTF-8, white space around it
// allowed. Numbers of any size and escapes of lone surrogates are valid
// JSON, and the page's own JSON.stringify writes the latter for a string
// cut inside an emoji, so both pass. No tree is built and nothing is copied.

bool jsonValidoTexto(std::string_view texto);

// The same for a body still arriving: reads each piece as it comes and
// waits for the next, so the check ends soon after the last byte. A body cut
// short is judged on what arrived; the caller asks the body whether it is whole.
bool jsonValidoEmCurso(CorpoEmCurso& corpo);
