#!/usr/bin/env bash
# Builds Qt base for Windows (the window's Core, Gui and Widgets) from Debian's source of the same
# Qt version as the build machine's, with the project's mingw-w64 compilers, and installs it into
# a cache folder outside the clone, keyed by the Qt version and by the options, toolchain and
# patches in packaging/windows/qt. The build is paid once per machine: a second run only prints
# the folder. Prints the installed prefix (for -DTV7R45_WINDOWS_QT=...); with --where, only
# prints the prefix and exits with 0 if it is built, 3 if not (the windows preset asks so).
# Cache root: TV7R45_CACHE_DIR, else /var/cache/tv7r45 for root, else ~/.cache/tv7r45.
#   scripts/windows_qt.sh
set -euo pipefail
shopt -s nullglob
cd "$(dirname "$0")/.."
root=$PWD

source scripts/windows_cache.sh

# The host's moc, rcc and uic run for the cross build: the source must be of their version.
version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
recipe=packaging/windows/qt
patches=("$recipe"/patches/*.patch)
hash_of() { cat "$@" | short_hash; }
configuration=$( (cat "$recipe/options.cmake" "$recipe/mingw-w64.cmake" cmake/mingw-w64.cmake
  x86_64-w64-mingw32-g++-posix --version | head -1) | short_hash)
patch_set=$(hash_of /dev/null "${patches[@]}")
prefix=$cache/qt-$(version_in_name "$version")-$(echo "$configuration $patch_set" | short_hash)
if [[ ${1:-} == --where ]]; then
  echo "$prefix"
  is_complete "$prefix" && exit 0
  exit 3
fi
if is_complete "$prefix"; then
  echo "$prefix"
  exit 0
fi
hold_build_lock qt
if is_complete "$prefix"; then
  echo "$prefix"
  exit 0
fi

src=$(scripts/debian_source.sh qt6-base "$cache/src" "$version")
# One patched tree and one build folder per Qt version, kept until the install is complete, so an
# interrupted build resumes and a changed patch rebuilds only what it touches.
tree=$src-patched
build=$cache/build/qt-$(version_in_name "$version")
patched_files() { sed -n 's|^+++ [^/]*/\([^[:space:]]*\).*|\1|p' "$@" </dev/null; }
if [[ "$(cat "$tree/.patch-set" 2>/dev/null)" != "$patch_set" ]]; then
  touched=$(cat "$tree/.patched-files" 2>/dev/null || true)
  rm -rf "$tree"
  cp -a "$src" "$tree.tmp"
  for patch in "${patches[@]}"; do
    patch -d "$tree.tmp" -p1 --quiet --forward <"$patch"
  done
  # Files an earlier patch set changed are older than their objects once restored: mark them new.
  (cd "$tree.tmp" && for file in $touched; do [[ -f $file ]] && touch "$file"; done)
  patched_files "${patches[@]}" >"$tree.tmp/.patched-files"
  echo "$patch_set" >"$tree.tmp/.patch-set"
  mv "$tree.tmp" "$tree"
fi
if [[ "$(cat "$build/.configuration" 2>/dev/null)" != "$configuration" ]]; then
  rm -rf "$build"
fi
mkdir -p "$build"

started=$SECONDS
echo "windows_qt: building Qt $version for Windows into $prefix (824 steps, once per machine)" >&2
cmake -G Ninja -S "$tree" -B "$build" -C "$root/$recipe/options.cmake" \
  -DCMAKE_TOOLCHAIN_FILE="$root/$recipe/mingw-w64.cmake" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_INSTALL_PREFIX="$prefix.tmp" >"$build/configure.log" 2>&1 ||
  { tail -40 "$build/configure.log" >&2; exit 1; }
echo "$configuration" >"$build/.configuration"
nice -n 10 cmake --build "$build" >"$build/build.log" 2>&1 ||
  { grep -A20 -m3 'FAILED:' "$build/build.log" >&2 || tail -40 "$build/build.log" >&2; exit 1; }
rm -rf "$prefix.tmp"
cmake --install "$build" --strip >/dev/null
# The compiler's runtime DLLs that Qt's DLLs name, beside them: programs built against this Qt
# then run with its bin folder on their path (the tests under Wine).
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
  cp "$(x86_64-w64-mingw32-g++-posix -print-file-name="$dll")" "$prefix.tmp/bin/"
done
# The licence texts that go into the zip beside Qt's DLLs.
cp -a "$tree/LICENSES" "$prefix.tmp/LICENSES"
cp "$tree/debian/copyright" "$prefix.tmp/LICENSES/debian-copyright"
complete_install "$prefix"
rm -rf "$build"
echo "windows_qt: built in $((SECONDS - started)) s" >&2
echo "$prefix"
