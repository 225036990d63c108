#!/usr/bin/env bash
# Takes the screenshots shown in the README: runs the real tool under a virtual X server
# (no window manager, so each picture is a window's client area) and captures windows by
# their caption into docs/images/.
#   scripts/screenshot.sh [build-dir]     (default: build)
# To add a picture, add a shoot line below; a step after the window has appeared can be
# given as a command, e.g. an xdotool click that opens a dialog.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ -z "${SCREENSHOT_UNDER_XVFB:-}" ]; then
  scripts/install-deps.sh
  [ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja
  cmake --build "$build" --target dbtool
  SCREENSHOT_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 2048x1536x24 -dpi 96" "$0" "$@"
fi

program=$build/DbTool
mkdir -p docs/images
export QT_QPA_PLATFORM=xcb

# Waits up to 10 s for a window with exactly this caption and prints its id.
wait_for_window() {
  local caption=$1 id
  for _ in $(seq 100); do
    id=$(xwininfo -root -tree | awk -v c="\"$caption\":" 'index($0, c) { print $1; exit }')
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  echo "no window \"$caption\"" >&2
  return 1
}

# shoot <caption> <picture> [command run once the main window is up]
# SCALE, when set, is the screen's scale factor the tool runs with (QT_SCALE_FACTOR).
shoot() {
  local caption=$1 picture=$2 step=${3:-} pid id
  QT_SCALE_FACTOR=${SCALE:-1} "$program" &
  pid=$!
  wait_for_window "Torvex软件----数据库备份/恢复工具" >/dev/null
  [ -n "$step" ] && eval "$step"
  id=$(wait_for_window "$caption")
  sleep 0.5 # let the first paint finish
  import -window "$id" "docs/images/$picture"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  echo "docs/images/$picture"
}

shoot "Torvex软件----数据库备份/恢复工具" main-window.png
# The connection dialog, opened by a click on btn_config (at 189, 73 in the main window).
shoot "数据库连接参数设置" connection-dialog.png \
  'xdotool mousemove --window "$(wait_for_window "Torvex软件----数据库备份/恢复工具")" 189 73 click 1'
# An operation's message: the integrity check (Button7, at 286, 289) before a database is
# chosen. Message boxes carry the program's name as their title.
shoot "Dbtool" check-message.png \
  'xdotool mousemove --window "$(wait_for_window "Torvex软件----数据库备份/恢复工具")" 286 289 click 1'
# On a screen with twice the pixel density the window is enlarged as a whole.
SCALE=2 shoot "Torvex软件----数据库备份/恢复工具" main-window-2x.png
