#!/usr/bin/env bash
# Proves that the tests kept to their own places: a fingerprint of the user's real data folder
# of the programs (where the default history store and the spool live) taken before the tests,
# compared after them.
#
#   real_store_guard.sh snapshot FILE   writes the fingerprint to FILE
#   real_store_guard.sh check FILE      exits 1, naming what changed, when the folder is no longer
#                                       as FILE says
set -euo pipefail

action=${1:-}
file=${2:-}
if [[ -z "$action" || -z "$file" ]]; then
  echo "usage: $0 snapshot|check FILE" >&2
  exit 2
fi

# As the programs find it: $XDG_DATA_HOME when absolute, else ~/.local/share.
data=${XDG_DATA_HOME:-}
[[ "$data" == /* ]] || data="${HOME:?HOME is not set}/.local/share"
folder="$data/tv7r45"

fingerprint() {
  if [[ -e "$folder" ]]; then
    echo "$folder"
    # Name, type, size, mode and modification time of everything in it.
    find "$folder" -printf '%P %y %s %m %T@\n' | LC_ALL=C sort
  else
    echo "$folder absent"
  fi
}

case "$action" in
  snapshot)
    fingerprint >"$file"
    ;;
  check)
    if ! diff -u "$file" <(fingerprint) >&2; then
      echo "real_store_guard: a test touched the real data folder $folder (above: before, after)" >&2
      exit 1
    fi
    ;;
  *)
    echo "usage: $0 snapshot|check FILE" >&2
    exit 2
    ;;
esac
