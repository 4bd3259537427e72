#!/usr/bin/env bash
# Builds the history store's libraries for Windows, SQLite and PostgreSQL's client libpq, as static
# libraries from Debian's sources (its patches applied) of the versions installed on the build
# machine, with the project's mingw-w64 compilers, into a cache folder outside the clone keyed by
# the versions, options and compiler (see windows_cache.sh). Each library is built once per
# machine; a second run only prints the folder. Prints the prefix (for -DTV7R45_WINDOWS_LIBS=...):
# include/, lib/ and licences/ of both. With --where, only prints the prefix and exits with 0 if
# it is built, 3 if not (the windows preset asks so).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/windows_cache.sh

triplet=x86_64-w64-mingw32
cc=$triplet-gcc-posix
compiler=$($cc --version | head -1)
jobs=$(nproc)

# Debian's own choices where they change what the store sees (secure delete, URIs, limits); no
# extension loading: the store loads none, and a library that can load one is a door left open.
sqlite_version=$(dpkg-query -W -f='${Version}' libsqlite3-dev)
sqlite_options=(-O2 -fno-strict-aliasing -DSQLITE_THREADSAFE=1 -DSQLITE_SECURE_DELETE
  -DSQLITE_USE_URI=1 -DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_MAX_VARIABLE_NUMBER=250000
  -DSQLITE_LIKE_DOESNT_MATCH_BLOBS -DSQLITE_OMIT_LOAD_EXTENSION)
# Debian has no mingw OpenSSL, GSSAPI or LDAP: the client speaks plain TCP with passwords (SCRAM).
pq_version=$(dpkg-query -W -f='${Version}' libpq-dev)
pq_options=(--host=$triplet --without-readline --without-zlib --without-icu --without-openssl
  --without-ldap --without-gssapi --disable-nls)

# Runs a build step quietly into a log; on failure shows the log's end and stops.
logged() {
  local log=$1
  shift
  "$@" >>"$log" 2>&1 || { tail -40 "$log" >&2; exit 1; }
}

build_sqlite() {
  is_complete "$sqlite_prefix" && return
  local src build started=$SECONDS
  src=$(scripts/debian_source.sh sqlite3 "$cache/src" "$sqlite_version")
  build=$cache/build/sqlite-$(version_in_name "$sqlite_version")
  rm -rf "$build" "$sqlite_prefix.tmp"
  mkdir -p "$build" "$sqlite_prefix.tmp"/{include,lib,licences/sqlite}
  echo "windows_libs: building SQLite $sqlite_version for Windows (about a minute, once)" >&2
  # The one-file amalgamation is made by the build machine's tools from the patched sources.
  (cd "$build" && logged build.log "$src/configure" --disable-tcl &&
    logged build.log nice -n 10 make -j"$jobs" sqlite3.c)
  (cd "$build" && logged build.log nice -n 10 "$cc" "${sqlite_options[@]}" -c sqlite3.c -o sqlite3.o &&
    logged build.log $triplet-ar rcs libsqlite3.a sqlite3.o)
  cp "$build/sqlite3.h" "$sqlite_prefix.tmp/include/"
  cp "$build/libsqlite3.a" "$sqlite_prefix.tmp/lib/"
  cp "$src/debian/copyright" "$sqlite_prefix.tmp/licences/sqlite/copyright"
  complete_install "$sqlite_prefix"
  rm -rf "$build"
  echo "windows_libs: SQLite built in $((SECONDS - started)) s" >&2
}

build_libpq() {
  is_complete "$pq_prefix" && return
  local src build started=$SECONDS
  src=$(scripts/debian_source.sh postgresql-15 "$cache/src" "$pq_version")
  build=$cache/build/libpq-$(version_in_name "$pq_version")
  rm -rf "$build" "$pq_prefix.tmp"
  mkdir -p "$build" "$pq_prefix.tmp"/{include,lib,licences/libpq}
  echo "windows_libs: building libpq $pq_version for Windows (about 7 min on 2 cores, once)" >&2
  # Only the client library and what it needs: the generated headers, src/port, src/common.
  (cd "$build" && logged build.log "$src/configure" "${pq_options[@]}" CC="$cc" &&
    logged build.log nice -n 10 make -j"$jobs" -C src/backend generated-headers &&
    logged build.log nice -n 10 make -j"$jobs" -C src/interfaces/libpq all-static-lib)
  local header
  for header in "$src/src/interfaces/libpq/libpq-fe.h" "$src/src/include/postgres_ext.h" \
    "$build/src/include/pg_config_ext.h"; do
    cp "$header" "$pq_prefix.tmp/include/"
  done
  # On Windows libpq's own libpq.a is the DLL's import library: the static one is made here from
  # its objects (without the DLL's version resource).
  (cd "$build/src/interfaces/libpq" && rm -f win32ver.o libpq.a &&
    logged "$build/build.log" $triplet-ar rcs "$pq_prefix.tmp/lib/libpq.a" ./*.o)
  cp "$build/src/common/libpgcommon_shlib.a" "$build/src/port/libpgport_shlib.a" \
    "$pq_prefix.tmp/lib/"
  cp "$src/COPYRIGHT" "$pq_prefix.tmp/licences/libpq/COPYRIGHT"
  complete_install "$pq_prefix"
  rm -rf "$build"
  echo "windows_libs: libpq built in $((SECONDS - started)) s" >&2
}

# Both together in the one prefix the build takes. libpq brings pthread functions of its own for
# its one lock; in one static program beside winpthreads (which the C++ runtime needs) the two
# would clash, so libpq's are renamed for its own use.
assemble() {
  rm -rf "$prefix.tmp"
  mkdir -p "$prefix.tmp"
  cp -a "$sqlite_prefix"/{include,lib,licences} "$prefix.tmp/"
  cp -a "$pq_prefix"/{include,lib,licences} "$prefix.tmp/"
  local libpq=$prefix.tmp/lib/libpq.a
  $triplet-nm --defined-only -g "$libpq" 2>/dev/null |
    awk '$3 ~ /^pthread_/ {print $3 " tv7r45_pq_" $3}' | sort -u >"$prefix.tmp/pq-threads.syms"
  $triplet-objcopy --redefine-syms="$prefix.tmp/pq-threads.syms" "$libpq"
  rm "$prefix.tmp/pq-threads.syms"
  complete_install "$prefix"
}

# Each library is keyed by its version, its options, the compiler and the steps that build it.
key_of() { printf '%s\n' "$@" "$compiler" | short_hash; }
sqlite_key=$(key_of "${sqlite_options[@]}" "$(declare -f build_sqlite)")
sqlite_prefix=$cache/sqlite-$(version_in_name "$sqlite_version")-$sqlite_key
pq_key=$(key_of "${pq_options[@]}" "$(declare -f build_libpq)")
pq_prefix=$cache/libpq-$(version_in_name "$pq_version")-$pq_key
prefix=$cache/history-libs-$(key_of "$sqlite_prefix" "$pq_prefix" "$(declare -f assemble)")
if [[ ${1:-} == --where ]]; then
  echo "$prefix"
  is_complete "$prefix" && exit 0
  exit 3
fi
if is_complete "$prefix"; then
  echo "$prefix"
  exit 0
fi
hold_build_lock history-libs
if is_complete "$prefix"; then
  echo "$prefix"
  exit 0
fi

build_sqlite
build_libpq
assemble
echo "$prefix"
