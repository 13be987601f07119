"""The Debian package CPack makes from the build, taken apart without
installing it: what it holds, what it depends on, and its desktop entry and
AppStream metainfo as the validators and a desktop read them.

Usage (CTest passes these): /usr/bin/python3 tst_package.py --build-dir DIR
  --app-id ID --version X.Y.Z --wm-class CLASS --qml-root SRC
  --qml-import-path QMLDIR --qmlimportscanner PATH
"""

import argparse
import configparser
import glob
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import signal
import tempfile
import time
import unittest
import warnings
import xml.etree.ElementTree as ET

sys.dont_write_bytecode = True

ARGS = None
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)


def run(*command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, **kwargs)


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="kelvane-package-")
        made = run("cpack", "-G", "DEB", "--config", os.path.join(ARGS.build_dir, "CPackConfig.cmake"),
                   "-B", cls.work)
        if made.returncode != 0:
            shutil.rmtree(cls.work, ignore_errors=True)
            raise AssertionError(f"cpack failed:\n{made.stdout}\n{made.stderr}")
        debs = glob.glob(os.path.join(cls.work, "*.deb"))
        if len(debs) != 1:
            raise AssertionError(f"expected one package, found {debs}")
        cls.deb = debs[0]
        cls.root = os.path.join(cls.work, "root")
        extracted = run("dpkg-deb", "-x", cls.deb, cls.root)
        if extracted.returncode != 0:
            raise AssertionError(extracted.stderr)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def field(self, name):
        answer = run("dpkg-deb", "--field", self.deb, name)
        self.assertEqual(answer.returncode, 0, answer.stderr)
        return answer.stdout.strip()

    def path(self, relative):
        return os.path.join(self.root, relative)

    @property
    def desktop_file(self):
        return self.path(f"usr/share/applications/{ARGS.app_id}.desktop")

    @property
    def metainfo_file(self):
        return self.path(f"usr/share/metainfo/{ARGS.app_id}.metainfo.xml")

    def test_holds_the_program_and_its_desktop_files_only(self):
        files = set()
        for folder, _, names in os.walk(self.root):
            for name in names:
                files.add(os.path.relpath(os.path.join(folder, name), self.root))
        expected = {
            "usr/bin/kelvane",
            f"usr/share/applications/{ARGS.app_id}.desktop",
            f"usr/share/metainfo/{ARGS.app_id}.metainfo.xml",
            f"usr/share/icons/hicolor/scalable/apps/{ARGS.app_id}.svg",
        } | {f"usr/share/icons/hicolor/{n}x{n}/apps/{ARGS.app_id}.png" for n in ICON_SIZES}
        self.assertEqual(files, expected)
        program = self.path("usr/bin/kelvane")
        self.assertTrue(os.access(program, os.X_OK))
        described = run("file", "-b", program).stdout
        self.assertIn("ELF", described)
        self.assertRegex(described, r"(?<!not )stripped")

    def test_icons_are_drawn_at_their_sizes(self):
        for size in ICON_SIZES:
            with open(self.path(f"usr/share/icons/hicolor/{size}x{size}/apps/{ARGS.app_id}.png"), "rb") as f:
                head = f.read(33)
            self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
            width, height, depth, colour = struct.unpack(">IIBB", head[16:26])
            self.assertEqual((width, height), (size, size))
            self.assertEqual(colour, 6, "RGBA, with a transparent background")
        svg = ET.parse(self.path(f"usr/share/icons/hicolor/scalable/apps/{ARGS.app_id}.svg")).getroot()
        self.assertTrue(svg.tag.endswith("svg"))

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "kelvane")
        self.assertEqual(self.field("Version"), ARGS.version)
        self.assertEqual(self.field("Architecture"), run("dpkg", "--print-architecture").stdout.strip())
        self.assertTrue(self.field("Maintainer"))
        self.assertTrue(self.field("Description"))

    def depends(self):
        """Every package name in Depends, alternatives included, in order."""
        names = []
        for clause in self.field("Depends").split(","):
            for alternative in clause.split("|"):
                names.append(re.sub(r"\s*\(.*\)\s*$", "", alternative).strip())
        return names

    def test_dependencies_computed_and_listed_once(self):
        names = self.depends()
        # Computed from the program's libraries by dpkg-shlibdeps.
        for library in ("libc6", "libqt6core6", "libqt6gui6", "libqt6network6", "libqt6qml6", "libqt6quick6",
                        "libqt6widgets6", "libqt6dbus6", "libqt6keychain1"):
            self.assertIn(library, names)
        self.assertTrue(any(re.match(r"libqt6core6 \(>= ", clause.strip()) for clause in
                            self.field("Depends").split(",")), "library versions come from the symbols files")
        duplicates = sorted({n for n in names if names.count(n) > 1})
        self.assertEqual(duplicates, [], "each package is named once")
        # What is loaded by name at run time.
        for plugin_package in ("qt6-qpa-plugins", "libqt6sql6-sqlite", "xdg-utils"):
            self.assertIn(plugin_package, names)
        # Every dependency is met on this machine, which runs the program
        # in the tests: each clause by one of its alternatives at least.
        installed = set(run("dpkg-query", "-W", "-f", "${Package}\n", *names).stdout.split())
        for clause in self.field("Depends").split(","):
            alternatives = [re.sub(r"\s*\(.*\)\s*$", "", a).strip() for a in clause.split("|")]
            self.assertTrue(installed.intersection(alternatives), f"no package of {clause.strip()!r} is installed")

    def test_every_qml_module_the_views_import_is_a_dependency(self):
        scan = run(ARGS.qmlimportscanner, "-rootPath", ARGS.qml_root, "-importPath", ARGS.qml_import_path)
        self.assertEqual(scan.returncode, 0, scan.stderr)
        names = set(self.depends())
        checked = []
        for module in json.loads(scan.stdout):
            path, plugin = module.get("path"), module.get("plugin")
            if not path or not plugin:
                continue  # the program's own module, or one compiled into Qt's libraries
            library = os.path.join(path, f"lib{plugin}.so")
            owner = run("dpkg", "-S", library)
            self.assertEqual(owner.returncode, 0, f"no package holds {library}")
            package = owner.stdout.split(":")[0]
            self.assertIn(package, names, f"{module['name']} comes from {package}, which the package does not "
                                          f"depend on")
            checked.append(module["name"])
        for expected in ("QtQuick", "QtQuick.Controls.Basic", "QtQuick.Layouts", "QtQuick.Dialogs"):
            self.assertIn(expected, checked)

    def test_desktop_entry(self):
        checked = run("desktop-file-validate", self.desktop_file)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertEqual(checked.stdout + checked.stderr, "", "no warnings either")
        entry = configparser.ConfigParser(interpolation=None, strict=True)
        entry.optionxform = str
        entry.read(self.desktop_file, encoding="utf-8")
        main = entry["Desktop Entry"]
        self.assertEqual(main["Type"], "Application")
        self.assertEqual(main["Name"], "Kelvane")
        for key in ("GenericName", "Comment", "Categories", "Keywords"):
            self.assertTrue(main.get(key), f"{key} is missing")
        for key in ("GenericName", "Comment", "Keywords"):
            self.assertTrue(main.get(f"{key}[zh_CN]"), f"{key}[zh_CN] is missing")
        self.assertIn("Network", main["Categories"].split(";"))
        self.assertEqual(main["StartupWMClass"], ARGS.wm_class)
        # It starts the packaged program, and shows the packaged icon.
        self.assertEqual(main["Exec"].split()[0], "kelvane")
        self.assertTrue(os.path.isfile(self.path("usr/bin/" + main["Exec"].split()[0])))
        self.assertEqual(main["Icon"], ARGS.app_id)

    def test_desktop_entry_starts_the_packaged_program(self):
        """The entry, launched as a desktop launches it (GLib's launcher),
        starts the program from the package, which loads its empty
        preferences; nothing is installed: the package's bin folder is put
        first on PATH."""
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", ImportWarning)
            import gi
            gi.require_version("Gio", "2.0")
            from gi.repository import Gio, GLib

        home = tempfile.mkdtemp(prefix="kelvane-package-home-")
        self.addCleanup(shutil.rmtree, home, ignore_errors=True)
        runtime = os.path.join(home, "runtime")
        os.makedirs(runtime, mode=0o700)
        env = {"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
               "XDG_DATA_HOME": os.path.join(home, ".local/share"), "XDG_CACHE_HOME": os.path.join(home, ".cache"),
               "XDG_RUNTIME_DIR": runtime, "QT_QPA_PLATFORM": "offscreen",
               "QT_LOGGING_RULES": "kelvane.network.info=true",
               "PATH": self.path("usr/bin") + os.pathsep + os.environ.get("PATH", "")}
        saved_path = os.environ["PATH"]
        os.environ["PATH"] = env["PATH"]  # TryExec and Exec are looked up on it
        try:
            info = Gio.DesktopAppInfo.new_from_filename(self.desktop_file)
        finally:
            os.environ["PATH"] = saved_path
        self.assertIsNotNone(info, "GLib does not take the entry (TryExec not found?)")
        context = Gio.AppLaunchContext()
        for name, value in env.items():
            context.setenv(name, value)
        log_path = os.path.join(home, "program.log")
        pids = []
        with open(log_path, "w") as log:
            info.launch_uris_as_manager_with_fds([], context, GLib.SpawnFlags.SEARCH_PATH, None, None,
                                                 lambda _info, pid, _data: pids.append(pid), None,
                                                 -1, log.fileno(), log.fileno())
        self.assertEqual(len(pids), 1)

        def stop():
            try:
                os.kill(pids[0], signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.addCleanup(stop)
        program = os.path.realpath(self.path("usr/bin/kelvane"))
        deadline = time.monotonic() + 60
        text = ""
        # GLib's small launcher runs first and then becomes the program.
        while time.monotonic() < deadline and os.path.realpath(f"/proc/{pids[0]}/exe") != program:
            time.sleep(0.05)
        self.assertEqual(os.path.realpath(f"/proc/{pids[0]}/exe"), program)
        while time.monotonic() < deadline:
            with open(log_path, encoding="utf-8", errors="replace") as log:
                text = log.read()
            if "Requests follow the system's proxy settings" in text:
                break
            time.sleep(0.2)
        self.assertIn("Requests follow the system's proxy settings", text, "the program did not load")
        self.assertNotIn("module \"", text, "a QML module is missing")

    def test_metainfo(self):
        checked = run("appstreamcli", "validate", "--no-net", "--explain", self.metainfo_file)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertNotRegex(checked.stdout, r"(?m)^[EW]:", "no errors or warnings")
        component = ET.parse(self.metainfo_file).getroot()
        self.assertEqual(component.get("type"), "desktop-application")
        self.assertEqual(component.findtext("id"), ARGS.app_id)
        self.assertEqual(component.findtext("launchable"), f"{ARGS.app_id}.desktop")
        self.assertEqual(component.findtext("provides/binary"), "kelvane")
        self.assertGreaterEqual(len(component.findall("description/p")), 2)
        screenshots = component.findall("screenshots/screenshot")
        self.assertGreaterEqual(len(screenshots), 3)
        for shot in screenshots:
            self.assertTrue((shot.findtext("caption") or "").strip(), "every screenshot has its caption")
            self.assertRegex(shot.findtext("image") or "", r"^https://\S+\.png$")
        self.assertEqual(sum(1 for s in screenshots if s.get("type") == "default"), 1)
        release = component.find("releases/release")
        self.assertEqual(release.get("version"), ARGS.version)
        self.assertRegex(release.get("date"), r"^\d{4}-\d{2}-\d{2}$")
        self.assertTrue(release.findall("description/p") and release.findall("description/ul/li"),
                        "the release has its notes")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ("--build-dir", "--app-id", "--version", "--wm-class", "--qml-root", "--qml-import-path",
                   "--qmlimportscanner"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    for tool in ("cpack", "dpkg-deb", "dpkg-shlibdeps", "file", "desktop-file-validate", "appstreamcli"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing: scripts/setup.sh installs it")
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() and result.testsRun else 1)


if __name__ == "__main__":
    main()
