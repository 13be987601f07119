#!/usr/bin/env python3
"""Runs the Windows build's test programs under wine64 and sums up what QtTest reports.

    run-wine-tests.py BUILD_DIR [--jobs N] [--known FILE] [-R REGEX]

The tests are the ones CTest knows in BUILD_DIR (their command, arguments,
environment and time limit); they run here rather than through CTest
because wine needs what CTest cannot give:

- Wine hides QT_* variables from Windows programs: QT_X=v is passed as
  WINEQT_X=v, which arrives as QT_X=v.
- QtTest writes nothing to a pipe under wine: each program writes its log
  to a file (-o FILE,txt), and that file is what is judged.
- Some programs hang at exit, after their last test, inside the C++
  runtime's process detach: once a log shows QtTest's closing line, the
  program gets a short grace and is then killed and judged by its log.
- One persistent wineserver serves every program (no start-up per
  program); it is stopped by its process id at the end.

A failure listed in the known-failures file is wine's, not the program's,
only while the probe named beside it still shows that wine behaviour (the
probe exits with 0 when it does); a listed failure whose probe no longer
shows it counts as failed.

Counts are of test functions, each data row counted once, as QtTest's
Totals line counts them; a program that ends without a Totals line counts
as one failed. The last line is "N passed, N failed, N skipped".
"""

import argparse
import concurrent.futures
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

WINE64 = "/usr/lib/wine/wine64"
# Windows brings a font with Chinese characters (Microsoft YaHei); a wine
# prefix has none, so the host's Noto Sans CJK (fonts-noto-cjk) is put in
# its Fonts folder, as it is installed for the Linux tests. Qt's offscreen
# platform on Windows reads fonts from QT_QPA_FONTDIR alone: that folder.
CJK_FONTS = [Path("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"),
             Path("/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc")]
WINESERVER = "/usr/lib/wine/wineserver64"
# How long a program may stay alive after QtTest's closing line.
EXIT_GRACE_SECONDS = 10
TOTALS = re.compile(r"^Totals: (\d+) passed, (\d+) failed, (\d+) skipped")
FAIL_LINE = re.compile(r"^FAIL!  : (\S+?)(\(.*\))? (.*)$")


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dir", type=Path)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--known", type=Path, help="the known wine failures")
    parser.add_argument("-R", dest="regex", help="only tests whose name matches")
    parser.add_argument("--kit", type=Path, help="the unpacked Windows kit (default BUILD_DIR/kit)")
    return parser.parse_args()


def read_known(path):
    """Lines of program<TAB>Class::function[(row)]<TAB>wine behaviour<TAB>probe."""
    known = []
    if not path or not path.exists():
        return known
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        fields = [f.strip() for f in line.split("\t") if f.strip()]
        if len(fields) != 4:
            sys.exit(f"{path}:{number}: want program, function, wine behaviour and probe, tab-separated")
        known.append({"program": fields[0], "function": fields[1], "behaviour": fields[2], "probe": fields[3]})
    return known


def ctest_tests(build_dir):
    out = subprocess.run(["ctest", "--test-dir", str(build_dir), "--show-only=json-v1"],
                         check=True, capture_output=True, text=True).stdout
    tests = []
    for test in json.loads(out)["tests"]:
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        command = list(test["command"])
        if command and os.path.basename(command[0]).startswith("wine"):
            command = command[1:]
        if not command or not command[0].endswith(".exe"):
            continue
        tests.append({"name": test["name"], "command": command, "env": props.get("ENVIRONMENT", []),
                      "timeout": float(props.get("TIMEOUT", 300)),
                      "cwd": props.get("WORKING_DIRECTORY", str(build_dir))})
    return tests


def wine_environment(build_dir, kit, prefix):
    env = {k: v for k, v in os.environ.items() if not k.startswith("QT_") and not k.startswith("WINEQT_")}
    paths = [kit / "qt6-mingw" / "bin", kit / "deps-mingw" / "bin", kit / "mingw-prefix" / "bin",
             Path("/usr/x86_64-w64-mingw32/lib"), Path("/usr/lib/gcc/x86_64-w64-mingw32/12-posix")]
    env.update({
        "WINEPREFIX": str(prefix),
        "WINEDEBUG": "-all",
        "WINEDLLOVERRIDES": "mscoree,mshtml=",
        "WINEPATH": ";".join(str(p) for p in paths),
        # QML modules and plugins of the kit, as a Windows program sees them.
        "WINEQT_PLUGIN_PATH": "Z:" + str(kit / "qt6-mingw" / "plugins"),
        "QML_IMPORT_PATH": "Z:" + str(kit / "qt6-mingw" / "qml"),
        "QML2_IMPORT_PATH": "Z:" + str(kit / "qt6-mingw" / "qml"),
        "KELVANE_TEST_CA_DIR": "Z:" + str(build_dir / "test-ca"),
        "WINEQT_QPA_FONTDIR": "Z:" + str(prefix / "drive_c" / "windows" / "Fonts"),
    })
    return env


