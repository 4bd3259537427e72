#!/usr/bin/env bash
# Fetches and unpacks the source of one Debian package (the archive's current version, Debian's
# patches applied) into DEST/PACKAGE-VERSION, through a sources list and package lists of its
# own, so the system's apt configuration is left as it was. Prints the unpacked folder. With
# VERSION, that version of the source (it must still be in the archive) instead of the newest.
# Usage: debian_source.sh PACKAGE DEST [VERSION]
set -euo pipefail

package=${1:?package}
dest=${2:?destination folder}
wanted=${3:-}
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)

apt_dir="$dest/.apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial"
cat >"$apt_dir/sources.list" <<'LIST'
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bookworm-security main
LIST
apt_options=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=-"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache::Archives=$apt_dir/archives"
  -o "Debug::NoLocking=1"
)

# The lists are read again when they are older than a day, so a security release is picked up.
if [[ -z $(find "$apt_dir/lists" -name '*Sources*' -mtime -1 -print -quit) ]]; then
  apt-get "${apt_options[@]}" update -qq >&2
fi

versions=$(apt-cache "${apt_options[@]}" showsrc "$package" | awk '/^Version:/ {print $2}' | sort -V)
[[ -n "$versions" ]] || { echo "debian_source: no source package $package" >&2; exit 1; }
if [[ -z "$wanted" ]]; then
  version=$(tail -1 <<<"$versions")
elif grep -qxF -- "$wanted" <<<"$versions"; then
  version=$wanted
else
  echo "debian_source: $package $wanted is not in the archive (it has: $(echo $versions))" >&2
  exit 1
fi
upstream=${version#*:}
upstream=${upstream%-*}
unpacked="$dest/$package-$upstream"
if [[ ! -f "$unpacked/.debian-source-$version" ]]; then
  rm -rf "$unpacked"
  work=$(mktemp -d "$dest/.fetch.XXXXXX")
  (cd "$work" && apt-get "${apt_options[@]}" source -qq "$package=$version" >&2)
  found=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -1)
  [[ -n "$found" ]] || { echo "debian_source: $package did not unpack" >&2; exit 1; }
  mv "$found" "$unpacked"
  rm -rf "$work"
  touch "$unpacked/.debian-source-$version"
fi
echo "$unpacked"
