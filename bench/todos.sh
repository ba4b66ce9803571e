#!/usr/bin/env bash
# Every benchmark of the project in one run, one after the other (they share
# the shell's port and the machine's two cores), and one table of what each
# printed: its figure, the reference measured beside it and the goal. Run it
# after a build, in a network of its own:
#   unshare -n bash -c 'ip link set lo up && bench/todos.sh [build-dir] [table.md]'
# A benchmark that fails or runs past its time still gets its row.
set -uo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
tabela="${2:-$dir/benchmarks.md}"
export TAVIK_EXE="$PWD/$dir/tavik-caixa"
export TAVIK_EXECUTAVEL="$TAVIK_EXE"
[ -x "$TAVIK_EXE" ] || { echo "no executable at $TAVIK_EXE: build first" >&2; exit 1; }

# name | what it measures | command
BENCHMARKS=(
  "save and page assembly|a 100 MiB save against dd, GET / against a bare send|bench/guardar_e_pagina.sh $dir"
  "load|50 clients for 60 s: pings, page loads, 5 MiB saves|node bench/carga.mjs $dir 50 60"
  "issuing|one sale with 100,000 documents against 100|node bench/emissao.bench.mjs"
  "point of sale|sale latency and search keystroke, busy shop against empty|node bench/pos.bench.mjs"
  "document office|document list, current account, profit view against JSON.parse|node bench/docs.bench.mjs"
  "stock replay|full replay and one more sale, 300,000 against 1,000 movements|node bench/valorizar.mjs"
  "ledger posting|one posting with 100,000 entries against 100|node bench/ledger-lancgen.bench.mjs"
  "page foundation|render, posts per burst, a 50 MiB post against JSON.stringify|node bench/pagina.bench.mjs"
  "translation|a redraw in English against Portuguese|node bench/idiomas.bench.mjs"
  "table export|a 200-page PDF against JSON.stringify|node bench/pdf-tabela.bench.mjs"
)

{
  echo "| benchmark | measures | result (figure, reference, goal as printed) | status |"
  echo "|---|---|---|---|"
} >"$tabela"
for linha in "${BENCHMARKS[@]}"; do
  IFS='|' read -r nome mede comando <<<"$linha"
  ficheiro=$(grep -oE 'bench/[^ ]+' <<<"$comando")
  if [ ! -f "$ficheiro" ]; then
    echo "| $nome | $mede | not in this checkout | skipped |" >>"$tabela"
    continue
  fi
  printf '\n== %s: %s\n' "$nome" "$comando"
  saida=$(timeout 1800 $comando 2>&1)
  codigo=$?
  echo "$saida"
  # The figures are the lines a benchmark prints last; keep them on one row.
  figuras=$(echo "$saida" | grep -vE '^\s*$|^(#|TAP|ok |not ok)' | tail -n 6 | sed 's/|/\\|/g' | paste -sd ';' -)
  estado=$([ $codigo = 0 ] && echo ok || echo "failed ($codigo)")
  echo "| $nome | $mede | ${figuras:-no output} | $estado |" >>"$tabela"
done
printf '\ntable written to %s\n' "$tabela"
cat "$tabela"