def kill_group(process):
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait()


def run_one(test, base_env, logs, extra_args=(), suffix=""):
    env = dict(base_env)
    for entry in test["env"]:
        key, _, value = entry.partition("=")
        env[("WINE" + key) if key.startswith("QT_") else key] = value
    log = logs / (test["name"] + suffix + ".txt")
    console = logs / (test["name"] + suffix + ".console")
    log.unlink(missing_ok=True)
    # An empty current folder of its own: wine's rename fault drops files
    # there, which must not meet another program's or a later run's.
    cwd = logs / (test["name"] + suffix + ".cwd")
    shutil.rmtree(cwd, ignore_errors=True)
    cwd.mkdir()
    started = time.monotonic()
    with open(console, "wb") as out:
        process = subprocess.Popen([WINE64] + test["command"] + list(extra_args) + ["-o", "Z:" + str(log) + ",txt"],
                                   cwd=cwd, env=env, stdout=out, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL, start_new_session=True)
        finished_at = None
        verdict = None
        while True:
            try:
                process.wait(timeout=0.5)
                break
            except subprocess.TimeoutExpired:
                pass
            now = time.monotonic()
            if finished_at is None and log.exists() and "********* Finished testing" in log.read_text(
                    encoding="utf-8", errors="replace"):
                finished_at = now
            if finished_at is not None and now - finished_at > EXIT_GRACE_SECONDS:
                kill_group(process)
                verdict = "hung at exit after its last test: killed, judged by its log"
                break
            if now - started > test["timeout"]:
                kill_group(process)
                verdict = f"timed out after {test['timeout']:.0f} s"
                break
    # What the program left running (a server it started) goes with it.
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    text = log.read_text(encoding="utf-8", errors="replace") if log.exists() else ""
    return {"name": test["name"], "code": process.returncode, "verdict": verdict, "log": text,
            "seconds": time.monotonic() - started}


def judge(result, known, probe_shows):
    """(passed, failed, skipped, known failures, notes) of one program's run."""
    totals = None
    failures = []
    for line in result["log"].splitlines():
        m = TOTALS.match(line)
        if m:
            counts = tuple(int(g) for g in m.groups())
            totals = counts if totals is None else tuple(a + b for a, b in zip(totals, counts))
        m = FAIL_LINE.match(line)
        if m:
            failures.append((m.group(1), m.group(2) or "", m.group(3)))
    notes = []
    if totals is None:
        why = result["verdict"] or f"exit code {result['code']}"
        return 0, 1, 0, [], [f"{result['name']}: no QtTest totals ({why})"]
    passed, failed, skipped = totals
    if result["verdict"]:
        notes.append(f"{result['name']}: {result['verdict']}")
    elif result["code"] != 0 and failed == 0:
        notes.append(f"{result['name']}: exit code {result['code']} after all its tests passed")
    matched = []
    for function, row, message in failures:
        entry = next((k for k in known if k["program"] == result["name"] and
                      (k["function"] == function or k["function"] == function + row)), None)
        if entry and probe_shows(entry["probe"]):
            matched.append((function + row, entry))
        else:
            notes.append(f"{result['name']}: FAIL {function}{row}: {message}"
                         + (f" (listed as known, but {entry['probe']} no longer shows it)" if entry else ""))
    return passed, failed - len(matched), skipped, matched, notes


