#!/usr/bin/env bash
# Makes the Windows build kit from Debian's own source packages:
#   bash scripts/windows/make-kit.sh OUT.tar.xz
# OUT.tar.xz holds qt6-mingw/ (Qt Base and Qt Declarative), deps-mingw/
# (OpenSSL, QCoro, QtKeychain) and mingw-prefix/ (SQLite), all built with
# Debian's MinGW-w64 GCC; MANIFEST.md next to it names the source packages
# taken, the options and the archive's sha256.
#
# Debian ships no Qt for MinGW, so Qt is cross-built against Debian's own
# Linux host tools (QT_HOST_PATH=/usr). The versions below are the ones the
# shared kit was made from; apt is asked for exactly those, and when the
# mirror no longer serves one, for the current one (the manifest then says
# so).
#
# Environment: KIT_JOBS (parallel jobs, default min(nproc, 8)),
# KIT_WORK (scratch folder, about 8 GB; default a new folder in /tmp,
# removed afterwards unless KIT_KEEP_WORK=1).
set -euo pipefail

if [ $# -ne 1 ] || [[ "$1" != *.tar.xz ]]; then
  echo "usage: $0 OUT.tar.xz" >&2
  exit 2
fi
out_dir="$(mkdir -p "$(dirname "$1")" && cd "$(dirname "$1")" && pwd)"
out="$out_dir/$(basename "$1")"

declare -A WANT=(
  [qt6-base]=6.4.2+dfsg-10
  [qt6-declarative]=6.4.2+dfsg-1
  [qcoro]=0.8.0-1
  [qtkeychain]=0.13.2-5
  [sqlite3]=3.40.1-2+deb12u2
  [openssl]=3.0.22-1~deb12u2
)
ORDER=(openssl sqlite3 qt6-base qt6-declarative qcoro qtkeychain)

jobs="${KIT_JOBS:-$(($(nproc) < 8 ? $(nproc) : 8))}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

log() { echo "make-kit: $*"; }

# --- what building needs -----------------------------------------------------
BUILD_PACKAGES=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  cmake ninja-build make perl tcl dpkg-dev xz-utils ca-certificates
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  qt6-shader-baker qt6-shadertools-dev
)
missing=()
for p in "${BUILD_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  log "installing ${missing[*]}"
  $SUDO apt-get -o DPkg::Lock::Timeout=900 update -qq
  $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
fi

