"""The Debian package of this build folder: cpack, then the files where the README says,
the units as systemd reads them, and lintian without an error.

Usage: package_test.py <cpack program> <build folder>
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

CPACK, BUILD_DIR = sys.argv[1], sys.argv[2]
UNITS = ("dbtool-backup.service", "dbtool-backup.timer")


def run(*command, **options):
    return subprocess.run(command, check=True, capture_output=True, text=True, **options)


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="package-")
        run(CPACK, "-G", "DEB", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"),
            "-B", cls.folder.name)
        cls.deb, = glob.glob(os.path.join(cls.folder.name, "torvex-dbtool_*_amd64.deb"))
        cls.root = os.path.join(cls.folder.name, "root")
        run("dpkg-deb", "-x", cls.deb, cls.root)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def path(self, inside):
        return os.path.join(self.root, inside.lstrip("/"))

    def test_files_are_where_the_readme_says(self):
        for program in ("/usr/bin/DbTool", "/usr/bin/dbtool-backup", "/usr/bin/sqlserver-standin"):
            self.assertTrue(os.access(self.path(program), os.X_OK), program)
        for inside in ("/usr/share/applications/torvex-dbtool.desktop",
                       "/usr/share/torvex-dbtool/fonts/dbtool-song.ttf",
                       "/etc/torvex-dbtool/backup.conf.example",
                       "/lib/systemd/system/dbtool-backup.service",
                       "/lib/systemd/system/dbtool-backup.timer",
                       "/usr/share/doc/torvex-dbtool/copyright"):
            self.assertTrue(os.path.isfile(self.path(inside)), inside)
        # The timer is off until the user enables it.
        self.assertFalse(os.path.exists(self.path("/etc/systemd/system/timers.target.wants")))
        with open(self.path("/lib/systemd/system/dbtool-backup.service")) as service:
            self.assertIn("ExecStart=/usr/bin/dbtool-backup --config "
                          "/etc/torvex-dbtool/backup.conf backup\n", service.read())
        with open(self.path("/usr/share/applications/torvex-dbtool.desktop")) as entry:
            self.assertIn("Exec=\"/usr/bin/DbTool\"\n", entry.read())

    def test_control_declares_dependencies_and_the_settings_as_conffile(self):
        control = run("dpkg-deb", "-f", self.deb, "Depends").stdout
        for dependency in ("tdsodbc", "unixodbc", "libqt6widgets6", "libodbc2", "libsqlite3-0"):
            self.assertIn(dependency, control)
        listing = subprocess.run(["dpkg-deb", "-I", self.deb, "conffiles"], check=True,
                                 capture_output=True, text=True).stdout
        self.assertEqual(listing.split(), ["/etc/torvex-dbtool/backup.conf.example"])

    def test_systemd_accepts_the_units(self):
        # systemd looks for the targets the units name beside them.
        units = self.path("/lib/systemd/system")
        for target in glob.glob("/lib/systemd/system/*.target"):
            if not os.path.exists(os.path.join(units, os.path.basename(target))):
                shutil.copy(target, units)
        verify = subprocess.run(
            ["systemd-analyze", "verify", "--root=" + self.root] +
            ["/lib/systemd/system/" + unit for unit in UNITS],
            capture_output=True, text=True)
        self.assertEqual((verify.returncode, verify.stdout + verify.stderr), (0, ""))

    def test_lintian_finds_no_error(self):
        lintian = subprocess.run(["lintian", "--fail-on", "error", self.deb],
                                 capture_output=True, text=True)
        self.assertEqual(lintian.returncode, 0, lintian.stdout + lintian.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
