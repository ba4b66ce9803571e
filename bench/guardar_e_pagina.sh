#!/usr/bin/env bash
# Save and read figures, each side by side with its reference in the
# same run (the machine is shared and noisy). Run it in a network of its own:
#   unshare -n bash -c 'ip link set lo up && bench/guardar_e_pagina.sh [build-dir]'
set -euo pipefail
cd "$(dirname "$0")/.."
exe="${1:-build}/tavik-caixa"
t=$(mktemp -d)
trap 'kill "${pid:-0}" "${pinger:-0}" 2>/dev/null || true; rm -rf "$t"' EXIT
mkdir -p "$t/bin" "$t/app/Tavik Caixa"
printf '#!/bin/sh\n' >"$t/bin/chromium" && chmod +x "$t/bin/chromium"
cp "$exe" "$t/app/Tavik Caixa/Tavik Caixa"
PATH="$t/bin:$PATH" LOCALAPPDATA="$t/app" XDG_DATA_HOME="$t/xdg" TAVIK_CAIXA_SERVIDOR=http://127.0.0.1:9 \
  "$t/app/Tavik Caixa/Tavik Caixa" &
pid=$!
# The register answers only its user, who holds this secret.
until [ -s "$t/xdg/tavik-caixa/chave-acesso" ]; do sleep 0.05; done
export COOKIE="tavik_caixa=$(cat "$t/xdg/tavik-caixa/chave-acesso")"
until curl -sf -b "$COOKIE" http://127.0.0.1:47231/local/ping >/dev/null; do sleep 0.05; done
# The shell ends itself after 240 s without a ping; on a loaded machine
# this script can run longer than that.
( while sleep 20; do curl -s -m 5 -b "$COOKIE" http://127.0.0.1:47231/local/ping >/dev/null 2>&1; done ) &
pinger=$!

# A docs map shaped like the page's: many small records.
docs() { node -e "
  const alvo = $1 * 1024 * 1024, partes = ['{'];
  let n = 1, i = 0;
  const r = JSON.stringify({ id: 'x', nome: 'Artigo de teste', preco: 1234.5, iva: 14, linhas: [1, 2, 3] });
  while (n < alvo - 100) { const p = (i ? ',' : '') + '\"k' + i + '\":' + r; partes.push(p); n += p.length; i++; }
  partes.push('}');
  process.stdout.write(partes.join(''));" >"$2"; }
agora() { date +%s.%N; }
segundos() { echo "$2 - $1" | bc -l; }

docs 100 "$t/100.json"
sync
# The page posts the map with fetch from a string it holds: the body is in
# memory and no Expect: 100-continue is sent. Node's client does the same;
# it times the POST alone, after the file is read, and fails on any answer
# but 200.
enviar() { node -e "
  const http = require('http'), corpo = require('fs').readFileSync(process.argv[1]);
  const u = new URL(process.argv[2]), inicio = process.hrtime.bigint();
  http.request({ host: u.hostname, port: u.port, path: u.pathname, method: 'POST',
                 headers: { 'Content-Length': corpo.length, Cookie: process.env.COOKIE } }, (r) => {
    r.resume();
    r.on('end', () => {
      if (r.statusCode !== 200) { console.error('answered', r.statusCode); process.exit(1); }
      console.log(Number(process.hrtime.bigint() - inicio) / 1e9);
    });
  }).end(corpo);" "$1" "$2"; }
# The same POST to a server that drops it: the client and loopback alone.
node -e "
  require('http').createServer((q, s) => { q.resume(); q.on('end', () => s.end('{}')); })
    .listen(47233, '127.0.0.1');" &
ralo=$!
until curl -sf -o /dev/null http://127.0.0.1:47233/; do sleep 0.05; done
# Best of three of each, taken in turns, so a burst of load elsewhere on
# the machine falls on neither alone.
menor() { echo "if ($1 < $2) $1 else $2" | bc -l; }
ref=999 guardar=999 so=999
for _ in 1 2 3; do
  a=$(agora); dd if="$t/100.json" of="$t/ref.json" bs=4M conv=fsync status=none; b=$(agora)
  ref=$(menor "$(segundos "$a" "$b")" "$ref")
  g=$(enviar "$t/100.json" http://127.0.0.1:47231/local/guardar)
  guardar=$(menor "$g" "$guardar")
  g=$(enviar "$t/100.json" http://127.0.0.1:47233/)
  so=$(menor "$g" "$so")
done
kill $ralo
printf 'save 100 MiB: %.3f s; dd conv=fsync: %.3f s; ratio %.2f (goal <= 1.5)\n' \
  "$guardar" "$ref" "$(echo "$guardar / $ref" | bc -l)"
printf '(the same POST to a server that drops it: %.3f s)\n' "$so"

# The page reads the docs with POST /local/ler; every key at once is the
# largest answer it can ask for.
docs 50 "$t/50.json"
enviar "$t/50.json" http://127.0.0.1:47231/local/guardar >/dev/null
ler=(-b "$COOKIE" -X POST -H 'Content-Type: application/json' --data '{"todas":true}' http://127.0.0.1:47231/local/ler)
tamanho=$(curl -sf "${ler[@]}" | wc -c)
node -e "
  const http = require('http'); const corpo = Buffer.alloc($tamanho, 'a');
  http.createServer((q, s) => { s.writeHead(200, {'Content-Length': corpo.length}); s.end(corpo); })
    .listen(47232, '127.0.0.1');" &
nodepid=$!
until curl -sf -o /dev/null http://127.0.0.1:47232/; do sleep 0.05; done
melhor() { local m=999; for _ in 1 2 3 4 5; do
  local a b; a=$(agora); curl -sf -b "$COOKIE" -o /dev/null "$@"; b=$(agora)
  m=$(echo "x=$(segundos "$a" "$b"); if (x < $m) x else $m" | bc -l); done; echo "$m"; }
pag=$(melhor "${ler[@]}")
nu=$(melhor http://127.0.0.1:47232/)
kill $nodepid
printf 'reading 50 MiB of docs: %.3f s; bare send of %d bytes: %.3f s; ratio %.2f (goal <= 3)\n' \
  "$pag" "$tamanho" "$nu" "$(echo "$pag / $nu" | bc -l)"

docs 200 "$t/200.json"
antes=$(awk '/VmRSS/ {print $2}' /proc/$pid/status)
# The peak from here on, not since the process started.
echo 5 >/proc/$pid/clear_refs
enviar "$t/200.json" http://127.0.0.1:47231/local/guardar >/dev/null
pico=$(awk '/VmHWM/ {print $2}' /proc/$pid/status)
corpo=$(($(stat -c %s "$t/200.json") / 1024))
printf 'peak memory during a 200 MiB save: %d MiB for a %d MiB body; ratio %.2f (goal <= 3)\n' \
  $((pico / 1024)) $((corpo / 1024)) "$(echo "$pico / $corpo" | bc -l)"
echo "(resident before the save: $((antes / 1024)) MiB)"