# --- deb-src entries for the machine's own mirrors and suites ----------------
# A file of our own beside the machine's: the existing one stays untouched.
src_list=/etc/apt/sources.list.d/kelvane-deb-src.sources
want_src="$(awk 'BEGIN { RS = ""; FS = "\n" }
  {
    types = ""; uris = ""; suites = ""; comps = ""; signed = ""
    for (i = 1; i <= NF; i++) {
      line = $i
      if (line ~ /^#/) continue
      key = line; sub(/:.*/, "", key)
      val = line; sub(/^[^:]*:[ \t]*/, "", val)
      if (key == "Types") types = val
      else if (key == "URIs") uris = val
      else if (key == "Suites") suites = val
      else if (key == "Components") comps = val
      else if (key == "Signed-By") signed = val
    }
    if (types !~ /(^| )deb( |$)/ || uris == "") next
    printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n", uris, suites, comps
    if (signed != "") printf "Signed-By: %s\n", signed
    printf "\n"
  }' /etc/apt/sources.list.d/debian.sources)"
if [ -z "$want_src" ]; then
  echo "make-kit: no deb entries found in /etc/apt/sources.list.d/debian.sources" >&2
  exit 1
fi
if [ ! -f "$src_list" ] || [ "$(cat "$src_list")" != "$want_src" ]; then
  log "writing $src_list"
  printf '%s\n' "$want_src" | $SUDO tee "$src_list" >/dev/null
fi
$SUDO apt-get -o DPkg::Lock::Timeout=900 update -qq

# --- scratch -------------------------------------------------------------------
if [ -n "${KIT_WORK:-}" ]; then
  work="$KIT_WORK"
  mkdir -p "$work"
else
  work="$(mktemp -d /tmp/kelvane-kit.XXXXXX)"
fi
if [ "${KIT_KEEP_WORK:-0}" != 1 ]; then trap 'rm -rf "$work"' EXIT; fi
work="$(cd "$work" && pwd)"
src="$work/src"
qt="$work/qt6-mingw"
deps="$work/deps-mingw"
prefix="$work/mingw-prefix"
mkdir -p "$src" "$qt" "$deps" "$prefix"
log "scratch in $work, $jobs jobs"

# --- sources -------------------------------------------------------------------
declare -A TAKEN DIR
cd "$src"
for p in "${ORDER[@]}"; do
  if ! ls "$src"/"${p}"_*.dsc >/dev/null 2>&1; then
    if ! apt-get source --download-only "$p=${WANT[$p]}" >"$src/$p.fetch.log" 2>&1; then
      log "$p ${WANT[$p]} is not served any more; taking the mirror's current one"
      apt-get source --download-only "$p" >>"$src/$p.fetch.log" 2>&1 \
        || { cat "$src/$p.fetch.log" >&2; exit 1; }
    fi
  fi
  dsc="$(ls "$src"/"${p}"_*.dsc | head -n1)"
  TAKEN[$p]="$(sed -n 's/^Version: //p' "$dsc" | head -n1)"
  upstream="${TAKEN[$p]#*:}"
  upstream="${upstream%-*}"
  DIR[$p]="$src/$p-$upstream"
  # apt has checked the files against the signed index; dpkg-source has no
  # keyring here to check the .dsc's own signature again.
  if [ ! -d "${DIR[$p]}" ] && ! dpkg-source -x "$dsc" "${DIR[$p]}" >"$src/$p.unpack.log" 2>&1; then
    cat "$src/$p.unpack.log" >&2
    exit 1
  fi
  log "$p ${TAKEN[$p]}"
done

# --- the toolchain the kit's libraries are built with ---------------------------
cat >"$work/mingw.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "$prefix" "$deps" "$qt")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF

# Each option list is also written to the manifest, so it is kept in one place.
OPENSSL_OPTS=(mingw64 shared no-tests --cross-compile-prefix=x86_64-w64-mingw32-
  "--prefix=$deps" --libdir=lib)
# libcrypto reads its configuration, engines and providers from folders it
# is built with, by default ones under the build machine's prefix: on a
# user's Windows anyone may create C:\tmp\... and fill it. These are
# OpenSSL's usual Windows folders, which need administrator rights to write.
# (Configure takes a C:/ path for a relative one, so they are given to
# make.)
OPENSSL_DIRS=("OPENSSLDIR=C:/Program Files/Common Files/SSL"
  "ENGINESDIR=C:/Program Files/Common Files/SSL/engines-3"
  "MODULESDIR=C:/Program Files/Common Files/SSL/ossl-modules")
SQLITE_DEFS=(-DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_FTS5 -DSQLITE_ENABLE_RTREE
  -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_THREADSAFE=1)
# No Direct2D platform plugin (direct2d1_1): the program draws with Qt
# Quick on the windows platform. Direct2D itself stays on, since Qt 6.4's
# DirectWrite font database does not link without it.
QTBASE_OPTS=(-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
  -DFEATURE_tabletevent=OFF -DFEATURE_direct2d1_1=OFF
  -DFEATURE_system_sqlite=ON -DFEATURE_sql_odbc=OFF -DFEATURE_printsupport=OFF
  -DFEATURE_openssl=ON -DINPUT_openssl=runtime "-DOPENSSL_ROOT_DIR=$deps"
  -DFEATURE_dbus=ON -DINPUT_dbus=runtime)
QTDECL_OPTS=(-DCMAKE_BUILD_TYPE=Release -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
  -DFEATURE_qml_debug=OFF -DFEATURE_qml_xmllistmodel=OFF
  -DFEATURE_quick_particles=OFF -DFEATURE_quick_designer=OFF
  -DFEATURE_quickcontrols2_imagine=OFF -DFEATURE_quickcontrols2_material=OFF
  -DFEATURE_quickcontrols2_universal=OFF)
QCORO_OPTS=(-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DUSE_QT_VERSION=6
  -DQCORO_WITH_QTDBUS=ON -DQCORO_WITH_QTNETWORK=ON -DQCORO_WITH_QML=ON
  -DQCORO_WITH_QTQUICK=OFF -DQCORO_WITH_QTWEBSOCKETS=OFF
  -DQCORO_BUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF)
KEYCHAIN_OPTS=(-DCMAKE_BUILD_TYPE=Release -DBUILD_WITH_QT6=ON -DBUILD_SHARED_LIBS=ON
  -DBUILD_TRANSLATIONS=OFF -DBUILD_TEST_APPLICATION=OFF)

timed() {
  local name="$1"
  shift
  local t0=$SECONDS
  "$@" >"$work/$name.log" 2>&1 || {
    tail -n 60 "$work/$name.log" >&2
    echo "make-kit: $name failed, see $work/$name.log" >&2
    trap - EXIT
    exit 1
  }
  log "$name done in $((SECONDS - t0)) s"
}

# --- OpenSSL 3, shared ---------------------------------------------------------
build_openssl() {
  cd "${DIR[openssl]}"
  CC=gcc-posix ./Configure "${OPENSSL_OPTS[@]}"
  make -j"$jobs" build_libs "${OPENSSL_DIRS[@]}"
  make install_dev "${OPENSSL_DIRS[@]}"
}
# --- SQLite, static, from the amalgamation made out of Debian's sources ---------
build_sqlite() {
  mkdir -p "$work/build-sqlite"
  cd "$work/build-sqlite"
  [ -f Makefile ] || "${DIR[sqlite3]}/configure" >/dev/null
  make sqlite3.c sqlite3.h sqlite3ext.h
  x86_64-w64-mingw32-gcc-posix -O2 "${SQLITE_DEFS[@]}" -c sqlite3.c -o sqlite3.o
  x86_64-w64-mingw32-ar rcs "$prefix/lib/libsqlite3.a" sqlite3.o
  mkdir -p "$prefix/include" "$prefix/lib" "$prefix/bin"
  cp sqlite3.h sqlite3ext.h "$prefix/include/"
}
cmake_module() { # name source-dir toolchain options...
  local name="$1" srcdir="$2" toolchain="$3"
  shift 3
  cmake -S "$srcdir" -B "$work/build-$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" "$@"
  cmake --build "$work/build-$name" --parallel "$jobs"
  cmake --install "$work/build-$name"
}

mkdir -p "$prefix/lib"
timed openssl build_openssl
timed sqlite build_sqlite
timed qt6-base cmake_module qtbase "${DIR[qt6-base]}" "$work/mingw.cmake" \
  -DCMAKE_INSTALL_PREFIX="$qt" "${QTBASE_OPTS[@]}"
qt_toolchain="$qt/lib/cmake/Qt6/qt.toolchain.cmake"
timed qt6-declarative cmake_module qtdeclarative "${DIR[qt6-declarative]}" "$qt_toolchain" \
  -DCMAKE_INSTALL_PREFIX="$qt" "${QTDECL_OPTS[@]}"
timed qcoro cmake_module qcoro "${DIR[qcoro]}" "$qt_toolchain" \
  -DCMAKE_INSTALL_PREFIX="$deps" "${QCORO_OPTS[@]}"
timed qtkeychain cmake_module qtkeychain "${DIR[qtkeychain]}" "$qt_toolchain" \
  -DCMAKE_INSTALL_PREFIX="$deps" "${KEYCHAIN_OPTS[@]}"

# --- pack ------------------------------------------------------------------------
# A fixed order, owner and time, so the same build packs to the same bytes.
log "packing $out"
tar -C "$work" --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 \
  -cf - qt6-mingw deps-mingw mingw-prefix | xz -T"$jobs" -6 >"$out.part"
mv "$out.part" "$out"
sum="$(sha256sum "$out" | cut -d' ' -f1)"

{
  echo "# Windows build kit made by scripts/windows/make-kit.sh"
  echo
  echo "\`$(basename "$out")\`: sha256 \`$sum\`, $(stat -c %s "$out") bytes packed,"
  echo "$(find "$work/qt6-mingw" "$work/deps-mingw" "$work/mingw-prefix" -type f | wc -l) files unpacked."
  echo "Made $(date -u +%Y-%m-%dT%H:%MZ) with $(x86_64-w64-mingw32-g++-posix --version | head -n1),"
  echo "$(cmake --version | head -n1), host Qt $(dpkg-query -W -f='${Version}' qt6-base-dev-tools)."
  echo
  echo "| Debian source package | asked for | taken | .dsc sha256 |"
  echo "|---|---|---|---|"
  for p in "${ORDER[@]}"; do
    dsc="$(ls "$src"/"${p}"_*.dsc | head -n1)"
    echo "| $p | ${WANT[$p]} | ${TAKEN[$p]} | \`$(sha256sum "$dsc" | cut -d' ' -f1)\` |"
  done
  echo
  echo "Options (paths are the scratch folder's):"
  echo
  echo "- OpenSSL (deps-mingw/): \`./Configure ${OPENSSL_OPTS[*]}\`, \`make build_libs install_dev ${OPENSSL_DIRS[*]}\`"
  echo "- SQLite (mingw-prefix/, static): amalgamation from Debian's sources, \`gcc -O2 ${SQLITE_DEFS[*]}\`"
  echo "- Qt Base (qt6-mingw/): \`${QTBASE_OPTS[*]}\`"
  echo "- Qt Declarative (qt6-mingw/): \`${QTDECL_OPTS[*]}\`"
  echo "- QCoro (deps-mingw/, static): \`${QCORO_OPTS[*]}\`"
  echo "- QtKeychain (deps-mingw/): \`${KEYCHAIN_OPTS[*]}\`"
} >"$out_dir/MANIFEST.md"
log "made $out ($sum); manifest $out_dir/MANIFEST.md"
