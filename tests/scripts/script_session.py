"""scripts/run.sh started as a user starts it, in a session of its own: its output read as it
comes, the processes it started found, and all of it stopped at the end."""
import os
import re
import select
import signal
import socket
import subprocess
import time


def free_loopback_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def environment_without_display(**settings):
    """This process's environment without a display or an sa password, plus the settings."""
    environment = {key: value for key, value in os.environ.items()
                   if key not in ("DISPLAY", "WAYLAND_DISPLAY", "MSSQL_SA_PASSWORD",
                                  "DBTOOL_BUILD_DIR")}
    environment.update(settings)
    return environment


def processes_of_session(session_id):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        # After the name: state, ppid, pgrp, session.
        if int(fields[3]) == session_id and fields[0] != "Z":
            found.append(int(entry))
    return found


class ScriptSession:
    def __init__(self, script, environment):
        # A session of its own: whatever the script starts stays in it, to be found and,
        # should the test fail, stopped with it.
        self.process = subprocess.Popen([script], env=environment, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, start_new_session=True)
        self.output = b""

    @property
    def pid(self):
        return self.process.pid

    def processes(self):
        return processes_of_session(self.process.pid)

    def tail(self, lines=200):
        return "\n".join(self.output.decode(errors="replace").splitlines()[-lines:])

    def read_until(self, pattern, limit_s):
        """Reads the script's output until the pattern shows; AssertionError past the limit
        or when the script ends first."""
        deadline = time.monotonic() + limit_s
        while not re.search(pattern, self.output):
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not select.select([self.process.stdout], [], [], remaining)[0]:
                raise AssertionError("no %r within %d s; the script wrote, at its end:\n%s"
                                     % (pattern, limit_s, self.tail()))
            chunk = os.read(self.process.stdout.fileno(), 65536)
            if not chunk:
                raise AssertionError("the script ended (status %s) before %r; it wrote, at its "
                                     "end:\n%s" % (self.process.wait(), pattern, self.tail()))
            self.output += chunk
        return re.search(pattern, self.output)

    def terminate(self, limit_s):
        os.kill(self.process.pid, signal.SIGTERM)
        self.process.wait(timeout=limit_s)

    def close(self):
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass  # nothing of the script's is left
        self.process.wait()
        self.process.stdout.close()
