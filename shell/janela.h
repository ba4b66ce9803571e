#pragma once

// Starts the app window on the page address and returns at once.
void abrirJanela();
