#!/usr/bin/env python3
"""Memory, descriptors and threads of the program over many operations.

    bench/soak/run.py BUILD_DIR [--ops 1000] [--step 100] [--mix refresh,switch,page]
                      [--settle 2] [--pixmap-cache-kib K] [--tool none|massif|heaptrack]

Runs bench_soak (the whole program in-process, as the window tests run it,
on the offscreen platform) against the fake provider of tools/ on the
build's edition ports, with a profile made by kvt_make_profile. Every page
is shown and both statistics reports run once before the baseline; then the
operations of --mix take turns (refresh: the "Обновить" command; switch: the
internet switch; page: the next page of the window; stat and detail: a run
of each report) until --ops are done. After every --step operations it
prints RSS, the heap malloc holds, open descriptors and threads, and at the
end the growth per 100 operations over the second half of the run (the first
half lets caches fill).

--tool massif or heaptrack runs the driver under that tool (much slower; use
fewer --ops) and leaves its output in BUILD_DIR/bench/soak-home/.

Everything the program writes goes to BUILD_DIR/bench/soak-home/ (XDG
folders and HOME), never to the user's home. Traffic stays on loopback.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tools"))
from fake_provider import build_ca_args  # noqa: E402  (the certificate the build trusts)
sys.path.insert(0, os.path.dirname(HERE))
from benchlib import cache_value, wait_for  # noqa: E402


def slope(rows, key):
    """Least-squares growth of key per 100 operations."""
    n = len(rows)
    if n < 2:
        return 0.0
    xs = [r["ops"] for r in rows]
    ys = [r[key] for r in rows]
    mx, my = sum(xs) / n, sum(ys) / n
    den = sum((x - mx) ** 2 for x in xs)
    return 100.0 * sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / den if den else 0.0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("build")
    ap.add_argument("--ops", type=int, default=1000)
    ap.add_argument("--step", type=int, default=100)
    ap.add_argument("--mix", default="refresh,switch,page")
    ap.add_argument("--settle", type=float, default=2.0, help="seconds of idle before the baseline")
    ap.add_argument("--pixmap-cache-kib", type=int, help="Qt's pixmap cache limit (the program's: 1024; Qt's default: 10240)")
    ap.add_argument("--tool", choices=("none", "massif", "heaptrack"), default="none")
    args = ap.parse_args()

    build = os.path.abspath(args.build)
    stat_port = re.search(r"(\d+)$", cache_value(build, "KVT_STAT_HOST"))
    web_port = re.search(r"(\d+)$", cache_value(build, "KVT_WEB_HOST"))
    ca = cache_value(build, "KVT_PROVIDER_CA_DIR")
    if not (stat_port and web_port and ca and os.path.exists(os.path.join(ca, "server.pem"))):
        raise SystemExit("FAIL: the build has no loopback edition ports or no provider CA (use the test preset)")
    driver = os.path.join(build, "bench", "bench_soak")
    make_profile = os.path.join(build, "tests", "kvt_make_profile")
    if not os.path.exists(make_profile):
        make_profile = os.path.join(build, "kvt_make_profile")
    for path in (driver, make_profile):
        if not os.access(path, os.X_OK):
            raise SystemExit("FAIL: %s is not built" % path)

    home = os.path.join(build, "bench", "soak-home")
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(home)
    env = dict(os.environ)
    env.update(HOME=home, XDG_CONFIG_HOME=home + "/config", XDG_CACHE_HOME=home + "/cache",
               XDG_DATA_HOME=home + "/data", XDG_RUNTIME_DIR=home + "/run", QT_QPA_PLATFORM="offscreen",
               LC_ALL="C.UTF-8")
    for k in ("DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "QT_LOGGING_RULES", "QT_STYLE_OVERRIDE"):
        env.pop(k, None)
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)

    procs = []
    try:
        ready = os.path.join(home, "provider-ready.json")
        # The provider publishes our own version: no update is offered.
        procs.append(subprocess.Popen(
            [sys.executable, os.path.join(SOURCE, "tools", "fake_provider.py"), "--state-dir", os.path.join(build, "fake-provider"),
             "--https-port", stat_port.group(1), "--http-port", web_port.group(1), "--ready-file", ready,
             "--published-version", cache_value(build, "CMAKE_PROJECT_VERSION")] + build_ca_args(ca),
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_for(lambda: os.path.exists(ready) and json.load(open(ready)), 30, "the fake provider")
        subprocess.run([make_profile, "Дом", "demo", "demo"], env=env, check=True, stdout=subprocess.DEVNULL)

        command = [driver, "--ops", str(args.ops), "--step", str(args.step), "--mix", args.mix,
                   "--settle", str(args.settle)]
        if args.pixmap_cache_kib is not None:
            command += ["--pixmap-cache-kib", str(args.pixmap_cache_kib)]
        if args.tool == "massif":
            command = ["valgrind", "--tool=massif", "--massif-out-file=" + os.path.join(home, "massif.out")] + command
        elif args.tool == "heaptrack":
            command = ["heaptrack", "-o", os.path.join(home, "heaptrack")] + command
        print("mix %s, %d operations, a line every %d" % (args.mix, args.ops, args.step))
        print("%8s %10s %10s %6s %8s %8s" % ("ops", "rss_kib", "heap_kib", "fds", "threads", "secs"))
        rows = []
        with open(os.path.join(home, "driver.log"), "wb") as log:
            driver_proc = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=log, text=True)
            procs.append(driver_proc)
            for line in driver_proc.stdout:
                fields = dict(kv.split("=", 1) for kv in line.split() if "=" in kv)
                if "ops" not in fields:
                    continue
                row = {k: (float(v) if k == "secs" else int(v)) for k, v in fields.items()}
                rows.append(row)
                print("%8d %10d %10d %6d %8d %8.1f" % (row["ops"], row["rss_kib"], row["heap_kib"], row["fds"],
                                                      row["threads"], row["secs"]), flush=True)
            code = driver_proc.wait()
        if code != 0 or not rows:
            raise SystemExit("FAIL: the driver ended with %d (its output: %s)" % (
                code, os.path.join(home, "driver.log")))
        late = [r for r in rows if r["ops"] >= rows[-1]["ops"] / 2]
        print("growth per 100 operations over the second half (%d..%d):" % (late[0]["ops"], late[-1]["ops"]))
        for key in ("rss_kib", "heap_kib", "fds", "threads"):
            print("  %-9s %+8.1f" % (key, slope(late, key)))
        if args.tool != "none":
            print("tool output in " + home)
    finally:
        for p in reversed(procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()


if __name__ == "__main__":
    main()
