#pragma once

#include <chrono>

// The register lives as long as its page keeps pinging.

// Now becomes the last-ping time. Safe from any task.
void marcarPing();

// Every `intervalo`, ends the process with exit code 0 once more than
// `limite` has passed since the last ping. Never returns.
[[noreturn]] void vigiar(std::chrono::milliseconds intervalo, std::chrono::milliseconds limite);