def main():
    args = parse_args()
    build_dir = args.build_dir.resolve()
    kit = (args.kit or build_dir / "kit").resolve()
    prefix = build_dir / "wineprefix"
    logs = build_dir / "wine-test-logs"
    logs.mkdir(parents=True, exist_ok=True)
    env = wine_environment(build_dir, kit, prefix)
    known = read_known(args.known)

    tests = ctest_tests(build_dir)
    if args.regex:
        tests = [t for t in tests if re.search(args.regex, t["name"])]
    # Longest first, by the last run's times, so that the slowest program
    # does not start last.
    times_file = build_dir / "wine-test-times.json"
    times = json.loads(times_file.read_text()) if times_file.exists() else {}
    tests.sort(key=lambda t: -times.get(t["name"], 1000))

    prefix.mkdir(parents=True, exist_ok=True)
    server = subprocess.Popen([WINESERVER, "--foreground", "--persistent"], env=env,
                              stdin=subprocess.DEVNULL, start_new_session=True)
    probes = {}
    probe_lock = threading.Lock()

    def probe_shows(name):
        with probe_lock:
            if name not in probes:
                exe = build_dir / (name + ".exe")
                if not exe.exists():
                    probes[name] = False
                else:
                    out = build_dir / "wine-test-logs" / (name + ".probe")
                    with open(out, "wb") as sink:
                        run = subprocess.run([WINE64, str(exe)], env=env, cwd=build_dir, stdin=subprocess.DEVNULL,
                                             stdout=sink, stderr=subprocess.STDOUT, timeout=120)
                    run.stdout = out.read_bytes()
                    probes[name] = run.returncode == 0
                    print(f"probe {name}: {'shows' if probes[name] else 'does not show'} the wine behaviour"
                          f" ({run.stdout.decode(errors='replace').strip()})", flush=True)
            return probes[name]

    try:
        if not (prefix / "system.reg").exists():
            # Not through pipes: the prefix's services outlive wineboot and
            # would hold them open.
            subprocess.run([WINE64, "wineboot", "-i"], env=env, check=False, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
        fonts = prefix / "drive_c" / "windows" / "Fonts"
        for font in CJK_FONTS:
            if font.exists() and fonts.is_dir() and not (fonts / font.name).exists():
                shutil.copyfile(font, fonts / font.name)
        begun = time.monotonic()
        results = []
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            for result in pool.map(lambda t: run_one(t, env, logs), tests):
                results.append(result)
        # QtTest stops a program at an exception that escapes a test
        # function. When that function's failure is a listed wine fault, the
        # functions after it run again on their own, so that they are not
        # left untested.
        by_name = {t["name"]: t for t in tests}
        for result in results:
            resumed = set()
            for round_ in range(1, 6):
                aborted = [m.group(1) for m in map(FAIL_LINE.match, result["log"].splitlines())
                           if m and m.group(3).startswith("Caught unhandled exception") and m.group(1) not in resumed]
                if not aborted:
                    break
                function = aborted[-1]
                resumed.add(function)
                entry = next((k for k in known if k["program"] == result["name"] and k["function"] == function), None)
                if not entry or not probe_shows(entry["probe"]):
                    break
                test = by_name[result["name"]]
                listing = subprocess.run([WINE64] + test["command"] + ["-functions"], env=env, cwd=logs,
                                         stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
                names = [line.strip().removesuffix("()") for line in listing.stdout.splitlines() if line.strip()]
                short = function.split("::")[-1]
                if short not in names or names.index(short) + 1 >= len(names):
                    break
                rest = names[names.index(short) + 1:]
                again = run_one(test, env, logs, rest, f".resumed{round_}")
                print(f"{result['name']}: stopped by an exception in {function} (a listed wine fault); "
                      f"{len(rest)} functions after it run again", flush=True)
                result["log"] += "\n" + again["log"]
                result["seconds"] += again["seconds"]
                result["verdict"] = again["verdict"]
        # Under wine a program now and then never gets going, or hangs
        # before its first result, while a dozen others run beside it
        # (wineserver is one process for all of them); once alone it runs
        # through. Such a program runs once more on its own and the summary
        # says so; one that hangs alone too still fails.
        rerun_notes = []
        for i, result in enumerate(results):
            stalled = result["verdict"] is not None and result["verdict"].startswith("timed out")
            never_started = "Start testing of" not in result["log"]
            if "Totals:" in result["log"] or not (stalled or never_started):
                continue
            again = run_one(by_name[result["name"]], env, logs, (), ".alone")
            why = result["verdict"] or f"exit code {result['code']} before any test"
            rerun_notes.append(f"{result['name']}: {why} beside the other programs; run again alone")
            results[i] = again
        passed = failed = skipped = 0
        all_known = []
        notes = list(rerun_notes)
        for result in sorted(results, key=lambda r: r["name"]):
            p, f, s, k, n = judge(result, known, probe_shows)
            passed, failed, skipped = passed + p, failed + f, skipped + s
            all_known += [(result["name"], fn, entry) for fn, entry in k]
            notes += n
            status = "ok" if f == 0 and not any(x.startswith(result["name"] + ": no") for x in n) else "FAILED"
            print(f"{result['name']:<28} {status:<7} {p:4d} passed {f:3d} failed {s:3d} skipped"
                  f"{' ' + str(len(k)) + ' known' if k else ''}  {result['seconds']:.1f} s", flush=True)
            times[result["name"]] = round(result["seconds"], 1)
        times_file.write_text(json.dumps(times, indent=1, sort_keys=True))
        for note in notes:
            print(note)
        # One line a listed entry, with the rows it covered this time.
        covered = {}
        for program, function, entry in all_known:
            covered.setdefault((program, entry["function"], entry["probe"]), []).append(function)
        for (program, function, probe), rows in sorted(covered.items()):
            print(f"known wine failure ({probe}): {program} {function}: {len(rows)} failed")
        for probe in sorted({entry["probe"] for _, _, entry in all_known}):
            behaviour = next(e["behaviour"] for _, _, e in all_known if e["probe"] == probe)
            print(f"  {probe}: {behaviour}")
        print(f"{len(results)} programs under wine in {time.monotonic() - begun:.0f} s; logs in {logs}")
        print(f"{passed} passed, {failed} failed, {skipped} skipped")
        return 0 if failed == 0 and results else 1
    finally:
        # Ends wine's own services of the prefix with the server; without
        # it they outlive a terminated server, waiting on it for good.
        subprocess.run([WINESERVER, "-k"], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30, check=False)
        server.terminate()
        try:
            server.wait(timeout=15)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()


if __name__ == "__main__":
    sys.exit(main())
