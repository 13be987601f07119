"""The Windows installer CPack makes (kelvane-<version>-win64.exe), taken
apart with 7-Zip and held against the build: every DLL, Qt plugin and QML
module the program loads is in it, nothing else from the build is; and, run
under wine in a prefix of its own, it installs for the user alone and its
installed program starts, and the uninstaller takes away all it added, and
the program's Run value, but not the user's data.

Usage (scripts/windows/check-installer.sh passes these):
  python3 tst_installer.py --installer EXE --source-dir SRC --qml-import-path KITQML
    --qmlimportscanner PATH --objdump PATH
"""

import argparse
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True

ARGS = None
# Windows' own DLLs as wine has them; the api-ms-win-* sets are resolved by
# the loader without files of their own.
WINE_DLLS = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"
# Libraries wine has but a Windows installation need not: a program that
# imports them must bring them.
NOT_WINDOWS = re.compile(r"^(msvcp|vcruntime|libstdc\+\+|libgcc|libwinpthread|qt6|libcrypto|libssl)", re.I)
# What the build makes that a user's installation must not hold.
LEAKS = re.compile(r"(\.(a|h|hpp|cmake|prl|pc|qmltypes|pdb|debug|so|o|obj)$)|(^|/)(tst_|bench_)|"
                   r"(^|/)Qt6(Test|QuickTest)\.dll$|qoffscreen|qminimal|(^|/)kit/", re.I)


def run(*command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, **kwargs)


def source(relative):
    with open(os.path.join(ARGS.source_dir, relative), encoding="utf-8") as f:
        return f.read()


def imports_of(path):
    dumped = run(ARGS.objdump, "-p", path)
    if dumped.returncode != 0:
        raise AssertionError(f"objdump cannot read {path}: {dumped.stderr}")
    return re.findall(r"DLL Name: (\S+)", dumped.stdout)


