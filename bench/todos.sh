#!/usr/bin/env bash
# Every benchmark of the project in one run, one after the other (they share
# the shell's port and the machine's two cores), and one table of what each
# printed: its figure, the reference measured beside it and the goal. Run it
# after a build, in a network of its own:
#   unshare -n bash -c 'ip link set lo up && bench/todos.sh [build-dir] [table.md]'
# A benchmark that fails or runs past its time still gets its row.
#
# The benchmarks that take a shop all get the same one: the file named by
# TAVIK_BENCH_LOJA, else three years of a busy shop (150,000 sales, 2,000
# articles, 800 customers), generated once into the temporary folder.
set -uo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
tabela="${2:-$dir/benchmarks.md}"
export TAVIK_EXE="$(cd "$dir" 2>/dev/null && pwd)/tavik-caixa"
export TAVIK_EXECUTAVEL="$TAVIK_EXE"
[ -x "$TAVIK_EXE" ] || { echo "no executable at $dir/tavik-caixa: build first" >&2; exit 1; }
# A shop of some 300 MiB is read, parsed and written again by node.
export NODE_OPTIONS="${NODE_OPTIONS:-} --max-old-space-size=12000"

if [ -z "${TAVIK_BENCH_LOJA:-}" ]; then
  TAVIK_BENCH_LOJA=$(node -e "import('./bench/loja.mjs').then((m) => m.gerarLoja(m.TRES_ANOS, 'tres-anos')).then(console.log)") \
    || { echo "could not generate the shop" >&2; exit 1; }
fi
export TAVIK_BENCH_LOJA
loja_mib=$(( $(stat -c %s "$TAVIK_BENCH_LOJA") / 1048576 ))
# The point-of-sale benchmark keeps its busy shop under a fixed name in the
# temporary folder; a folder of its own where that name is this run's shop
# hands it the same one (its empty shop is shared when already generated).
pos_tmp=$(mktemp -d)
# The page pings the shell only once it has booted, and the shell ends itself
# after 240 s without a ping: on a loaded machine a shop of some 300 MiB can
# take longer than that to boot. Ping for the window while the benchmarks run.
# The register answers only its user: each benchmark's register keeps its
# secret in its own throw-away folder, so the ping offers each one found.
( while sleep 20; do
    for f in "${TMPDIR:-/tmp}"/tavik-*/.local/share/tavik-caixa/chave-acesso; do
      [ -s "$f" ] && curl -s -m 5 -b "tavik_caixa=$(cat "$f")" http://127.0.0.1:47231/local/ping >/dev/null 2>&1
    done
  done ) &
pinger=$!
trap 'kill "$pinger" 2>/dev/null; rm -rf "$pos_tmp"' EXIT
ln -s "$TAVIK_BENCH_LOJA" "$pos_tmp/tavik-bench-movimentada-2000-100000.json"
vazia="${TMPDIR:-/tmp}/tavik-bench-vazia-50-0.json"
[ -f "$vazia" ] && ln -s "$vazia" "$pos_tmp/"

# name | what it measures | reference measured beside it | goal | command
# A boot of the shop takes minutes here, so the benchmarks that boot it
# take few rounds.
BENCHMARKS=(
  "save and read|a 100 MiB whole-map save; reading 50 MiB of docs; the save's peak memory|dd conv=fsync; a bare loopback send; the body's size|≤ 1.5×; ≤ 3×; ≤ 3×|bench/guardar_e_pagina.sh $dir"
  "journal|a fold of a 16 MiB journal into the shop; peak memory while folding; bytes written per sale over 200 sales|dd conv=fsync of the folded file; the map's size; the sale record's size|≤ 2×; ≤ 1.5×; ≤ 20×|node bench/diario.bench.mjs $dir"
  "load|50 clients for 60 s: pings, page loads, 5 MiB saves|the shell's idle memory|no errors; memory back to idle within 10 s|node bench/carga.mjs $dir 50 60"
  "boot and memory|boot to a usable counter; the page's heap after GC, on the shop|JSON.parse of the docs map in the same page; the docs map's size|≤ 2×; ≤ 4×|node bench/arranque.bench.mjs 2"
  "issuing|one sale with 100,000 documents|the same sale with 100|≤ 2×|node bench/emissao.bench.mjs"
  "point of sale|sale latency (F9 to dialog), search keystroke, first sale, save, on the shop|the same on an empty shop|none printed by the benchmark|env TMPDIR=$pos_tmp node bench/pos.bench.mjs 1"
  "document office|document list, current account, profit view, on the shop|JSON.parse of the docs map in the same page|none printed by the benchmark|node bench/docs.bench.mjs"
  "stock replay|full replay and one more sale at 300,000 movements|the same at 1,000 movements|update ≤ 2×|node bench/valorizar.mjs"
  "ledger posting|one posting with 100,000 entries|the same with 100|none printed by the benchmark|node bench/ledger-lancgen.bench.mjs"
  "page foundation|render, posts per burst, a 50 MiB post|an empty frame; JSON.stringify|one post per burst|node bench/pagina.bench.mjs"
  "translation|a point-of-sale redraw in English|the same in Portuguese|≤ 1.5×; English frame within 16 ms|node bench/idiomas.bench.mjs"
  "backups|export, recover from the file, list, read a copy, restore, and the backups screen reading a copy, on the shop; the shell's peak memory in each|cp and dd conv=fsync of dados.json in the same run; the data's size|the shell never holds the data twice (≤ ~1×); progress shown past a second|node bench/copias.bench.mjs"
  "receipt printer|F9 to the receipt's last byte at a loopback printer (the chosen shop)|F9 to the success dialog in the same run|≤ 1.5×|node bench/impressao.bench.mjs 15"
  "table export|a 200-page PDF|JSON.stringify of the rows|below 200 ms|node bench/pdf-tabela.bench.mjs"
)

{
  echo "Shop: $TAVIK_BENCH_LOJA ($loja_mib MiB); executable: $TAVIK_EXE; $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo
  echo "| benchmark | measures | reference | goal | result (as printed) | status |"
  echo "|---|---|---|---|---|---|"
} >"$tabela"
for linha in "${BENCHMARKS[@]}"; do
  IFS='|' read -r nome mede referencia meta comando <<<"$linha"
  ficheiro=$(grep -oE 'bench/[^ ]+' <<<"$comando")
  if [ ! -f "$ficheiro" ]; then
    echo "| $nome | $mede | $referencia | $meta | not in this checkout | skipped |" >>"$tabela"
    continue
  fi
  printf '\n== %s: %s\n' "$nome" "$comando"
  saida=$(timeout 1800 $comando 2>&1)
  codigo=$?
  echo "$saida"
  # The figures are the lines a benchmark prints last (the point of sale's
  # table alone runs to ten); keep them on one row.
  figuras=$(echo "$saida" | grep -vE '^\s*$|^(#|TAP|ok |not ok)' | tail -n 12 | sed 's/|/\\|/g' | paste -sd ';' -)
  estado=$([ $codigo = 0 ] && echo ok || echo "failed ($codigo)")
  echo "| $nome | $mede | $referencia | $meta | ${figuras:-no output} | $estado |" >>"$tabela"
done
printf '\ntable written to %s\n' "$tabela"
cat "$tabela"
