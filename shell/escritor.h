#pragma once

#include <string>
#include <string_view>

// Which page window may save. Two windows saving in turn would each write
// its own picture of the shop over the other's. The lease lapses when its
// holder has neither pinged nor saved for a while, so a crashed window
// never locks the register for good.

// Takes the lease for `id` when it is free, already held by `id`, or
// `tomar` (taking over); true when `id` holds it now.
bool pedirEscritor(std::string_view id, bool tomar);
// Gives the lease up when `id` holds it.
void libertarEscritor(std::string_view id);
// Whether `id` holds the lease, renewing it when so. A free lease is taken,
// so a window whose lease lapsed while nobody else took it keeps saving.
bool renovarEscritor(std::string_view id);
