# Sourced by the scripts that cross-build libraries for Windows (windows_qt.sh, windows_libs.sh):
# where their cache is, how a Debian version goes into a folder's name, and how an install is
# made complete. The builds go under windows/ of the cache root (cache_root.sh).

source scripts/cache_root.sh
cache=$cache_root/windows

# A Debian version as part of a folder's name (no epoch colon, plus or tilde).
version_in_name() { echo "${1//[:+~]/_}"; }

# The first twelve hex digits of the SHA-256 of the standard input: a key for options.
short_hash() { sha256sum | cut -c1-12; }

# An install is built in PREFIX.tmp and only renamed to PREFIX once it is whole, so an
# interrupted build is never taken for a finished one.
is_complete() { [[ -f $1/.complete ]]; }
complete_install() {
  touch "$1.tmp/.complete"
  rm -rf "$1"
  mv "$1.tmp" "$1"
}

# One build of a kind at a time per machine (two test runs at once): the second waits here, on a
# lock that the system drops when the holder ends however it ends, and then finds the first's
# install complete.
hold_build_lock() {
  mkdir -p "$cache"
  exec 9>"$cache/$1.lock"
  flock 9
}
