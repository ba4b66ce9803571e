#pragma once

#include <memory>

// The loopback listener on 127.0.0.1:47231.
struct Ouvinte;

// nullptr when the port cannot be had: as a rule the register runs already.
std::shared_ptr<Ouvinte> abrirOuvinte();

// Serves the listener through the guard and the route table until the
// process ends. Every request is handled on a task of its own.
void servir(std::shared_ptr<Ouvinte> ouvinte);
