#!/usr/bin/env bash
# The board's traffic as traces, through the programs: each trace of tests/data/traces replayed
# strictly by the command it was recorded with (same exit code, same output); a request changed
# by one byte named with the expected and the sent bytes; a self-test trace replayed by command
# for other runs; the trace file bounded and never written through a link; a recording read by
# tshark as HID feature report transfers with the board's command bytes; the dissector's reading
# of a known trace; a trace left by a program killed mid-flash read whole. The tshark part is
# skipped (77) without tshark.
#   traces_test.sh TV7R45_CLI DISSECTOR DATA_DIR WORK_DIR
set -euo pipefail
cli=$(realpath "$1")
dissector=$(realpath "$2")
data=$(realpath "$3")
work=$4
rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")
# Nothing of the user's: the programs' and tshark's folders are the test's own.
export HOME="$work" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# 1. Every trace replays strictly as it was recorded.
cd "$data"
while IFS=$'\t' read -r name expected command _; do
  [[ -z "$name" || "$name" == \#* ]] && continue
  rc=0
  # shellcheck disable=SC2086 # the table's words are split on purpose
  "$cli" $command --no-history --simulate-replay "$name.pcapng" >"$work/$name.out" \
    2>"$work/$name.err" || rc=$?
  [[ "$rc" == "$expected" ]] || fail "$name: replay ended with $rc, recorded with $expected"
  cmp -s "$name.out" "$work/$name.out" || fail "$name: replay printed otherwise:
$(diff "$name.out" "$work/$name.out" | head -20)"
  ! grep -q 'replay:' "$work/$name.err" || fail "$name: the replay departed: $(cat "$work/$name.err")"
done <traces.tsv

# 2. One byte of one request changed: the transfer is named, with both bytes.
rc=0
"$cli" test --step 6 --no-history --simulate-replay self-test-failed-step.pcapng \
  >/dev/null 2>"$work/changed.err" || rc=$?
[[ "$rc" != 0 ]] || fail "a changed request replayed as a success"
grep -q 'replay: sim:/board0, transfer [0-9]* (SET_REPORT): the request is not the trace' \
  "$work/changed.err" || fail "the changed transfer is not named: $(cat "$work/changed.err")"
grep -q 'expected 00 55 08 01' "$work/changed.err" && grep -q 'sent     00 55 08 01' \
  "$work/changed.err" && grep -q '\^\^' "$work/changed.err" ||
  fail "no hex diff of the changed request: $(cat "$work/changed.err")"

# 3. By command: other runs of the self-test on the trace of a whole pass.
for run in "--step 7" "--repeat 2"; do
  rc=0
  # shellcheck disable=SC2086
  "$cli" test $run --no-history --simulate-replay self-test-pass.pcapng \
    --simulate-replay-mode by-command >"$work/by-command.out" 2>&1 || rc=$?
  [[ "$rc" == 0 ]] || fail "by command, test $run: exit $rc: $(tail -3 "$work/by-command.out")"
done

# 4. The trace file: bounded (tracing stops, says so once, the program goes on), never written
#    through a link.
"$cli" test --step 1 --simulate --no-history --trace "$work/bounded.pcapng" \
  --trace-max-bytes 4096 >/dev/null 2>"$work/bounded.err" || fail "a bounded trace failed the test"
[[ $(grep -c 'the trace reached its limit of 4096 bytes' "$work/bounded.err") == 1 ]] ||
  fail "the limit is not said once: $(cat "$work/bounded.err")"
[[ $(stat -c %s "$work/bounded.pcapng") -le 4096 ]] || fail "the trace grew past its limit"
echo kept >"$work/kept"
ln -s "$work/kept" "$work/link.pcapng"
rc=0
"$cli" info --simulate --no-history --trace "$work/link.pcapng" >/dev/null 2>&1 || rc=$?
[[ "$rc" == 2 && "$(cat "$work/kept")" == kept ]] || fail "a trace went through a link (exit $rc)"
# The trace being replayed is not emptied by a trace of the replay.
cp "$data/identify-app.pcapng" "$work/replayed.pcapng"
rc=0
"$cli" info --no-history --simulate-replay "$work/replayed.pcapng" \
  --trace "$work/replayed.pcapng" >/dev/null 2>&1 || rc=$?
[[ "$rc" == 2 ]] && cmp -s "$data/identify-app.pcapng" "$work/replayed.pcapng" ||
  fail "tracing a replay into its own trace (exit $rc)"

if ! command -v tshark >/dev/null; then
  echo "traces_test: tshark is not installed; its part skipped" >&2
  [[ $failures == 0 ]] || exit 1
  exit 77
fi
tshark_fields() {
  # tshark warns when run as root; the fields go to standard output alone.
  tshark "$@" 2>/dev/null
}

# 5. A recording as tshark reads it: the board's SET_REPORTs of `info` carry the commands that
#    the board was sent (marker, code, arg1 and arg2; 64 bytes on the bus), each followed by a
#    GET_REPORT of the same feature report.
cd "$work"
"$cli" info --simulate --no-history --trace recorded.pcapng >/dev/null
tshark_fields -r recorded.pcapng -Y usbhid.setup.bRequest -T fields -e usb.bmRequestType \
  -e usbhid.setup.bRequest -e usbhid.setup.wValue -e usbhid.setup.wLength -e usb.data_fragment |
  awk -F'\t' -v OFS='\t' '{ print $1, $2, $3, $4, substr($5, 1, 20), length($5) / 2 }' \
    >requests.txt
cat >requests.expected <<'TABLE'
0x21	0x09	0x0300	64	55010000000000000000	64
0xa1	0x01	0x0300	64		0
0x21	0x09	0x0300	64	55020000000000000000	64
0xa1	0x01	0x0300	64		0
0x21	0x09	0x0300	64	55090100000000000000	64
0xa1	0x01	0x0300	64		0
0x21	0x09	0x0300	64	55090200000000000000	64
0xa1	0x01	0x0300	64		0
0x21	0x09	0x0300	64	55090300000000000000	64
0xa1	0x01	0x0300	64		0
0x21	0x09	0x0300	64	550c0300000000000000	64
0xa1	0x01	0x0300	64		0
TABLE
cmp -s requests.txt requests.expected || fail "tshark reads the recording otherwise:
$(diff requests.expected requests.txt)"

# 6. The dissector on a known trace.
tshark_fields -X lua_script:"$dissector" -r "$data/identify-app-old.pcapng" -T fields \
  -e tv7r45.summary | grep -v '^$' | uniq >dissected.txt
cat >dissected.expected <<'TABLE'
CMD_IDENTIFY
CMD_IDENTIFY: no reply marker, read again
CMD_IDENTIFY
CMD_IDENTIFY → 0x5A05 DEVCODE_APP_OLD
CMD_GET_VERSION
CMD_GET_VERSION → 1.0.7
CMD_PORT_READ PORT_OUTPUTS
CMD_PORT_READ PORT_OUTPUTS → 0x00000000
CMD_PORT_READ PORT_INPUTS1
CMD_PORT_READ PORT_INPUTS1 → 0x0C1FFFFF
CMD_PORT_READ PORT_INPUTS2
CMD_PORT_READ PORT_INPUTS2 → 0x000FFFFF
CMD_GET_STATE
CMD_GET_STATE → 0x00000000 (working mode)
TABLE
cmp -s dissected.txt dissected.expected || fail "the dissector reads the trace otherwise:
$(diff dissected.expected dissected.txt)"
tshark_fields -X lua_script:"$dissector" -r "$data/upload.pcapng" -T fields -e tv7r45.summary |
  grep -c 'bytes of the image' >images.txt || true
[[ "$(cat images.txt)" == 16 ]] || fail "the upload's data reports: $(cat images.txt), not 16"

# 7. A program killed in the middle of a flash leaves a trace that tshark reads whole and the
#    bounded trace is one too.
"$cli" flash --simulate=bootloader --simulate-delay 1 --no-history --trace killed.pcapng \
  >/dev/null 2>&1 &
flashing=$!
for _ in $(seq 50); do
  [[ $(stat -c %s killed.pcapng 2>/dev/null || echo 0) -gt 20000 ]] && break
  sleep 0.1
done
# The shell's own word on the killed job is no finding.
{
  kill -9 "$flashing"
  wait "$flashing"
} 2>/dev/null || true
for trace in killed.pcapng bounded.pcapng; do
  tshark_fields -r "$trace" -T fields -e usbhid.setup.bRequest >frames.txt ||
    fail "tshark cannot read $trace"
  grep -q 0x09 frames.txt || fail "$trace holds no SET_REPORT"
done

[[ $failures == 0 ]] || exit 1
echo "traces_test: all passed"
