"""cmake --install into a temporary prefix: the programs, the nightly units, the desktop entry,
its icon and the font alias land where a Linux desktop and systemd find them, and the entry
starts the installed tool.

Usage: installed_tree_test.py <cmake program> <build folder> <source folder>
"""
import filecmp
import glob
import os
import shlex
import struct
import subprocess
import sys
import tempfile
import unittest

CMAKE, BUILD_DIR, SOURCE_DIR = sys.argv[1], sys.argv[2], sys.argv[3]
MAIN_WINDOW_TITLE = "Torvex软件----数据库备份/恢复工具"
DESKTOP_ENTRY = "share/applications/torvex-dbtool.desktop"
FONT_ALIAS = "65-dbtool-simsun.conf"


def desktop_entry_keys(path):
    keys, group = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line.startswith("["):
                group = line
            elif "=" in line and group == "[Desktop Entry]":
                key, value = line.split("=", 1)
                keys[key] = value
    return keys


def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    if header[:8] != b"\x89PNG\r\n\x1a\n":
        raise AssertionError("%s is not a PNG file" % path)
    return struct.unpack(">II", header[16:24])


class InstalledTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="installed-tree-")
        cls.prefix = os.path.join(cls.folder.name, "prefix")
        subprocess.run([CMAKE, "--install", BUILD_DIR, "--prefix", cls.prefix], check=True,
                       stdout=subprocess.DEVNULL)
        cls.entry = desktop_entry_keys(os.path.join(cls.prefix, DESKTOP_ENTRY))

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_programs_are_the_built_ones(self):
        for program in ("DbTool", "dbtool-backup", "sqlserver-standin"):
            installed = os.path.join(self.prefix, "bin", program)
            self.assertTrue(os.access(installed, os.X_OK), installed)
            self.assertTrue(filecmp.cmp(installed, os.path.join(BUILD_DIR, program),
                                        shallow=False), installed)

    def test_nightly_service_runs_the_installed_program_with_the_prefix_settings(self):
        with open(os.path.join(self.prefix, "lib/systemd/system/dbtool-backup.service")) as f:
            service = f.read()
        settings = os.path.join(self.prefix, "etc/torvex-dbtool")
        self.assertIn("ExecStart=%s --config %s backup\n" % (
            os.path.join(self.prefix, "bin/dbtool-backup"), os.path.join(settings, "backup.conf")),
            service)
        self.assertTrue(os.path.isfile(os.path.join(settings, "backup.conf.example")))
        self.assertTrue(os.path.isfile(os.path.join(self.prefix, "lib/systemd/system/dbtool-backup.timer")))

    def test_desktop_entry_is_valid_and_runs_the_installed_tool(self):
        result = subprocess.run(["desktop-file-validate", os.path.join(self.prefix, DESKTOP_ENTRY)],
                                capture_output=True, text=True)
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))
        self.assertEqual(self.entry["Type"], "Application")
        self.assertEqual(shlex.split(self.entry["Exec"]),
                         [os.path.join(self.prefix, "bin", "DbTool")])

    def test_icon_is_in_the_hicolor_theme_at_its_sizes(self):
        icons = glob.glob(os.path.join(self.prefix, "share/icons/hicolor/*/apps",
                                       self.entry["Icon"] + ".png"))
        folders = {os.path.basename(os.path.dirname(os.path.dirname(i))) for i in icons}
        # The theme's basic size, which every desktop looks in.
        self.assertIn("48x48", folders)
        for icon in icons:
            folder = os.path.basename(os.path.dirname(os.path.dirname(icon)))
            self.assertEqual("%dx%d" % png_size(icon), folder)

    def test_font_alias_is_available_and_enabled(self):
        available = os.path.join(self.prefix, "share/fontconfig/conf.avail", FONT_ALIAS)
        enabled = os.path.join(self.prefix, "etc/fonts/conf.d", FONT_ALIAS)
        self.assertTrue(filecmp.cmp(available, os.path.join(SOURCE_DIR, "app/fonts", FONT_ALIAS),
                                    shallow=False))
        # A relative link, so that the tree still holds together when packaged (DESTDIR).
        self.assertFalse(os.path.isabs(os.readlink(enabled)))
        self.assertEqual(os.path.realpath(enabled), os.path.realpath(available))

    def test_song_face_is_where_the_installed_program_looks(self):
        # The program looks in ../share/torvex-dbtool/fonts from its own folder.
        face = os.path.join(self.prefix, "bin", "..", "share/torvex-dbtool/fonts/dbtool-song.ttf")
        with open(face, "rb") as font:
            self.assertIn(font.read(4), (b"\x00\x01\x00\x00", b"true"))

    def test_main_window_opens_from_the_entry(self):
        with open(os.path.join(self.folder.name, "display"), "w+") as display_file:
            xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(display_file.fileno()), "-screen",
                                     "0", "1024x768x24", "-nolisten", "tcp"],
                                    pass_fds=[display_file.fileno()], stderr=subprocess.DEVNULL)
            try:
                display = ":" + self.read_display(display_file)
                environment = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb")
                tool = subprocess.Popen(shlex.split(self.entry["Exec"]), env=environment,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                try:
                    found = subprocess.run(
                        ["timeout", "60", "xdotool", "search", "--sync", "--onlyvisible",
                         "--name", "^%s$" % MAIN_WINDOW_TITLE],
                        env=environment, capture_output=True, text=True)
                    self.assertEqual(found.returncode, 0, "no main window: " + found.stderr)
                finally:
                    tool.kill()
                    tool.wait()
            finally:
                xvfb.kill()
                xvfb.wait()

    def read_display(self, display_file):
        for _ in range(300):
            display_file.seek(0)
            number = display_file.read().strip()
            if number:
                return number
            subprocess.run(["sleep", "0.1"])
        self.fail("Xvfb gave no display number")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
