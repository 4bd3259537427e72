# Sourced by the scripts that cross-build libraries for Windows (windows_qt.sh, windows_libs.sh):
# where their cache is, how a Debian version goes into a folder's name, and how an install is
# made complete. Cache root: TV7R45_CACHE_DIR, else /var/cache/tv7r45 for root, else
# ~/.cache/tv7r45; the builds go under its windows/.

if [[ -n "${TV7R45_CACHE_DIR:-}" ]]; then
  cache=$TV7R45_CACHE_DIR
elif [[ $(id -u) -eq 0 ]]; then
  cache=/var/cache/tv7r45
else
  cache=${XDG_CACHE_HOME:-$HOME/.cache}/tv7r45
fi
cache=$cache/windows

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
