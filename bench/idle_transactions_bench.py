#!/usr/bin/python3
"""Writers on the stand-in while other sessions hold idle transactions.

Usage: idle_transactions_bench.py PATH_TO_SQLSERVER_STANDIN [IDLE_SESSIONS] [WRITERS] [SECONDS]

Starts the server on a free loopback port with a fresh folder. The idle sessions log in as
python3-tds does by default (autocommit off, so a transaction begins at login), read the
table once and then do nothing. Meanwhile each writer runs short transactions (BEGIN TRAN,
INSERT, COMMIT) for the given time. Prints the writers' transactions per second, their
latency percentiles and how many ended in a lock time-out (1222) or a deadlock (1205).
"""
import os
import secrets
import shutil
import subprocess
import sys
import tempfile
import threading
import time

import pytds


def start_server(binary, folder, password):
    env = dict(os.environ, MSSQL_SA_PASSWORD=password)
    server = subprocess.Popen([binary, "--port", "0", "--data-dir", folder],
                              stdout=subprocess.PIPE, env=env, text=True)
    line = server.stdout.readline()
    if "ready on" not in line:
        raise RuntimeError("server did not start: " + line)
    return server, int(line.strip().rsplit(":", 1)[1])


def writer(connect, seconds, latencies, errors, lock):
    with connect(autocommit=True) as conn:
        cur = conn.cursor()
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            started = time.monotonic()
            try:
                cur.execute("BEGIN TRAN; INSERT INTO t VALUES (1); COMMIT")
                with lock:
                    latencies.append(time.monotonic() - started)
            except pytds.Error as error:
                with lock:
                    number = getattr(error, "msg_no", None) or getattr(error, "number", 0)
                    errors[number] = errors.get(number, 0) + 1
                cur.execute("IF @@TRANCOUNT > 0 ROLLBACK")


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))] if ordered else 0.0


def main():
    binary = sys.argv[1]
    given = [int(value) for value in sys.argv[2:5]]
    idle_sessions, writers, seconds = given + [8, 4, 20][len(given):]
    folder = tempfile.mkdtemp(prefix="standin-idle-bench-")
    password = "Bn-" + secrets.token_hex(8)
    server, port = start_server(binary, folder, password)

    def connect(autocommit):
        return pytds.connect(dsn="127.0.0.1", port=port, user="sa", password=password,
                             database="bench", autocommit=autocommit, timeout=120,
                             login_timeout=200)
    try:
        with pytds.connect(dsn="127.0.0.1", port=port, user="sa", password=password,
                           autocommit=True, login_timeout=200) as admin:
            admin.cursor().execute("CREATE DATABASE bench; USE bench; CREATE TABLE t (id int)")
        idle = [connect(autocommit=False) for _ in range(idle_sessions)]
        for conn in idle:
            conn.cursor().execute("SELECT COUNT(*) FROM t")
        latencies, errors, lock = [], {}, threading.Lock()
        threads = [threading.Thread(target=writer,
                                    args=(connect, seconds, latencies, errors, lock))
                   for _ in range(writers)]
        started = time.monotonic()
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        elapsed = time.monotonic() - started
        for conn in idle:
            conn.close()
        print(f"idle sessions with an open transaction: {idle_sessions}")
        print(f"writers: {writers}, for {elapsed:.1f} s")
        print(f"committed transactions: {len(latencies)} ({len(latencies) / elapsed:.1f}/s)")
        print("latency ms: median {:.1f}, 95th {:.1f}, max {:.1f}".format(
            1000 * percentile(latencies, 0.5), 1000 * percentile(latencies, 0.95),
            1000 * max(latencies, default=0.0)))
        print(f"lock time-outs (1222): {errors.get(1222, 0)}")
        print(f"deadlock victims (1205): {errors.get(1205, 0)}")
        print(f"other errors: {sum(n for k, n in errors.items() if k not in (1222, 1205))}")
    finally:
        server.terminate()
        server.wait(timeout=10)
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