class Contents(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="kelvane-installer-")
        cls.root = os.path.join(cls.work, "root")
        unpacked = run("7zz", "x", "-y", f"-o{cls.root}", ARGS.installer)
        if unpacked.returncode != 0:
            shutil.rmtree(cls.work, ignore_errors=True)
            raise AssertionError(f"7-Zip cannot unpack {ARGS.installer}:\n{unpacked.stdout}{unpacked.stderr}")
        cls.files = set()
        for folder, _, names in os.walk(cls.root):
            for name in names:
                relative = os.path.relpath(os.path.join(folder, name), cls.root).replace(os.sep, "/")
                # NSIS's own plugins for the installer's pages, and its
                # script as 7-Zip reads it back: not installed.
                if not relative.startswith("$PLUGINSDIR/") and relative != "[NSIS].nsi":
                    cls.files.add(relative)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def path(self, relative):
        return os.path.join(self.root, relative)

    def test_every_dll_loaded_is_inside_or_part_of_windows(self):
        """From the program and every plugin in the installer, each imported
        DLL is in bin/ or one Windows has; and every DLL in bin/ is reached
        that way: none missing, none extra."""
        self.assertIn("bin/kelvane.exe", self.files)
        in_bin = {f.split("/", 1)[1].lower(): f for f in self.files
                  if f.startswith("bin/") and f.lower().endswith(".dll")}
        windows = {n.lower() for n in os.listdir(WINE_DLLS)}
        queue = ["bin/kelvane.exe"] + sorted(f for f in self.files if f.lower().endswith(".dll")
                                             and not f.startswith("bin/"))
        reached, missing, seen = set(), [], set()
        while queue:
            file = queue.pop()
            for name in imports_of(self.path(file)):
                key = name.lower()
                if key in seen:
                    continue
                seen.add(key)
                if key in in_bin:
                    reached.add(in_bin[key])
                    queue.append(in_bin[key])
                elif key.startswith(("api-ms-win-", "ext-ms-win-")):
                    continue
                elif key not in windows or NOT_WINDOWS.match(key):
                    missing.append(f"{name} (imported by {file})")
        self.assertEqual(missing, [], "DLLs neither in the installer nor part of Windows")
        self.assertEqual(sorted(set(in_bin.values()) - reached), [], "DLLs nothing loads")
        for runtime in ("libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll"):
            self.assertIn(runtime, in_bin, "MinGW's runtime comes with the program")

    def test_the_plugins_the_program_loads_by_name(self):
        expected = {"plugins/platforms/qwindows.dll", "plugins/tls/qschannelbackend.dll",
                    "plugins/styles/qwindowsvistastyle.dll"}
        # The listing cache is SQLite through Qt's driver.
        if "QStringLiteral(\"QSQLITE\")" in source("src/services/storage/cachedatabase.cpp"):
            expected.add("plugins/sqldrivers/qsqlite.dll")
        # The tray icon's format is read by an image plugin unless Qt Gui
        # reads it itself.
        tray = re.search(r'kTrayIconPath = "[^"]*\.(\w+)"', source("src/app/windowhost.h"))
        self.assertIsNotNone(tray)
        if tray.group(1).lower() not in ("png", "bmp", "ppm", "xpm"):
            expected.add(f"plugins/imageformats/q{tray.group(1).lower()}.dll")
        self.assertEqual({f for f in self.files if f.startswith("plugins/")}, expected)

    def test_every_qml_module_the_views_import(self):
        scan = run(ARGS.qmlimportscanner, "-rootPath", os.path.join(ARGS.source_dir, "src"),
                   "-importPath", ARGS.qml_import_path)
        self.assertEqual(scan.returncode, 0, scan.stderr)
        modules = {}
        for module in json.loads(scan.stdout):
            path, plugin = module.get("path"), module.get("plugin")
            if not path or not os.path.realpath(path).startswith(os.path.realpath(ARGS.qml_import_path)):
                continue  # the program's own module, compiled into it
            relative = os.path.relpath(path, ARGS.qml_import_path).replace(os.sep, "/")
            modules[module["name"]] = (relative, plugin)
        style = re.search(r'QQuickStyle::setStyle\(QStringLiteral\("(\w+)"\)\)', source("src/app/startup.cpp"))
        self.assertIsNotNone(style, "the program sets its Controls style")
        modules.setdefault(f"QtQuick.Controls.{style.group(1)}", (f"QtQuick/Controls/{style.group(1)}", None))
        for expected in ("QtQuick", "QtQuick.Controls.Basic", "QtQuick.Layouts", "QtQuick.Dialogs"):
            self.assertIn(expected, modules)
        for name, (relative, plugin) in sorted(modules.items()):
            self.assertIn(f"qml/{relative}/qmldir", self.files, f"{name} is missing")
            if plugin:
                self.assertIn(f"qml/{relative}/{plugin}.dll", self.files, f"{name}'s plugin is missing")
        # What an installed module needs in turn is there too.
        installed = {}
        for qmldir in (f for f in self.files if f.endswith("/qmldir")):
            with open(self.path(qmldir), encoding="utf-8") as f:
                text = f.read()
            installed[re.search(r"(?m)^module (\S+)", text).group(1)] = text
        for name, text in sorted(installed.items()):
            for needed in re.findall(r"(?m)^(?:import|depends) (\S+)", text):
                self.assertIn(needed, installed, f"{name} needs {needed}")

    def test_nothing_else_from_the_build(self):
        self.assertEqual(sorted(f for f in self.files if LEAKS.search(f)), [])
        tops = {f.split("/", 1)[0] for f in self.files}
        self.assertEqual(tops, {"bin", "plugins", "qml", "Uninstall.exe"})
        unstripped = [f for f in sorted(self.files) if f.lower().endswith((".exe", ".dll"))
                      and ".debug_info" in run(ARGS.objdump, "-h", self.path(f)).stdout]
        self.assertEqual(unstripped, [], "no debugging sections are shipped")


def reg_section(text, key):
    """The lines of one key of a wine registry file, or None."""
    header = "[" + key.replace("\\", "\\\\") + "]"
    lines = text.splitlines()
    for i, line in enumerate(lines):
        if line.startswith(header):
            body = []
            for follow in lines[i + 1:]:
                if follow.startswith("["):
                    break
                body.append(follow)
            return "\n".join(body)
    return None


