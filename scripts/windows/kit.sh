#!/usr/bin/env bash
# Puts the Windows build kit (Qt, OpenSSL, QCoro, QtKeychain and SQLite built
# for 64-bit Windows with Debian's MinGW-w64) into a folder of the build:
#   scripts/windows/kit.sh [DEST]        (default: build-windows/kit)
# It takes the shared cache ../shared/windows-kit/qt6-mingw-kit.tar.xz (or
# $KELVANE_WINDOWS_KIT) when its sha256 is the one recorded in kit.sha256,
# and otherwise makes the kit from Debian's source packages with make-kit.sh.
# A kit already unpacked from the same archive is kept.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
dest="${1:-$root/build-windows/kit}"
cache="${KELVANE_WINDOWS_KIT:-$root/../shared/windows-kit/qt6-mingw-kit.tar.xz}"
want="$(awk '{print $1; exit}' "$root/scripts/windows/kit.sha256")"
stamp="$dest/.kit-sha256"

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ] \
   && [ -d "$dest/qt6-mingw" ] && [ -d "$dest/deps-mingw" ] && [ -d "$dest/mingw-prefix" ]; then
  exit 0
fi

archive=""
if [ -f "$cache" ]; then
  have="$(sha256sum "$cache" | awk '{print $1}')"
  if [ "$have" = "$want" ]; then
    archive="$cache"
  else
    echo "kit: $cache has sha256 $have, not the recorded $want; making the kit instead" >&2
  fi
else
  echo "kit: no cached kit at $cache; making the kit instead" >&2
fi

if [ -z "$archive" ]; then
  maker="$root/scripts/windows/make-kit.sh"
  if [ ! -f "$maker" ]; then
    echo "kit: cannot get the Windows kit: the cache is missing or does not match, and $maker does not exist" >&2
    exit 1
  fi
  mkdir -p "$root/build-windows"
  archive="$root/build-windows/qt6-mingw-kit.tar.xz"
  bash "$maker" "$archive"
  # A kit made here is what this build uses, whatever its own checksum.
  want="$(sha256sum "$archive" | awk '{print $1}')"
fi

rm -rf "$dest"
mkdir -p "$dest"
tar -xJf "$archive" -C "$dest"
for d in qt6-mingw deps-mingw mingw-prefix; do
  if [ ! -d "$dest/$d" ]; then
    echo "kit: $archive has no $d/ folder" >&2
    exit 1
  fi
done
echo "$want" > "$stamp"
