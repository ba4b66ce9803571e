#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// The port is the machine's, not the user's: any account and any local
// program can reach it. What proves a request comes from the user who owns
// this register is a per-user secret, kept where only that user can read it,
// which the app window carries as a cookie.

inline constexpr std::string_view kCookieAcesso = "tavik_caixa";

// Reads the user's secret, creating it the first time. When it can be neither
// read nor kept, a secret for this process alone is made: its own window still
// gets in, and nobody else does. Called once, before any background task.
void carregarSegredo();
// The same from a given file; for tests.
void carregarSegredo(const std::filesystem::path& ficheiro);

// Where the user's secret is kept: beside the token's key on Linux, under the
// user's local application data on Windows.
std::filesystem::path ficheiroSegredo();

// The secret as sent in the cookie (hexadecimal); empty before carregarSegredo.
const std::string& segredo();

// Byte comparison whose time does not depend on where the texts differ.
bool iguaisTempoConstante(std::string_view a, std::string_view b);

// The value of one cookie in a Cookie header; empty when absent.
std::string_view valorCookie(std::string_view cabecalho, std::string_view nome);

// Whether a request's Cookie header carries this user's secret.
bool cookieValido(std::string_view cabecalho);

// A fresh one-time code for a start address: the secret itself never goes
// on a command line, where other users of the machine can read it.
std::string novoCodigoEntrada();
// Uses up a code; true when it was issued here, unused and not stale.
bool trocarCodigoEntrada(std::string_view codigo);

// The Set-Cookie value that hands the secret to the window.
std::string cookieSessao();

// The refusal's message: a second start recognises its own register by it.
inline constexpr std::string_view kMensagemSemAcesso =
    "Sem acesso: abra o Tavik Caixa pelo seu atalho.";
