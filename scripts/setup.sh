#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need; quick when all are there.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config git
  qt6-base-dev libgl-dev libhidapi-dev libudev-dev libcli11-dev poppler-utils
  libsqlite3-dev libpq-dev postgresql nlohmann-json3-dev libpugixml-dev librapidxml-dev
  libgtest-dev libgmock-dev libbenchmark-dev googletest
  xvfb xauth fonts-dejavu-core fonts-liberation fonts-noto-core fonts-urw-base35 fonts-lato
  qemu-system-x86 linux-image-amd64 busybox-static udev cpio
  dpkg-dev desktop-file-utils libxml2-utils help2man man-db
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine64 locales
  clang libclang-rt-14-dev clang-format ccache
  libtomlplusplus-dev libsystemd-dev systemd logrotate
  libcpp-httplib-dev libmicrohttpd-dev libjs-chart.js chromium chromium-driver python3-selenium
  tshark
)

missing=()
for pkg in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "setup: installing ${missing[*]}"
as_root=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "setup: run as root or install sudo" >&2; exit 1; }
  as_root=(sudo)
fi
"${as_root[@]}" apt-get update -qq
# tshark asks whether ordinary users may capture; the tests only read files, so they may not.
echo "wireshark-common wireshark-common/install-setuid boolean false" |
  "${as_root[@]}" debconf-set-selections
# The kernel is only booted by the end-to-end test with an initramfs of its own: skip building
# the system's initramfs for it.
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive INITRD=No \
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
