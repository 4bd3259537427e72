#!/usr/bin/env bash
# The manual pages and the bash completion that the build writes: the page of tv7r45-cli shows
# every subcommand of the option tree (as the completion's tables hold it) with its own options,
# both pages render without a warning, and the completion, sourced in bash, completes
# subcommands, options and their values.
#   manual_test.sh CLI_PAGE WINDOW_PAGE COMPLETION
set -uo pipefail
cli_page=$1 window_page=$2 completion=$3
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

command -v man >/dev/null || { echo "manual_test: man not found (scripts/setup.sh installs man-db)"; exit 1; }
render() {
  LANG=C.UTF-8 MANWIDTH=100 MAN_KEEP_FORMATTING= MANROFFOPT=-ww man --no-hyphenation \
    --no-justification -l "$1"
}

for page in "$cli_page" "$window_page"; do
  warnings=$(render "$page" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "$page renders with warnings: $warnings"
done

# shellcheck source=/dev/null
source "$completion"
[[ $(complete -p tv7r45-cli 2>/dev/null) == "complete -F _tv7r45_cli tv7r45-cli" ]] ||
  fail "the completion binds no function to tv7r45-cli"

# Each subcommand's section: from its heading ("   tv7r45-cli history sync") to the next one.
text=$(render "$cli_page" 2>/dev/null)
for path in "${!_tv7r45_cli_subcommands[@]}"; do
  [[ $path == tv7r45-cli ]] && continue
  section=$(awk -v heading="   $path" '
    $0 == heading { inside = 1; next }
    inside && /^   [^ ]/ { exit }
    inside { print }' <<<"$text")
  if [[ -z $section ]]; then
    fail "the page has no section for $path"
    continue
  fi
  for option in ${_tv7r45_cli_options[$path]}; do
    grep -qe "$option" <<<"$section" || fail "the section of $path does not name $option"
  done
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/report.xml" "$work/other.json"

# Each case: what was typed (the last word is completed), then the completions, sorted.
cases=(
  "tv7r45-cli hi|history"
  "tv7r45-cli history s|summary sync"
  "tv7r45-cli --device /dev/hidraw3 fl|flash"
  "tv7r45-cli --simulate=app test --st|--station --step"
  "tv7r45-cli test --simulate-f|--simulate-fault"
  "tv7r45-cli history summary --by w|week"
  "tv7r45-cli station --dut-id-from |scan serial"
  "tv7r45-cli mode |test work"
  "tv7r45-cli test --junit $work/rep|$work/report.xml"
  "tv7r45-cli test --dut-id fl|"
)
for case in "${cases[@]}"; do
  typed=${case%%|*} want=${case#*|}
  read -r -a COMP_WORDS <<<"$typed"
  [[ $typed == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _tv7r45_cli
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort -u | paste -sd ' ')
  [[ $got == "$want" ]] || fail "'$typed' completes to '$got', not '$want'"
done

((failures == 0)) && echo "manual_test: pages and completion as expected"
exit $((failures > 0))
