"""The README's run command as a new user meets it: scripts/run.sh in a fresh copy of the
tree (no build folder), with an empty data folder and no display. It must build, start the
stand-in and serve the window over VNC; a frame taken over VNC must show the main window.

Usage: run_on_fresh_clone_test.py <source folder> <folder for the clone>
The clone holds the files git tracks or would track (committed or not), as the working tree
has them. Its build makes warnings errors, as every build of ours does, so a new warning in
the configuration run.sh builds fails this test.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import rfb
from script_session import ScriptSession, environment_without_display, free_loopback_port

SOURCE_DIR, WORK_DIR = sys.argv[1], sys.argv[2]
# The whole build of the tool and the stand-in on a small machine, then the first start.
BUILD_AND_START_LIMIT_S = 40 * 60
WINDOW_LIMIT_S = 60
STOP_LIMIT_S = 30
MAIN_WINDOW_PICTURE = os.path.join(SOURCE_DIR, "docs/images/main-window.png")
# Share of the main window's pixels that must equal the picture. The picture was taken of a
# window without the keyboard focus; served over VNC the window has it, and its focused
# button 退出 (1.5 % of the window) is drawn highlighted.
MATCHING_SHARE = 0.97


def fresh_clone(source, target):
    """Copies what a clone of the working tree would hold: tracked and new, unignored files."""
    listed = subprocess.run(["git", "-C", source, "ls-files", "-z", "--cached", "--others",
                             "--exclude-standard"], check=True, capture_output=True).stdout
    for name in listed.decode().split("\0"):
        path = os.path.join(source, name)
        if not name or not os.path.lexists(path):
            continue  # deleted in the working tree
        os.makedirs(os.path.dirname(os.path.join(target, name)), exist_ok=True)
        shutil.copy2(path, os.path.join(target, name), follow_symlinks=False)


def picture_rgb(path):
    """A PNG as (width, height, RGB bytes), decoded by ImageMagick."""
    size = subprocess.run(["identify", "-format", "%w %h", path], check=True,
                          capture_output=True, text=True).stdout.split()
    rgb = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True,
                         capture_output=True).stdout
    return rfb.Frame(int(size[0]), int(size[1]), rgb)


def save_frame(frame, path):
    subprocess.run(["convert", "-size", "%dx%d" % (frame.width, frame.height), "-depth", "8",
                    "rgb:-", path], input=frame.rgb, check=True)


def matching_share(frame, picture, left, top):
    equal = 0
    for y in range(picture.height):
        seen, wanted = frame.row(top + y, left, picture.width), picture.row(y)
        equal += sum(seen[i:i + 3] == wanted[i:i + 3] for i in range(0, len(wanted), 3))
    return equal / (picture.width * picture.height)


def find_picture(frame, picture):
    """Where the picture shows in the frame, as (left, top, share of equal pixels), or None.
    Candidates are the places where a row of the picture that crosses its caption and its
    buttons shows whole; each is then compared pixel by pixel."""
    probe = picture.height // 6
    wanted = picture.row(probe)
    best = None
    for y in range(probe, frame.height - (picture.height - probe) + 1):
        row = frame.row(y)
        at = row.find(wanted)
        while at >= 0:
            if at % 3 == 0 and (at // 3) + picture.width <= frame.width:
                left, top = at // 3, y - probe
                share = matching_share(frame, picture, left, top)
                if best is None or share > best[2]:
                    best = (left, top, share)
            at = row.find(wanted, at + 1)
    return best


class RunOnFreshClone(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="fresh-clone-", dir=WORK_DIR)
        self.clone = os.path.join(self.folder.name, "clone")
        fresh_clone(SOURCE_DIR, self.clone)
        self.vnc_port = free_loopback_port()
        self.script = ScriptSession(os.path.join(self.clone, "scripts/run.sh"),
                                    environment_without_display(
                                        DBTOOL_DATA_DIR=os.path.join(self.folder.name, "demo"),
                                        DBTOOL_STANDIN_PORT=str(free_loopback_port()),
                                        DBTOOL_VNC_PORT=str(self.vnc_port),
                                        DBTOOL_DEMO_DATA="settings",
                                        DBTOOL_WARNINGS_AS_ERRORS="ON"))

    def tearDown(self):
        self.script.close()
        self.folder.cleanup()

    def build_setting(self, name):
        with open(os.path.join(self.clone, "build/CMakeCache.txt")) as cache:
            for line in cache:
                if line.startswith(name + ":"):
                    return line.rstrip("\n").split("=", 1)[1]
        return None

    def main_window_on_screen(self):
        """Takes frames until the main window shows on one; the last frame is kept beside
        the test's output when it never does."""
        picture = picture_rgb(MAIN_WINDOW_PICTURE)
        deadline = time.monotonic() + WINDOW_LIMIT_S
        with rfb.Connection(self.vnc_port) as vnc:
            while True:
                frame = vnc.frame()
                found = find_picture(frame, picture)
                if found and found[2] >= MATCHING_SHARE:
                    return found
                if time.monotonic() > deadline:
                    kept = os.path.join(WORK_DIR, "fresh-clone-frame.png")
                    save_frame(frame, kept)
                    self.fail("no main window on the screen after %d s (best match %r); the "
                              "frame is in %s" % (WINDOW_LIMIT_S, found, kept))
                time.sleep(1)

    def test_run_command_builds_and_shows_the_main_window(self):
        self.assertFalse(os.path.exists(os.path.join(self.clone, "build")))
        self.script.read_until(rb"served over VNC on 127\.0\.0\.1:%d" % self.vnc_port,
                               BUILD_AND_START_LIMIT_S)
        self.assertEqual(self.build_setting("CMAKE_BUILD_TYPE"), "RelWithDebInfo")
        self.assertEqual(self.build_setting("WARNINGS_AS_ERRORS"), "ON")

        left, top, share = self.main_window_on_screen()
        print("main window at %d,%d, %.2f %% of its pixels as pictured" % (left, top, 100 * share))

        self.script.terminate(STOP_LIMIT_S)
        self.assertEqual(self.script.processes(), [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
