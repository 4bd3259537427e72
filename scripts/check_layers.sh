#!/usr/bin/env bash
# Fails when a source includes a header of a layer above its own, or of a layer beside it: the
# layers, lowest first, are drawn below; a file belongs to the longest folder of the table its
# path begins with. Includes name the header's folder from the root of the tree
# ("base/text_escape.h"), so the folder of an include is its layer. Tests, benchmarks and
# generated headers stand outside the layers.
set -euo pipefail
cd "$(dirname "$0")/.."

# folder rank: a file may include a header of a lower rank, or of its own folder's layer.
layers='
base 0
data 0
device 1
sim 2
board 2
resources 3
history 3
sim/uhid 3
report 4
ui/logic 5
web 5
cli 6
ui 6
sim/qt 6
app 7
'

list_sources() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -- '*.cpp' '*.h'
  else
    find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||'
  fi
}

list_sources | xargs grep -H -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' |
  awk -v layers="$layers" '
    BEGIN {
      n = split(layers, rows, "\n")
      for (i = 1; i <= n; i++) {
        if (split(rows[i], f, " ") == 2) rank[f[1]] = f[2]
      }
    }
    # The layer a path lies in: the longest folder of the table it begins with; "" for none.
    function layer_of(path,    best, name) {
      best = ""
      for (name in rank) {
        if (index(path, name "/") == 1 && length(name) > length(best)) best = name
      }
      return best
    }
    {
      file = $0; sub(/:.*/, "", file)
      line = $0; sub(/^[^:]*:/, "", line); number = line; sub(/:.*/, "", number)
      header = line; sub(/^[^"]*"/, "", header); sub(/".*/, "", header)
      own = layer_of(file)
      if (own == "") next
      if (index(header, "/") == 0) {
        printf "%s:%s: \"%s\" names no folder\n", file, number, header
        bad = 1
        next
      }
      target = layer_of(header)
      if (target == "" || target == own) next
      if (rank[target] >= rank[own]) {
        printf "%s:%s: %s (%s) includes %s, of %s (%s)\n", file, number, own, rank[own], \
               header, target, rank[target]
        bad = 1
      }
    }
    END { exit bad }
  ' || {
  echo "check_layers: a source includes a header of a layer above or beside its own" >&2
  exit 1
}
echo "check_layers: every include is of a lower layer or of the file's own"
