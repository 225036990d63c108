#!/usr/bin/env bash
# Builds the tool and runs it against the local SQL Server stand-in on 127.0.0.1, which this
# script starts on a data folder of its own, loads with the demo databases the first time, and
# stops when the tool exits or the script is stopped. Without a display the window is served
# over VNC on 127.0.0.1 only.
#
# Settings, all optional, from the environment:
#   MSSQL_SA_PASSWORD    sa password of a new data folder; otherwise a random one is made once
#                        and kept, readable only by you, in the folder's sa-password file
#   DBTOOL_BUILD_DIR     run the binaries already built in this folder: nothing is installed,
#                        configured or built (default: install what is missing, build build/)
#   DBTOOL_DATA_DIR      the demo folder (default ${XDG_DATA_HOME:-~/.local/share}/torvex-dbtool)
#   DBTOOL_STANDIN_PORT  the stand-in's port (default 1433, where the tool looks by default)
#   DBTOOL_STANDIN_OPTIONS  more options for the stand-in, to play a server like yours, e.g.
#                        "--platform windows --version 2008R2 --edition express
#                        --collation Chinese_PRC_CI_AS" (see sqlserver-standin --help)
#   DBTOOL_VNC_PORT      without a display, the VNC port (default: the first free from 5900)
#   DBTOOL_DEMO_DATA     full (default) or settings: see scripts/load-demo-data.sh
#   DBTOOL_WARNINGS_AS_ERRORS  ON makes the build stop at a compiler warning, as the tests'
#                        builds do (default OFF: a new compiler's warning never stops a build)
set -euo pipefail

state_dir=${DBTOOL_DATA_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/torvex-dbtool}
mkdir -p "$state_dir"
state_dir=$(realpath "$state_dir")
build=$(realpath -m "${DBTOOL_BUILD_DIR:-$(dirname "$0")/../build}")
port=${DBTOOL_STANDIN_PORT:-1433}
cd "$(dirname "$0")/.."

if [ -z "${DBTOOL_BUILD_DIR:-}" ]; then
    scripts/install-deps.sh
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DWARNINGS_AS_ERRORS="${DBTOOL_WARNINGS_AS_ERRORS:-OFF}" >/dev/null
    cmake --build "$build" --target dbtool sqlserver-standin vnc_loopback_only
fi

data_dir=$state_dir/standin
password_file=$state_dir/sa-password
mkdir -p "$data_dir"
chmod 700 "$state_dir"
if [ ! -s "$password_file" ]; then
    (umask 077; printf '%s' "${MSSQL_SA_PASSWORD:-Sa-$(head -c 18 /dev/urandom | base64 | tr '+/' 'xy')}" >"$password_file")
fi

standin_pid=
tool_pid=
stop_started_processes() {
    local pid
    for pid in $tool_pid $standin_pid; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
}
trap stop_started_processes EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The process listening on a TCP port of this machine, as its process id, or nothing when it
# belongs to another user and cannot be seen.
listener_pid() {
    ss -Hltnp "sport = :$1" 2>/dev/null | sed -n 's/.*pid=\([0-9]*\),.*/\1/p' | head -n 1
}

# Says what already listens on the stand-in's port: a stand-in (of an earlier run on this data
# folder or on another one) or some other server.
describe_listener() {
    local pid program folder
    pid=$(listener_pid "$port")
    if [ -z "$pid" ]; then
        echo "127.0.0.1:$port is taken by a process of another user (another SQL Server?)."
        return
    fi
    program=$(readlink "/proc/$pid/exe" 2>/dev/null || echo unknown)
    if [ "$(basename "$program")" != sqlserver-standin ]; then
        echo "127.0.0.1:$port is taken by another server: $program (pid $pid)."
        return
    fi
    folder=$(tr '\0' '\n' <"/proc/$pid/cmdline" | sed -n '/^--data-dir$/{n;p;q}; s/^--data-dir=//p')
    if [ "$(realpath -m "$folder")" = "$data_dir" ]; then
        echo "127.0.0.1:$port is taken by the stand-in of an earlier run on this data folder (pid $pid)."
    else
        echo "127.0.0.1:$port is taken by a stand-in on another data folder, $folder (pid $pid);" \
            "the password in $password_file may not be its sa password."
    fi
}

