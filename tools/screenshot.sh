#!/usr/bin/env bash
# Makes docs/table.png: smsprobe as a terminal shows it, from a real run of
# the Linux binary against the standard mix of simulated modems
# (STANDARD_PERSONAS, started by sims_start: scripts/lib/sims.sh), in a
# UTF-8 locale. With --wine,
# docs/table-wine.png: the Windows .exe (build/windows/smsprobe.exe) on a
# Wine console, the simulated modems mapped as COM3..COM6 and a port that
# cannot be opened as COM7. The console keeps the code page of the locale
# (437, not 936) and no chcp is run: the .exe writes its table to a console
# in UTF-16, so it shows in Chinese as on any Windows console.
#
#   tools/screenshot.sh [--wine] [BUILD_DIR]      (default: build/linux)
#
# Under Wine the run is in a mount namespace with a /dev of its own
# (scripts/lib/private_dev.sh), so that none of the machine's serial ports
# is listed, and in a fresh Wine prefix in BUILD_DIR.
#
# The tool runs in tmux inside an xterm on a virtual X display (Xvfb), with
# a CJK monospace font, so each Chinese character takes two columns as on a
# real console; once the prompt shows, the xterm window is grabbed with
# ImageMagick. The screen's text, as tmux has it, goes into the picture
# too (tools/png_text.py, an iTXt chunk "smsprobe-screen"), for the test
# that finds a picture older than the table (tests/release/picture_test.sh).
# Needs: Xvfb, xterm, tmux, xwininfo, import (ImageMagick), python3 and
# the font (Debian: xvfb xterm tmux x11-utils imagemagick python3
# fonts-wqy-microhei), which it installs when it runs as root.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/lib/common.sh"
wine=0
if [[ "${1:-}" == --wine ]]; then
  wine=1
  shift
fi
build="$(cd "${1:-$ROOT/build/linux}" && pwd)"
probe="$build/smsprobe"
sim="$build/tools/modem_sim"
out="$ROOT/docs/table.png"
if ((wine)); then
  source "$ROOT/scripts/lib/private_dev.sh"
  if [[ -z "${SMSPROBE_WINE_NS:-}" ]]; then
    export SMSPROBE_WINE_NS=1
    read -r -a ns <<<"$(private_dev_namespace)"
    exec "${ns[@]}" bash "$0" --wine "$build"
  fi
  probe="$ROOT/build/windows/smsprobe.exe"
  out="$ROOT/docs/table-wine.png"
  for tool in wine wineserver; do
    command -v "$tool" >/dev/null || { echo "screenshot: $tool is missing" >&2; exit 1; }
  done
fi
font="WenQuanYi Micro Hei Mono"
# Installed when missing (as root; otherwise the package to install is named).
need_package Xvfb xvfb
need_package xterm xterm
need_package tmux tmux
need_package xwininfo x11-utils
need_package import imagemagick
need_package python3 python3
need_package /usr/share/fonts/truetype/wqy/wqy-microhei.ttc fonts-wqy-microhei
for bin in "$probe" "$sim"; do
  [[ -x "$bin" ]] || { echo "screenshot: $bin not found" >&2; exit 1; }
done
# grep reads the whole list: with -q it would stop at the first match, and
# fc-list, cut off, would fail the pipeline (pipefail) for a font it has.
fc-list | grep -F "$font" >/dev/null || { echo "screenshot: font '$font' missing" >&2; exit 1; }

work="$(mktemp -d)"
sock="screenshot-$$"
pids=()
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null || true
  if ((wine)) && [[ -n "${WINEPREFIX:-}" ]]; then
    wineserver -k 2>/dev/null; wineserver -w 2>/dev/null
    rm -rf "$WINEPREFIX"
  fi
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  sims_stop
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

