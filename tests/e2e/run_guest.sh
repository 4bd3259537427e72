#!/usr/bin/env bash
# The real HID path end to end: boots the Debian kernel under QEMU with a small initramfs that
# holds busybox, the kernel's HID modules, the udev daemon, the uhid bridge and the guest test
# programs; the guest runs each suite against the kernel's HID stack and powers off.
#
#   run_guest.sh boot WORK_DIR [--suite NAME=PROGRAM]... [--program FILE]... [--plugin FILE]...
#                    [--udev-rule FILE]...
#       Builds WORK_DIR/initramfs.cpio, boots it and keeps the guest's console in WORK_DIR/guest.log.
#       Suites run in the given order; --program files go beside them (/opt/tv7r45); --plugin
#       files keep their path (Qt finds its plugins there); udev rules go to /etc/udev/rules.d.
#       Exits 0 when the guest ran to its end, 77 when QEMU cannot run here (no qemu, no kernel),
#       1 otherwise.
#   run_guest.sh check WORK_DIR NAME
#       Shows what suite NAME printed in the last boot; exits 0 when it passed, 77 when the
#       boot was skipped, 1 otherwise.
#
# Environment: TV7R45_E2E_KERNEL (a vmlinuz whose modules are under /lib/modules),
# TV7R45_E2E_TIMEOUT (seconds for the whole guest run, default 900), TV7R45_E2E_ACCEL (kvm to
# use KVM instead of software emulation).
set -euo pipefail

readonly SKIP=77
readonly GUEST_DIR=/opt/tv7r45
readonly END_MARKER="TV7R45_E2E_END"
readonly SUITE_MARKER="TV7R45_E2E_SUITE"
# Modules in load order: nothing in such a guest loads hid-generic by itself, and without it
# no hidraw node appears.
readonly MODULES=(hid hid-generic uhid)
readonly SUITE_TIMEOUT=600
readonly MEMORY_MB=512

die() { echo "run_guest: $*" >&2; exit 1; }

skip() {
  echo "run_guest: SKIPPED: $*" | tee "$work/skipped"
  exit "$SKIP"
}

# --- check ----------------------------------------------------------------------------------
check() {
  local name=$1 log=$work/guest.log
  if [[ -f $work/skipped ]]; then
    cat "$work/skipped"
    exit "$SKIP"
  fi
  [[ -f $log ]] || die "no guest log in $work: the boot did not run"
  sed -n "/^=== suite $name\$/,/^$SUITE_MARKER $name /p" "$log"
  grep -q "^$SUITE_MARKER $name PASS" "$log"
}

# --- boot -----------------------------------------------------------------------------------
# The newest kernel image with the HID modules beside it, as "IMAGE VERSION".
find_kernel() {
  local image version
  if [[ -n ${TV7R45_E2E_KERNEL:-} ]]; then
    image=$TV7R45_E2E_KERNEL
    version=${image##*/vmlinuz-}
    [[ -r $image && -d /lib/modules/$version ]] && echo "$image $version"
    return 0
  fi
  for image in $(printf "%s\n" /boot/vmlinuz-* | sort -rV); do
    version=${image##*/vmlinuz-}
    [[ -r $image ]] || continue
    compgen -G "/lib/modules/$version/kernel/drivers/hid/uhid.ko*" >/dev/null || continue
    echo "$image $version"
    return 0
  done
}

# Copies a file to the same path under the guest root, following links.
copy_abs() {
  local file=$1
  mkdir -p "$root$(dirname "$file")"
  cp -L "$file" "$root$file"
}

# Copies the shared libraries of an ELF file (and the loader) into the guest root.
copy_libraries() {
  local lib
  ldd "$1" >/dev/null 2>&1 || return 0  # static
  for lib in $(ldd "$1" | awk '/=> \//{print $3} /^[ \t]*\/[^ ]+ \(/{print $1}'); do
    [[ -e $root$lib ]] || copy_abs "$lib"
  done
}

# A module and the ones it needs, from modules.dep, needed ones first.
module_chain() {
  local version=$1 name=$2 line path deps dep
  line=$(grep -E "(^|/)${name}\.ko(\.[a-z]+)?:" "/lib/modules/$version/modules.dep" | head -n1)
  [[ -n $line ]] || die "kernel $version has no module $name"
  path=${line%%:*}
  deps=${line#*:}
  for dep in $(echo "$deps" | tr ' ' '\n' | tac); do echo "$dep"; done
  echo "$path"
}

# Puts a module into the guest uncompressed (busybox insmod reads plain files).
copy_module() {
  local version=$1 rel=$2 src out
  src=/lib/modules/$version/$rel
  out=$root/modules/$(basename "${rel%.xz}")
  out=${out%.zst}
  out=${out%.gz}
  case $src in
    *.xz) xz -dc "$src" >"$out" ;;
    *.zst) zstd -qdc "$src" >"$out" ;;
    *.gz) gzip -dc "$src" >"$out" ;;
    *) cp "$src" "$out" ;;
  esac
  basename "$out"
}

