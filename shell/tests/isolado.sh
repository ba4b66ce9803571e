#!/bin/sh
# Runs a test that starts the shell in a network of its own when the system
# allows it, so the fixed port never meets a register running beside it.
if unshare -n true 2>/dev/null; then
  exec unshare -n sh -c 'ip link set lo up 2>/dev/null || true; exec "$@"' isolado "$@"
fi
exec "$@"
