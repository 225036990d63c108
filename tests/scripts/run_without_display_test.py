"""scripts/run.sh on a machine without a display: it serves the real window over VNC on
loopback, a VNC client gets through the handshake to the framebuffer, and stopping the script
stops the stand-in and the tool it started.

Usage: run_without_display_test.py <source folder> <build folder>
The binaries are taken as built in the build folder; the demo folder is a temporary one.
"""
import os
import re
import select
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE_DIR, BUILD_DIR = sys.argv[1], sys.argv[2]
STARTUP_LIMIT_S = 90
STOP_LIMIT_S = 30


def free_loopback_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def receive_exactly(sock, size):
    data = b""
    while len(data) < size:
        chunk = sock.recv(size - len(data))
        if not chunk:
            raise ConnectionError("the VNC server closed the connection after %r" % data)
        data += chunk
    return data


def rfb_server_init(port):
    """Goes through the RFB handshake with security type None and returns the ServerInit
    message as (width, height, bits per pixel, desktop name)."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as sock:
        version = receive_exactly(sock, 12)
        match = re.fullmatch(rb"RFB (\d{3})\.(\d{3})\n", version)
        if not match:
            raise AssertionError("not an RFB ProtocolVersion: %r" % version)
        minor = min(int(match.group(2)), 8)
        sock.sendall(b"RFB 003.%03d\n" % minor)
        if minor < 7:
            # Version 3.3: the server names the one security type.
            (security,) = struct.unpack(">I", receive_exactly(sock, 4))
            if security != 1:
                raise AssertionError("security type %d instead of None" % security)
        else:
            (count,) = struct.unpack(">B", receive_exactly(sock, 1))
            types = receive_exactly(sock, count)
            if 1 not in types:
                raise AssertionError("security None not offered: %r" % types)
            sock.sendall(b"\x01")
            if minor >= 8:
                (result,) = struct.unpack(">I", receive_exactly(sock, 4))
                if result != 0:
                    raise AssertionError("security handshake failed: %d" % result)
        sock.sendall(b"\x01")  # ClientInit: share the desktop
        width, height, bits_per_pixel = struct.unpack(">HHB", receive_exactly(sock, 5))
        receive_exactly(sock, 15)  # the rest of the pixel format
        (name_length,) = struct.unpack(">I", receive_exactly(sock, 4))
        name = receive_exactly(sock, name_length)
        return width, height, bits_per_pixel, name


def listening_addresses(port):
    """Local addresses of the sockets listening on the port, from /proc/net."""
    addresses = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as f:
            next(f)
            for line in f:
                local, state = line.split()[1], line.split()[3]
                address, local_port = local.split(":")
                if state == "0A" and int(local_port, 16) == port:
                    addresses.append(address)
    return addresses


# 127.0.0.1 as /proc/net writes it: IPv4, and IPv4-mapped IPv6, each word in host order.
LOOPBACK_IN_PROC_NET = {"0100007F", "0000000000000000FFFF00000100007F"}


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


class RunWithoutDisplay(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="run-without-display-")
        self.standin_port, self.vnc_port = free_loopback_port(), free_loopback_port()
        environment = {key: value for key, value in os.environ.items()
                       if key not in ("DISPLAY", "WAYLAND_DISPLAY", "MSSQL_SA_PASSWORD")}
        environment.update(DBTOOL_BUILD_DIR=BUILD_DIR,
                           DBTOOL_DATA_DIR=os.path.join(self.folder.name, "demo"),
                           DBTOOL_STANDIN_PORT=str(self.standin_port),
                           DBTOOL_VNC_PORT=str(self.vnc_port), DBTOOL_DEMO_DATA="settings")
        # A session of its own: whatever the script starts stays in it, to be found and,
        # should the test fail, stopped with it.
        self.script = subprocess.Popen([os.path.join(SOURCE_DIR, "scripts/run.sh")],
                                       env=environment, stdout=subprocess.PIPE,
                                       stderr=subprocess.STDOUT, start_new_session=True)
        self.output = b""

    def tearDown(self):
        try:
            os.killpg(self.script.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass  # nothing of the script's is left
        self.script.wait()
        self.script.stdout.close()
        self.folder.cleanup()

    def read_until(self, pattern, limit_s):
        deadline = time.monotonic() + limit_s
        while not re.search(pattern, self.output):
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not select.select([self.script.stdout], [], [], remaining)[0]:
                self.fail("no %r within %d s; the script wrote:\n%s"
                          % (pattern, limit_s, self.output.decode(errors="replace")))
            chunk = os.read(self.script.stdout.fileno(), 4096)
            if not chunk:
                self.fail("the script ended (status %s) before %r; it wrote:\n%s"
                          % (self.script.wait(), pattern, self.output.decode(errors="replace")))
            self.output += chunk
        return re.search(pattern, self.output)

    def test_window_is_served_over_vnc_on_loopback_until_the_script_stops(self):
        standin = int(self.read_until(rb"Stand-in started on 127\.0\.0\.1:%d \(pid (\d+)\)"
                                      % self.standin_port, STARTUP_LIMIT_S).group(1))
        address = self.read_until(rb"served over VNC on (127\.0\.0\.1):(\d+)", STARTUP_LIMIT_S)
        self.assertEqual(int(address.group(2)), self.vnc_port)
        self.assertIn(b"ssh -N -L %d:127.0.0.1:%d" % (self.vnc_port, self.vnc_port), self.output)

        listening = listening_addresses(self.vnc_port)
        self.assertTrue(listening)
        self.assertTrue(set(listening) <= LOOPBACK_IN_PROC_NET, listening)

        width, height, bits_per_pixel, _ = rfb_server_init(self.vnc_port)
        self.assertTrue(640 <= width <= 8192 and 480 <= height <= 8192, (width, height))
        self.assertIn(bits_per_pixel, (8, 16, 32))
        started = processes_of_session(self.script.pid)
        self.assertIn(standin, started)
        self.assertGreaterEqual(len(started), 3)  # the script, the stand-in, the tool

        os.kill(self.script.pid, signal.SIGTERM)
        self.script.wait(timeout=STOP_LIMIT_S)
        self.assertEqual(processes_of_session(self.script.pid), [])
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", self.standin_port), timeout=5).close()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
