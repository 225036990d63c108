"""scripts/run.sh on a machine without a display: it serves the real window over VNC on
loopback, a VNC client gets through the handshake to the framebuffer, and stopping the script
stops the stand-in and the tool it started.

Usage: run_without_display_test.py <source folder> <build folder>
The binaries are taken as built in the build folder; the demo folder is a temporary one.
"""
import os
import socket
import sys
import tempfile
import unittest

import rfb
from script_session import ScriptSession, environment_without_display, free_loopback_port

SOURCE_DIR, BUILD_DIR = sys.argv[1], sys.argv[2]
STARTUP_LIMIT_S = 90
STOP_LIMIT_S = 30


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


class RunWithoutDisplay(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="run-without-display-")
        self.standin_port, self.vnc_port = free_loopback_port(), free_loopback_port()
        self.script = ScriptSession(os.path.join(SOURCE_DIR, "scripts/run.sh"),
                                    environment_without_display(
                                        DBTOOL_BUILD_DIR=BUILD_DIR,
                                        DBTOOL_DATA_DIR=os.path.join(self.folder.name, "demo"),
                                        DBTOOL_STANDIN_PORT=str(self.standin_port),
                                        DBTOOL_VNC_PORT=str(self.vnc_port),
                                        DBTOOL_DEMO_DATA="settings"))

    def tearDown(self):
        self.script.close()
        self.folder.cleanup()

    def test_window_is_served_over_vnc_on_loopback_until_the_script_stops(self):
        standin = int(self.script.read_until(rb"Stand-in started on 127\.0\.0\.1:%d \(pid (\d+)\)"
                                             % self.standin_port, STARTUP_LIMIT_S).group(1))
        address = self.script.read_until(rb"served over VNC on (127\.0\.0\.1):(\d+)",
                                         STARTUP_LIMIT_S)
        self.assertEqual(int(address.group(2)), self.vnc_port)
        self.assertIn(b"ssh -N -L %d:127.0.0.1:%d" % (self.vnc_port, self.vnc_port),
                      self.script.output)

        listening = listening_addresses(self.vnc_port)
        self.assertTrue(listening)
        self.assertTrue(set(listening) <= LOOPBACK_IN_PROC_NET, listening)

        with rfb.Connection(self.vnc_port) as vnc:
            screen = vnc.server_init
        self.assertTrue(640 <= screen.width <= 8192 and 480 <= screen.height <= 8192,
                        (screen.width, screen.height))
        self.assertIn(screen.bits_per_pixel, (8, 16, 32))
        started = self.script.processes()
        self.assertIn(standin, started)
        self.assertGreaterEqual(len(started), 3)  # the script, the stand-in, the tool

        self.script.terminate(STOP_LIMIT_S)
        self.assertEqual(self.script.processes(), [])
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", self.standin_port), timeout=5).close()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
