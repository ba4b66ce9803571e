#pragma once

#include <optional>
#include <string>
#include <string_view>

// The few JSON operations the shell needs. It never interprets the docs map:
// it checks it, stores it and hands it back. Texts written by the shell escape
// <, > and & as \u003c, \u003e and \u0026 so that they are safe inside a page.

// True when the whole text is one valid JSON value (white space around it allowed).
bool jsonValido(std::string_view texto);

// A JSON string literal (with the quotes) for the given UTF-8 text.
std::string jsonTexto(std::string_view s);

// A valid JSON text without insignificant white space; literals kept as written.
std::string jsonCompactar(std::string_view valido);

// A valid JSON text indented one space per level, continuing at the given
// depth (used to nest a raw value inside config.json); literals kept as written.
std::string jsonIndentar(std::string_view valido, int nivel);

// The raw text of a member of a JSON object, the name matched without regard
// to letter case (the first match wins). nullopt when the text is not a valid
// object or has no such member.
std::optional<std::string_view> jsonMembro(std::string_view objeto, std::string_view nome);

// The decoded value of a JSON string; nullopt when the text is not a string.
std::optional<std::string> jsonString(std::string_view valor);