write_init() {
  local modules=$1 suites=$2
  cat >"$root/init" <<EOF
#!/bin/sh
export PATH=/usr/bin:/usr/sbin
export HOME=/tmp LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/tmp/runtime GTEST_COLOR=no
mount -t proc proc /proc
mount -t sysfs sysfs /sys
# The kernel creates the hidraw and uhid nodes here.
mount -t devtmpfs devtmpfs /dev
mkdir -p /run /tmp/runtime && mount -t tmpfs tmpfs /run && chmod 700 /tmp/runtime
for m in $modules; do insmod /modules/\$m || echo "guest: cannot load \$m"; done
/usr/lib/systemd/systemd-udevd --daemon --resolve-names=never
n=0
while [ ! -e /run/udev/control ] && [ \$n -lt 100 ]; do sleep 0.1; n=\$((n + 1)); done
echo "guest: up after \$(cut -d' ' -f1 /proc/uptime) s"
cd $GUEST_DIR
while read -r name program; do
  echo "=== suite \$name"
  timeout $SUITE_TIMEOUT ./\$program </dev/null
  status=\$?
  if [ \$status -eq 0 ]; then verdict=PASS; else verdict=FAIL; fi
  echo "$SUITE_MARKER \$name \$verdict (exit \$status)"
done < $GUEST_DIR/suites
echo "guest: done after \$(cut -d' ' -f1 /proc/uptime) s"
echo "$END_MARKER"
poweroff -f
EOF
  chmod +x "$root/init"
  printf '%s' "$suites" >"$root$GUEST_DIR/suites"
}

