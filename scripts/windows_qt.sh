#!/usr/bin/env bash
# Builds Qt base for Windows (the window's Core, Gui and Widgets) from Debian's source of the same
# Qt version as the build machine's, with the project's mingw-w64 compilers, and installs it into
# a cache folder outside the clone, keyed by the Qt version and by the options, toolchain and
# patches in packaging/windows/qt. The build is paid once per machine: a second run only prints
# the folder. Prints the installed prefix (for -DTV7R45_WINDOWS_QT=...).
# Cache root: TV7R45_CACHE_DIR, else /var/cache/tv7r45 for root, else ~/.cache/tv7r45.
set -euo pipefail
shopt -s nullglob
cd "$(dirname "$0")/.."
root=$PWD

if [[ -n "${TV7R45_CACHE_DIR:-}" ]]; then
  cache=$TV7R45_CACHE_DIR
elif [[ $(id -u) -eq 0 ]]; then
  cache=/var/cache/tv7r45
else
  cache=${XDG_CACHE_HOME:-$HOME/.cache}/tv7r45
fi
cache=$cache/windows

# The host's moc, rcc and uic run for the cross build: the source must be of their version.
version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
recipe=packaging/windows/qt
key=$( (echo "$version"; cat "$recipe"/*.cmake "$recipe"/patches/*.patch cmake/mingw-w64.cmake \
  "$0"; x86_64-w64-mingw32-g++-posix --version | head -1) | sha256sum | cut -c1-12)
prefix=$cache/qt-${version//[:+~]/_}-$key
if [[ -f $prefix/.complete ]]; then
  echo "$prefix"
  exit 0
fi

src=$(scripts/debian_source.sh qt6-base "$cache/src" "$version")
patched=$cache/src/qt6-base-patched-$key
if [[ ! -f $patched/.complete ]]; then
  rm -rf "$patched"
  cp -a "$src" "$patched.tmp"
  for patch in "$recipe"/patches/*.patch; do
    patch -d "$patched.tmp" -p1 --quiet --forward <"$patch"
  done
  touch "$patched.tmp/.complete"
  mv "$patched.tmp" "$patched"
fi

# The build folder is kept until the install is complete, so an interrupted build resumes.
build=$cache/build/qt-$key
mkdir -p "$cache/build"
started=$SECONDS
echo "windows_qt: building Qt $version for Windows into $prefix (about 35 min on 2 cores, once)" >&2
cmake -G Ninja -S "$patched" -B "$build" -C "$root/$recipe/options.cmake" \
  -DCMAKE_TOOLCHAIN_FILE="$root/$recipe/mingw-w64.cmake" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_INSTALL_PREFIX="$prefix.tmp" >"$build.configure.log" 2>&1 ||
  { tail -40 "$build.configure.log" >&2; exit 1; }
nice -n 10 cmake --build "$build" >"$build.build.log" 2>&1 ||
  { grep -B2 -A20 -m3 'FAILED:' "$build.build.log" >&2 || tail -40 "$build.build.log" >&2; exit 1; }
rm -rf "$prefix.tmp"
cmake --install "$build" --strip >/dev/null
# The licence texts that go into the zip beside Qt's DLLs.
cp -a "$patched/LICENSES" "$prefix.tmp/LICENSES"
cp "$patched/debian/copyright" "$prefix.tmp/LICENSES/debian-copyright"
touch "$prefix.tmp/.complete"
rm -rf "$prefix"
mv "$prefix.tmp" "$prefix"
rm -rf "$build" "$build".*.log
echo "windows_qt: built in $((SECONDS - started)) s" >&2
echo "$prefix"
