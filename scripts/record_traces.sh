#!/usr/bin/env bash
# Records again the traces that the trace tests replay (tests/data/traces/traces.tsv says which,
# and how), each with the output its run printed, from the emulated boards.
#   scripts/record_traces.sh [TV7R45_CLI]   (default: build/release/cli/tv7r45-cli)
set -euo pipefail
cd "$(dirname "$0")/.."
cli=$(realpath "${1:-build/release/cli/tv7r45-cli}")
cd tests/data/traces
while IFS=$'\t' read -r name expected command emulation; do
  [[ -z "$name" || "$name" == \#* ]] && continue
  rc=0
  # shellcheck disable=SC2086 # the table's words are split on purpose
  "$cli" $command $emulation --no-history --trace "$name.pcapng" >"$name.out" || rc=$?
  if [[ "$rc" != "$expected" ]]; then
    echo "record_traces: $name ended with $rc, the table says $expected" >&2
    exit 1
  fi
  echo "record_traces: $name.pcapng ($(stat -c %s "$name.pcapng") bytes)"
done <traces.tsv