boot() {
  local suites="" programs=() plugins=() rules=() arg name program
  while [[ $# -gt 0 ]]; do
    arg=$1
    shift
    case $arg in
      --suite) name=${1%%=*} program=${1#*=}; shift
               programs+=("$program"); suites+="$name $(basename "$program")"$'\n' ;;
      --program) programs+=("$1"); shift ;;
      --plugin) plugins+=("$1"); shift ;;
      --udev-rule) rules+=("$1"); shift ;;
      *) die "unknown argument $arg" ;;
    esac
  done
  rm -f "$work/skipped" "$work/guest.log" "$work/figures.txt"

  command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86_64 is not installed (scripts/setup.sh installs it)"
  local kernel version
  read -r kernel version <<<"$(find_kernel)" || true
  [[ -n ${kernel:-} ]] || skip "no readable kernel image in /boot with HID modules (package linux-image-amd64)"
  local busybox udevadm
  busybox=$(command -v busybox) || die "busybox is missing: run scripts/setup.sh"
  ldd "$busybox" >/dev/null 2>&1 && die "$busybox is not static: install busybox-static"
  udevadm=$(command -v udevadm) || die "udevadm is missing: run scripts/setup.sh"
  command -v cpio >/dev/null || die "cpio is missing: run scripts/setup.sh"

  root=$work/root
  rm -rf "$root"
  # One tree under /usr, as the host has it, so that every library path resolves.
  mkdir -p "$root"/{usr/bin,usr/lib,usr/lib64,proc,sys,dev,run,tmp,etc,modules,"${GUEST_DIR#/}"}
  for dir in bin sbin; do ln -s usr/bin "$root/$dir"; done
  ln -s bin "$root/usr/sbin"
  ln -s usr/lib "$root/lib"
  ln -s usr/lib64 "$root/lib64"
  cp "$busybox" "$root/usr/bin/busybox"
  for applet in $("$busybox" --list); do
    [[ -e $root/usr/bin/$applet ]] || ln -s busybox "$root/usr/bin/$applet"
  done
  # udevadm is also the daemon, by the name it is started under.
  rm -f "$root/usr/bin/udevadm"
  cp "$udevadm" "$root/usr/bin/udevadm"
  mkdir -p "$root/usr/lib/systemd"
  ln -s ../../bin/udevadm "$root/usr/lib/systemd/systemd-udevd"
  copy_libraries "$udevadm"
  echo "root:x:0:0:root:/tmp:/bin/sh" >"$root/etc/passwd"
  echo "root:x:0:" >"$root/etc/group"

  local modules="" rel
  for name in "${MODULES[@]}"; do
    for rel in $(module_chain "$version" "$name"); do
      local file
      file=$(copy_module "$version" "$rel")
      [[ " $modules " == *" $file "* ]] || modules+="$file "
    done
  done

  for program in "${programs[@]}"; do
    cp "$program" "$root$GUEST_DIR/"
    copy_libraries "$program"
  done
  for plugin in "${plugins[@]}"; do
    copy_abs "$plugin"
    copy_libraries "$plugin"
  done
  mkdir -p "$root/etc/udev/rules.d"
  for rule in "${rules[@]}"; do cp "$rule" "$root/etc/udev/rules.d/"; done
  # What the window needs to draw text: fontconfig's setup and one family, and a UTF-8 locale.
  [[ -d /etc/fonts ]] && cp -r /etc/fonts "$root/etc/"
  for font in /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf \
              /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf; do
    [[ -f $font ]] && copy_abs "$font"
  done
  [[ -d /usr/lib/locale/C.utf8 ]] && mkdir -p "$root/usr/lib/locale" &&
    cp -r /usr/lib/locale/C.utf8 "$root/usr/lib/locale/"

  write_init "$modules" "$suites"
  (cd "$root" && find . -print0 | cpio --null -o -H newc --quiet) >"$work/initramfs.cpio"
  rm -rf "$root"

  # Software emulation unless asked otherwise: a /dev/kvm that opens is no proof that KVM works
  # (seen: nested KVM that hangs the guest before its kernel prints a line).
  local accel=(-accel tcg)
  [[ ${TV7R45_E2E_ACCEL:-tcg} == kvm ]] && accel=(-accel kvm -cpu host)
  echo "run_guest: kernel $kernel, ${accel[1]}, initramfs $(du -h "$work/initramfs.cpio" | cut -f1)"
  local started=$SECONDS status=0
  timeout --kill-after=10 "${TV7R45_E2E_TIMEOUT:-900}" \
    qemu-system-x86_64 -nographic -no-reboot -net none -smp 2 -m "$MEMORY_MB" "${accel[@]}" \
      -kernel "$kernel" -initrd "$work/initramfs.cpio" \
      -append "console=ttyS0 panic=-1 quiet" </dev/null 2>&1 |
    tr -d '\r' | tee "$work/guest.log" || status=$?
  echo "run_guest: guest ran $((SECONDS - started)) s"
  if grep "^e2e figure:" "$work/guest.log" >"$work/figures.txt"; then
    echo "run_guest: figures (also in $work/figures.txt):"
    cat "$work/figures.txt"
  fi
  [[ $status -eq 0 ]] || die "QEMU failed or timed out (status $status)"
  grep -q "^$END_MARKER" "$work/guest.log" || die "the guest did not run to its end"
}

[[ $# -ge 2 ]] || die "usage: $0 boot|check WORK_DIR ..."
mode=$1
work=$2
shift 2
mkdir -p "$work"
case $mode in
  boot) boot "$@" ;;
  check) check "$@" ;;
  *) die "unknown mode $mode" ;;
esac
