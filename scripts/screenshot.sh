#!/usr/bin/env bash
# Takes the screenshots shown in the README: runs the real tool under a virtual X server
# (no window manager, so each picture is a window's client area) and captures windows by
# their caption into docs/images/.
#   scripts/screenshot.sh [build-dir]     (default: build)
# To add a picture, add a shoot line below; a step after the window has appeared can be
# given as a command, e.g. an xdotool click that opens a dialog. SHOTS="a.png b.png" takes
# only those pictures.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ -z "${SCREENSHOT_UNDER_XVFB:-}" ]; then
  scripts/install-deps.sh
  [ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja
  cmake --build "$build" --target dbtool sqlserver-standin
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
  if [ -n "${SHOTS:-}" ] && [[ " $SHOTS " != *" $picture "* ]]; then
    return 0
  fi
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

# Step 1 in the connection dialog of the main window: the server at 127.0.0.1,<port> with the
# login sa and its password; the success message answered.
log_in_as_sa() {
  local port=$1 password=$2 main dialog
  main=$(wait_for_window "Torvex软件----数据库备份/恢复工具")
  xdotool mousemove --window "$main" 189 73 click 1
  dialog=$(wait_for_window "数据库连接参数设置")
  xdotool windowfocus --sync "$dialog"
  xdotool mousemove --window "$dialog" 240 26 click 1 key ctrl+a type "127.0.0.1,$port"
  xdotool mousemove --window "$dialog" 42 120 click 1
  xdotool mousemove --window "$dialog" 220 148 click 1 key ctrl+a type sa
  xdotool mousemove --window "$dialog" 220 174 click 1 key ctrl+a type "$password"
  xdotool key Return
  xdotool windowfocus --sync "$(wait_for_window "提示")" key Return
  sleep 0.5
}

# Starts the stand-in on a data folder with more arguments, in the background, and prints
# "<pid> <port>" once it is ready.
start_standin() {
  local log=$1; shift
  "$@" --port 0 >"$log" 2>&1 &
  local pid=$!
  for _ in $(seq 100); do grep -q "ready on" "$log" && break; sleep 0.1; done
  echo "$pid $(sed -n 's/.*ready on [0-9.]*:\([0-9]*\).*/\1/p' "$log")"
}

# The progress window of a long verification, with the server's percentage: a stand-in that
# spreads the work of each long statement over 40 s verifies a backup of its master.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
password=Shot-Passw0rd-1
export MSSQL_SA_PASSWORD=$password
read -r standin port < <(start_standin "$work/log" "$build/sqlserver-standin" --data-dir "$work/data")
printf "backup database master to disk=N'%s'\ngo\n" "$work/data/tvx_cy_20261712_0230.db" |
  tsql -H 127.0.0.1 -p "$port" -U sa -P "$password" >/dev/null
kill "$standin"; wait "$standin" 2>/dev/null || true
read -r standin port < <(start_standin "$work/log" "$build/sqlserver-standin" --data-dir "$work/data" \
  --test-maintenance-pace-ms 40000)
# The verification is Button6, at 286, 324; its dialog takes the file's name typed.
verify_slowly() {
  log_in_as_sa "$port" "$password"
  xdotool mousemove --window "$(wait_for_window "Torvex软件----数据库备份/恢复工具")" 286 324 click 1
  xdotool windowfocus --sync "$(wait_for_window "另存为")" type "$work/data/tvx_cy_20261712_0230.db"
  xdotool key Return
  wait_for_window "Dbtool" >/dev/null
  sleep 6 # a few readings of the server's figures
}
shoot "Dbtool" progress-window.png verify_slowly
kill "$standin"; wait "$standin" 2>/dev/null || true

# The file dialog against a server on another machine: a stand-in with a host name of its
# own and, on /var/opt, a folder only it sees, laid out as SQL Server for Linux lays out its
# own (UTS and mount namespaces, so this picture needs root), with a few backups in its
# default backup folder.
if [ "$(id -u)" -eq 0 ] && [ -d /var/opt ]; then
  log=$(mktemp)
  MSSQL_SA_PASSWORD=$password unshare --uts --mount --propagation private /bin/sh -c \
    'hostname shop-server && mount -t tmpfs shop-server /var/opt &&
     mkdir -p /var/opt/mssql/data/backup/2024 && exec "$@"' sh \
    "$build/sqlserver-standin" --port 0 --data-dir /var/opt/mssql/data >"$log" 2>&1 &
  standin=$!
  trap 'kill "$standin" 2>/dev/null; rm -f "$log"; rm -rf "$work"' EXIT
  for _ in $(seq 100); do grep -q "ready on" "$log" && break; sleep 0.1; done
  port=$(sed -n 's/.*ready on [0-9.]*:\([0-9]*\).*/\1/p' "$log")
  for name in tvx_pro_20250301_1830 tvx_pro_20250302_1830 tvx_std_20250302_1845; do
    printf 'backup database master to disk=N%s\ngo\n' "'/var/opt/mssql/data/backup/$name.db'"
  done | tsql -H 127.0.0.1 -p "$port" -U sa -P "$password" >/dev/null
  # Step 1, then the backup verification (Button6, at 286, 324), whose dialog lists the
  # server's backup folder.
  open_server_files() {
    log_in_as_sa "$port" "$password"
    xdotool mousemove --window "$(wait_for_window "Torvex软件----数据库备份/恢复工具")" 286 324 click 1
  }
  shoot "另存为" server-files-dialog.png open_server_files
else
  echo "server-files-dialog.png needs root (a stand-in in namespaces of its own): kept" >&2
fi
