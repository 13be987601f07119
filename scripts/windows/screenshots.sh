#!/usr/bin/env bash
# Pictures of the real Windows program under wine, in its dark and its light
# look: the installer is run in a wine prefix of its own, the program starts
# from where it was installed on a virtual X display, and the screen is saved
# as PNG once the window is drawn.
#   scripts/windows/screenshots.sh [OUT]   (default: build-windows/screenshots/)
# Needs a Windows build and its installer (scripts/windows/build.sh, then
# scripts/windows/check-installer.sh). Not part of the test suite: what a
# developer looks at, and what real Windows must still confirm (README).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${KELVANE_WINDOWS_BUILD_DIR:-$root/build-windows}"
out="$(mkdir -p "${1:-$build/screenshots}" && cd "${1:-$build/screenshots}" && pwd)"
installer="$(ls "$build"/installer/kelvane-*-win64.exe 2>/dev/null | head -n1 || true)"
if [ -z "$installer" ]; then
  echo "screenshots: no installer in $build/installer; run scripts/windows/check-installer.sh" >&2
  exit 1
fi
for p in xvfb xauth xdotool fonts-noto-cjk python3-xlib; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "$p"
  fi
done

work="$(mktemp -d /tmp/kelvane-shots.XXXXXX)"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEPATH
xvfb_pid=""
cleanup() {
  wineserver -k 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

wine "$installer" /S
wineserver -w
user_dir="$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Local | grep -v /Public/ | head -n1)"
program="$user_dir/Programs/Kelvane/bin/kelvane.exe"
[ -f "$program" ] || { echo "screenshots: the installer put no program at $program" >&2; exit 1; }

# Wine has no font with Chinese characters; the program takes Noto Sans CJK
# SC when Microsoft YaHei is missing (src/elements/fontchoice.cpp).
for font in /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc /usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc; do
  ln -sf "$font" "$WINEPREFIX/drive_c/windows/Fonts/$(basename "$font")"
done

# A display of its own, used once it answers.
display=":$(( (RANDOM % 400) + 200 ))"
ready="$work/xvfb-ready"
Xvfb "$display" -screen 0 1440x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do
  if DISPLAY="$display" xdotool getdisplaygeometry >/dev/null 2>&1; then touch "$ready"; break; fi
  sleep 0.1
done
[ -f "$ready" ] || { echo "screenshots: Xvfb did not start" >&2; exit 1; }
export DISPLAY="$display"

for look in dark light; do
  # The program keeps its look in its preferences (theme_mode).
  mkdir -p "$user_dir/Kelvane"
  printf '{"theme_mode": "%s"}\n' "$look" >"$user_dir/Kelvane/preferences.json"
  # Wine's Direct3D 11 leaves Qt Quick's window empty; OpenGL draws it.
  # Wine passes QT_* variables on only as WINEQT_*; QSG_* as they are.
  QSG_RHI_BACKEND=opengl WINEQT_FORCE_STDERR_LOGGING=1 \
    wine "$program" >"$out/kelvane-$look.log" 2>&1 &
  wine_pid=$!
  window=""
  for _ in $(seq 1 300); do
    window="$(xdotool search --name '^Kelvane$' 2>/dev/null | head -n1 || true)"
    [ -n "$window" ] && break
    sleep 0.2
  done
  if [ -z "$window" ]; then
    echo "screenshots: no Kelvane window in the $look look; see $out/kelvane-$look.log" >&2
    exit 1
  fi
  # The window maps before Qt Quick has drawn its first frame; the picture
  # is taken when two grabs a moment apart are the same.
  /usr/bin/python3 "$root/scripts/windows/grab.py" "$window" "$out/kelvane-$look.png"
  echo "screenshots: $out/kelvane-$look.png"
  # Ended as a crash would end it, with the wine server kept: a server
  # started afresh hands out the same process ids again, and the next start
  # would take the dead run's lock for a live one.
  wine taskkill /f /im kelvane.exe >/dev/null 2>&1 || true
  wait "$wine_pid" 2>/dev/null || true
done