if ((wine)); then
  mkdir "$work/dev"
  private_dev "$work/dev" modem-gone || { echo "screenshot: no private /dev" >&2; exit 1; }
  export WINEPREFIX="$build/wine-prefix-screenshot" WINEDEBUG=-all TMPDIR="$work"
  export WINEDLLOVERRIDES='winemenubuilder.exe=d'
  rm -rf "$WINEPREFIX"
fi
# wait_for WHAT CMD...: polls CMD for up to 30 s; when it never succeeds,
# no picture is taken: the script fails, saying WHAT did not happen.
wait_for() {
  local what="$1" i
  shift
  for ((i = 0; i < 300; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  echo "screenshot: $what" >&2
  exit 1
}

sims_start "$sim" "$work" "${STANDARD_PERSONAS[@]}" ||
  { echo "screenshot: a simulated modem did not start" >&2; exit 1; }
ports=("${SIM_PORTS[@]}")
list="$(IFS=,; echo "${ports[*]},$MISSING_PORT")"
if ((wine)); then
  # COM3..COM6 the modems, COM7 the port that cannot be opened; Wine reads
  # the mapping when its server starts.
  {
    printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n'
    n=3
    for port in "${ports[@]}" modem-gone; do
      printf '"COM%d"="/dev/%s"\r\n' "$n" "$port"
      n=$((n + 1))
    done
  } >"$work/ports.reg"
  wine reg import "$work/ports.reg" >"$work/reg.log" 2>&1 ||
    { cat "$work/reg.log" >&2; exit 1; }
  wineserver -k || true
  wineserver -w || true
fi

# A display number nobody uses.
display=99
while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do
  display=$((display + 1))
done
Xvfb ":$display" -screen 0 1600x1200x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=("$!")
wait_for "Xvfb did not start" test -e "/tmp/.X11-unix/X$display"
export DISPLAY=":$display"

# The table is 27 lines with the command line; the prompt is followed by
# three line feeds.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 27 \
  -e LANG=C.UTF-8 -e SMSPROBE_PORTS="$list" "bash --norc --noprofile"
tmux -L "$sock" set -g status off
tmux -L "$sock" set -g default-terminal xterm-256color
# The shell knows the binary by its plain name, as a user would type it.
tmux -L "$sock" send-keys "PS1='$ '; PATH='$build':\$PATH; clear" Enter
sleep 0.5
if ((wine)); then
  # As a user would start it from the build folder.
  tmux -L "$sock" send-keys "cd '$(dirname "$probe")'; clear" Enter
  sleep 0.5
  tmux -L "$sock" send-keys "wine smsprobe.exe" Enter
else
  tmux -L "$sock" send-keys "smsprobe" Enter
fi
xterm -T smsprobe -geometry 80x27+0+0 -fa "$font" -fd "WenQuanYi Micro Hei" -fs 13 \
  -bg '#1e1e1e' -fg '#e0e0e0' -bw 0 +sb \
  -e tmux -L "$sock" attach >"$work/xterm.log" 2>&1 &
pids+=("$!")

# The end of the prompt as it shows, in Chinese on both.
ready='任意键退出'
prompt_shows() { tmux -L "$sock" capture-pane -p | grep -qF "$ready"; }
wait_for "the table's prompt never showed" prompt_shows
sleep 1  # let xterm paint the last lines
id="$(xwininfo -root -tree | awk '/"smsprobe"/ { print $1; exit }')"
[[ -n "$id" ]] || { echo "screenshot: the xterm window was not found" >&2; exit 1; }
mkdir -p "$ROOT/docs"
import -window "$id" "$out"
# The screen the picture shows, as text, kept in the picture itself:
# tests/release/picture_test.sh compares it with the table the tool prints
# now, so that a picture left behind by a change of the table is found.
tmux -L "$sock" capture-pane -p -J | sed 's/[[:space:]]*$//' |
  sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' >"$work/screen.txt"
python3 "$ROOT/tools/png_text.py" put "$out" smsprobe-screen "$work/screen.txt"
echo "screenshot: wrote $out"
