#!/usr/bin/env python3
"""End to end: the real program in a real tray (Xvfb + trayer) against the
fake provider on the edition's loopback ports.

    smoke_tray.py PROGRAM MAKE_PROFILE SOURCE_DIR STATE_DIR STAT_PORT WEB_PORT

Checks that the program starts in the tray with the error icon while it
connects, that the icon then turns to "internet on", that the start switched
internet on at the provider, and that a second start leaves one copy.

The program's own output (sanitizer reports included) goes to a file that is
printed at the end; a sanitizer report there fails the test.
"""
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TRAY_W, TRAY_H = 200, 28
SANITIZER_MARKS = (b"ERROR: AddressSanitizer", b"ERROR: LeakSanitizer", b"runtime error:",
                   b"WARNING: ThreadSanitizer", b"ERROR: ThreadSanitizer")
SCREEN_W = 1024


SHOT = None  # (env, path): where to leave a screenshot when a wait fails


def wait_for(pred, timeout, what):
    end = time.time() + timeout
    while time.time() < end:
        if pred():
            return
        time.sleep(0.2)
    if SHOT:
        subprocess.run(["import", "-silent", "-window", "root", SHOT[1]], env=SHOT[0])
        what += " (screen left in %s)" % SHOT[1]
    raise SystemExit("FAIL: timed out waiting for " + what)


def start_xvfb(start, size, **kw):
    """Starts Xvfb on a display it picks itself and returns its name once it
    accepts clients; a display chosen here could be taken by another test at
    the same moment."""
    readable, writable = os.pipe()
    start(["Xvfb", "-displayfd", str(writable), "-screen", "0", size, "-nolisten", "tcp"], pass_fds=(writable,), **kw)
    os.close(writable)
    with os.fdopen(readable) as f:
        ready = select.select([f], [], [], 60)[0]
        number = f.readline().strip() if ready else ""
    if not number.isdigit():
        raise SystemExit("FAIL: Xvfb did not start")
    return ":" + number


def tray_colours(env):
    """Counts of clearly green and clearly red pixels in the tray area."""
    out = subprocess.run(["import", "-silent", "-window", "root", "-crop",
                          "%dx%d+%d+0" % (TRAY_W, TRAY_H, SCREEN_W - TRAY_W), "-depth", "8", "rgb:-"],
                         env=env, capture_output=True, check=True).stdout
    green = red = 0
    for i in range(0, len(out) - 2, 3):
        r, g, b = out[i], out[i + 1], out[i + 2]
        if g > 120 and r < 110 and b < 110:
            green += 1
        elif r > 170 and g < 90 and b < 90:
            red += 1
    return green, red


def main():
    program, make_profile, source, state, stat_port, web_port, ca_dir = sys.argv[1:8]
    sys.path.insert(0, os.path.join(source, "tools"))
    from fake_provider import build_ca_args  # the certificate the build trusts
    for tool in ("Xvfb", "trayer", "import"):
        if not shutil.which(tool):
            raise SystemExit("FAIL: %s is not installed (scripts/install-deps.sh installs it)" % tool)
    home = tempfile.mkdtemp(prefix="kvt-e2e-")
    env = dict(os.environ)
    env.update(HOME=home, XDG_CONFIG_HOME=home + "/config", XDG_CACHE_HOME=home + "/cache",
               XDG_RUNTIME_DIR=home + "/run", QT_QPA_PLATFORM="xcb", LC_ALL="C.UTF-8")
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    procs = []
    logs = []  # (caption, path) of the program's output, printed at the end

    def start(args, log=None, **kw):
        out = subprocess.DEVNULL
        if log:
            path = os.path.join(home, log)
            logs.append((log, path))
            out = open(path, "wb")
        p = subprocess.Popen(args, env=env, stdout=out, stderr=subprocess.STDOUT if log else subprocess.DEVNULL,
                             **kw)
        if log:
            out.close()
        procs.append(p)
        return p

    try:
        env["DISPLAY"] = start_xvfb(start, "%dx600x24" % SCREEN_W)
        start(["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", str(TRAY_W),
               "--height", str(TRAY_H), "--transparent", "false", "--tint", "0xffffff"])

        os.makedirs(state, exist_ok=True)
        ready = os.path.join(state, "ready.json")
        if os.path.exists(ready):
            os.remove(ready)
        start([sys.executable, os.path.join(source, "tools", "fake_provider.py"), "--state-dir", state,
               "--https-port", stat_port, "--http-port", web_port, "--ready-file", ready,
               "--scenario", "slow", "--slow-seconds", "3"] + build_ca_args(ca_dir))
        wait_for(lambda: os.path.exists(ready), 30, "the fake provider")
        with open(ready) as f:
            info = json.load(f)

        global SHOT
        SHOT = (env, os.path.join(state, "smoke-failure.png"))
        subprocess.run([make_profile, "Дом", "demo", "demo"], env=env, check=True)
        first = start([program], log="first.log")
        wait_for(lambda: tray_colours(env)[1] > 10, 30, "the error icon while connecting")
        green, _ = tray_colours(env)
        if green > 10:
            raise SystemExit("FAIL: the tray showed 'on' before the provider answered")
        wait_for(lambda: tray_colours(env)[0] > 20, 40, "the 'internet on' icon")

        second = subprocess.run([program], env=env, timeout=20, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT)
        with open(os.path.join(home, "second.log"), "wb") as f:
            f.write(second.stdout)
        logs.append(("second.log", os.path.join(home, "second.log")))
        if second.returncode != 0:
            raise SystemExit("FAIL: the second copy ended with %d" % second.returncode)
        if first.poll() is not None:
            raise SystemExit("FAIL: the first copy ended after the second start")

        with open(os.path.join(info["state_dir"], "requests.log")) as f:
            paths = [json.loads(line)["path"] for line in f if line.strip()]
        tray = [p for p in paths if p.startswith("/tray/index.php")]
        if tray[:2] != ["/tray/index.php?uname=demo&upass=demo&int_status=1",
                        "/tray/index.php?uname=demo&upass=demo"]:
            raise SystemExit("FAIL: unexpected requests %r" % tray)
        print("1 passed, 0 failed")
    finally:
        for p in reversed(procs):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
        reports = show_logs(logs)
        shutil.rmtree(home, ignore_errors=True)
    if reports:
        raise SystemExit("FAIL: sanitizer report in " + ", ".join(reports))


def show_logs(logs):
    """Prints the program's output into the test log; names the logs with a sanitizer report."""
    reports = []
    for caption, path in logs:
        try:
            with open(path, "rb") as f:
                text = f.read()
        except OSError:
            continue
        sys.stdout.write("---- program output: %s ----\n" % caption)
        sys.stdout.write(text.decode("utf-8", "replace"))
        sys.stdout.write("---- end of %s ----\n" % caption)
        sys.stdout.flush()
        if any(m in text for m in SANITIZER_MARKS):
            reports.append(caption)
    return reports


if __name__ == "__main__":
    main()