class InstallUninstall(unittest.TestCase):
    """Under wine, as the user: wine's registry and folders are read from
    the prefix once its server has written them out."""

    UNINSTALL = r"Software\Microsoft\Windows\CurrentVersion\Uninstall\Kelvane"
    RUN = r"Software\Microsoft\Windows\CurrentVersion\Run"

    def setUp(self):
        self.prefix = tempfile.mkdtemp(prefix="kelvane-installer-wine-")
        self.addCleanup(shutil.rmtree, self.prefix, ignore_errors=True)
        self.env = dict(os.environ, WINEPREFIX=self.prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        self.env.pop("WINEPATH", None)
        self.addCleanup(lambda: run("wineserver", "-k", env=self.env))

    def wine(self, *command):
        done = run("wine", *command, env=self.env, timeout=300)
        # Until the server ends, the registry lives in its memory only.
        run("wineserver", "-w", env=self.env, timeout=300)
        return done

    def registry(self, hive):
        with open(os.path.join(self.prefix, hive), encoding="utf-8", errors="replace") as f:
            return f.read()

    def test_installs_for_the_user_and_uninstalls_cleanly(self):
        installed = self.wine(ARGS.installer, "/S")
        self.assertEqual(installed.returncode, 0, installed.stderr)
        users = glob.glob(os.path.join(self.prefix, "drive_c/users/*/AppData/Local"))
        users = [u for u in users if "/Public/" not in u]
        self.assertEqual(len(users), 1, users)
        local = users[0]
        profile = os.path.dirname(os.path.dirname(local))
        user = os.path.basename(profile)
        home = os.path.join(local, "Programs/Kelvane")
        program = os.path.join(home, "bin/kelvane.exe")
        shortcut = os.path.join(profile, "AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Kelvane.lnk")
        self.assertTrue(os.path.isfile(program), "installed under %LOCALAPPDATA%\\Programs\\Kelvane")
        self.assertTrue(os.path.isfile(os.path.join(home, "Uninstall.exe")))
        self.assertTrue(os.path.isfile(shortcut), "the user's Start menu has the program")
        self.assertFalse(glob.glob(os.path.join(self.prefix, "drive_c/Program Files*/Kelvane")))
        entry = reg_section(self.registry("user.reg"), self.UNINSTALL)
        self.assertIsNotNone(entry, "the uninstall entry is the user's")
        self.assertIn('"UninstallString"=', entry)
        self.assertIn('"DisplayName"="Kelvane"', entry)
        self.assertIsNone(reg_section(self.registry("system.reg"), self.UNINSTALL), "nothing for all users")

        self.starts_from_the_installation(program)

        # What the program leaves when it runs: its Run value, written as
        # src/app/loginstart_windows.cpp writes it, and its data.
        name = re.search(r'kValueName = QStringLiteral\("(\w+)"\)', source("src/app/loginstart_windows.cpp"))
        self.assertIsNotNone(name)
        command = f'"C:\\users\\{user}\\AppData\\Local\\Programs\\Kelvane\\bin\\kelvane.exe" --autostart'
        added = self.wine("reg", "add", "HKCU\\" + self.RUN, "/v", name.group(1), "/t", "REG_SZ",
                          "/d", command, "/f")
        self.assertEqual(added.returncode, 0, added.stderr)
        self.assertIn(f'"{name.group(1)}"=', reg_section(self.registry("user.reg"), self.RUN) or "")
        data = os.path.join(local, "Kelvane/preferences.json")
        os.makedirs(os.path.dirname(data), exist_ok=True)
        with open(data, "w", encoding="utf-8") as f:
            f.write('{"theme_mode": "light"}\n')

        removed = self.wine(f"C:\\users\\{user}\\AppData\\Local\\Programs\\Kelvane\\Uninstall.exe", "/S")
        self.assertEqual(removed.returncode, 0, removed.stderr)
        self.assertFalse(os.path.exists(home), "the installation folder is gone")
        self.assertFalse(os.path.exists(shortcut))
        self.assertIsNone(reg_section(self.registry("user.reg"), self.UNINSTALL))
        self.assertNotIn(f'"{name.group(1)}"=', reg_section(self.registry("user.reg"), self.RUN) or "")
        self.assertTrue(os.path.isfile(data), "the user's data stays")


    def starts_from_the_installation(self, program):
        """The installed program, with nothing of the build on its path,
        finds its platform plugin and every QML module its window needs."""
        read, write = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                                pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        self.addCleanup(xvfb.wait)
        self.addCleanup(xvfb.kill)
        with os.fdopen(read) as ready:
            number = ready.readline().strip()
        self.assertTrue(number, "Xvfb did not start")
        log_path = os.path.join(self.prefix, "program.log")
        # Wine's Direct3D cannot compile Qt Quick's shaders; its OpenGL can.
        env = dict(self.env, DISPLAY=f":{number}", QSG_RHI_BACKEND="opengl", WINEQT_FORCE_STDERR_LOGGING="1",
                   WINEQT_LOGGING_RULES="kelvane.network.info=true")
        with open(log_path, "w") as log:
            started = subprocess.Popen(["wine", program], env=env, stdout=log, stderr=log)
        marker = "Requests follow the system's proxy settings"
        text = ""
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline and started.poll() is None:
            with open(log_path, encoding="utf-8", errors="replace") as log:
                text = log.read()
            if marker in text:
                break
            time.sleep(0.2)
        run("wine", "taskkill", "/f", "/im", "kelvane.exe", env=self.env, timeout=60)
        started.wait(timeout=60)
        run("wineserver", "-w", env=self.env, timeout=300)
        self.assertNotIn("Could not find the Qt platform plugin", text)
        self.assertNotIn('module "', text, "a QML module is missing")
        self.assertIn(marker, text, "the program did not load")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--installer", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--qml-import-path", required=True)
    parser.add_argument("--qmlimportscanner", required=True)
    parser.add_argument("--objdump", required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.installer = os.path.abspath(ARGS.installer)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
