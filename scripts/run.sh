#!/usr/bin/env bash
# Builds the tool and runs it against the local SQL Server stand-in (127.0.0.1:1433), which
# this script starts on a data folder of its own and stops when the tool exits.
# MSSQL_SA_PASSWORD, when set, is the sa password of a new data folder; otherwise a random one
# is made once and kept, readable only by you, in the file named below.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target dbtool sqlserver-standin

state_dir=${XDG_DATA_HOME:-$HOME/.local/share}/torvex-dbtool
data_dir=$state_dir/standin
password_file=$state_dir/sa-password
mkdir -p "$data_dir"
chmod 700 "$state_dir"
if [ ! -s "$password_file" ]; then
    (umask 077; printf '%s' "${MSSQL_SA_PASSWORD:-Sa-$(head -c 18 /dev/urandom | base64 | tr '+/' 'xy')}" >"$password_file")
fi

standin_pid=
if (exec 3<>/dev/tcp/127.0.0.1/1433) 2>/dev/null; then
    echo "Something already listens on 127.0.0.1:1433; the tool will use it."
else
    standin_log=$state_dir/standin.log
    MSSQL_SA_PASSWORD=$(cat "$password_file") build/sqlserver-standin \
        --address 127.0.0.1 --port 1433 --data-dir "$data_dir" >"$standin_log" 2>&1 &
    standin_pid=$!
    trap 'kill "$standin_pid" 2>/dev/null; wait 2>/dev/null' EXIT
    # A new data folder takes a moment (master, the password hash): wait for the ready line.
    for _ in $(seq 300); do
        grep -q 'ready on' "$standin_log" && break
        if ! kill -0 "$standin_pid" 2>/dev/null; then
            cat "$standin_log" >&2
            exit 1
        fi
        sleep 0.1
    done
    grep -q 'ready on' "$standin_log" || { echo "The stand-in did not start; see $standin_log" >&2; exit 1; }
    scripts/load-demo-data.sh "$password_file"
fi
echo "Log in with SQL Server authentication as sa; the password is in $password_file"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    build/DbTool
else
    echo "No display: running the tool on a virtual X server (xvfb-run)."
    xvfb-run -a build/DbTool
fi
