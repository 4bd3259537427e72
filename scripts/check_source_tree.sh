#!/usr/bin/env bash
# Fails when the source tree's table in docs/development.md and the tracked files disagree: every
# folder that holds a tracked file (to two levels, three under packaging/) must have its row, and
# every row must name such a folder.
set -euo pipefail
cd "$(dirname "$0")/.."
page=docs/development.md

listed=$(sed -n '/^## Source tree/,/^## /p' "$page" | sed -n 's/^| `\([^`]*\)\/` |.*/\1/p' | sort -u)
tracked=$(git ls-files | awk -F/ 'NF > 1 {
    depth = ($1 == "packaging") ? 3 : 2
    folder = $1
    for (i = 2; i < NF && i <= depth; i++) folder = folder "/" $i
    print folder
  }' | sort -u)
missing=$(comm -13 <(echo "$listed") <(echo "$tracked"))
stale=$(comm -23 <(echo "$listed") <(echo "$tracked"))
[[ -n $missing ]] && echo "check_source_tree: no row in $page for:" $missing >&2
[[ -n $stale ]] && echo "check_source_tree: rows in $page for folders without files:" $stale >&2
[[ -z $missing && -z $stale ]] || exit 1
echo "check_source_tree: $page names every folder of the tree"