start_standin() {
    local log=$state_dir/standin.log
    : >"$log"
    local -a more_options
    read -r -a more_options <<<"${DBTOOL_STANDIN_OPTIONS:-}"
    MSSQL_SA_PASSWORD=$(cat "$password_file") "$build/sqlserver-standin" \
        --address 127.0.0.1 --port "$port" --data-dir "$data_dir" "${more_options[@]}" \
        >"$log" 2>&1 &
    standin_pid=$!
    # A new data folder takes a moment (master, the password hash): wait for the ready line.
    for _ in $(seq 300); do
        grep -q 'ready on' "$log" && break
        if ! kill -0 "$standin_pid" 2>/dev/null; then
            cat "$log" >&2
            exit 1
        fi
        sleep 0.1
    done
    grep -q 'ready on' "$log" || { echo "The stand-in did not start; see $log" >&2; exit 1; }
    echo "Stand-in started on 127.0.0.1:$port (pid $standin_pid), data in $data_dir"
    scripts/load-demo-data.sh "$password_file" "$port"
}

port_is_free() {
    ! ss -Hltn "sport = :$1" | grep -q .
}

first_free_vnc_port() {
    local candidate
    for candidate in $(seq 5900 5999); do
        if port_is_free "$candidate"; then
            echo "$candidate"
            return
        fi
    done
    echo "No free port among 5900-5999 for VNC; set DBTOOL_VNC_PORT." >&2
    exit 1
}

# Starts the tool with its window served over VNC on vnc_port, and waits until it listens.
start_tool_over_vnc() {
    # An instrumented (sanitizer) build would refuse a library preloaded ahead of its runtime.
    LD_PRELOAD="$build/libvnc-loopback-only.so${LD_PRELOAD:+:$LD_PRELOAD}" \
        ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
        QT_QPA_PLATFORM="vnc:size=1024x768:port=$vnc_port" "$build/DbTool" &
    tool_pid=$!
    for _ in $(seq 300); do
        [ "$(listener_pid "$vnc_port")" = "$tool_pid" ] && break
        kill -0 "$tool_pid" 2>/dev/null || { echo "The tool did not start." >&2; exit 1; }
        sleep 0.1
    done
    [ "$(listener_pid "$vnc_port")" = "$tool_pid" ] ||
        { echo "The tool's VNC server did not come up on port $vnc_port." >&2; exit 1; }
    cat <<EOF
No display: the window is served over VNC on 127.0.0.1:$vnc_port (this machine only; no VNC password).
  On this machine:  a VNC viewer to 127.0.0.1:$vnc_port, e.g. vncviewer 127.0.0.1::$vnc_port
  From another one: ssh -N -L $vnc_port:127.0.0.1:$vnc_port $(id -un)@$(uname -n)
                    then a VNC viewer there to localhost:$vnc_port
The tool runs until its window is closed (button 退出) or this script is stopped (Ctrl+C).
EOF
}

has_display() {
    [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]
}

if ! has_display; then
    vnc_port=${DBTOOL_VNC_PORT:-$(first_free_vnc_port)}
    port_is_free "$vnc_port" || { echo "Port $vnc_port for VNC is taken." >&2; exit 1; }
fi
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    describe_listener
    echo "The tool will use it."
else
    start_standin
fi
echo "Log in with SQL Server authentication as sa; the password is in $password_file"

if has_display; then
    "$build/DbTool" &
    tool_pid=$!
else
    start_tool_over_vnc
fi
# Waiting in the background lets the traps above run at once on Ctrl+C or a kill.
wait "$tool_pid"
