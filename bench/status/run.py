#!/usr/bin/env python3
"""`kvtquelt --status --json` against a running copy, paired with dbus-send.

    bench/status/run.py BUILD_DIR [--pairs 31]

A private session bus (dbus-daemon) with bench_status_copy on it: it owns the
program's name and exports the account object as the program does. Then, in
pairs, alternating which goes first:
  - the program:  kvtquelt --status --json
  - the yardstick: dbus-send --print-reply of the same GetAll
Prints the medians, the median ratio of the pairs, and whether the targets
hold (under 30 ms; at most 1.5 times the yardstick). Traffic stays on the
private bus.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time


def timed(cmd, env):
    start = time.perf_counter()
    done = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    took = time.perf_counter() - start
    if done.returncode != 0:
        raise SystemExit("FAIL: %s exited %d: %s" % (cmd[0], done.returncode, done.stderr.decode()))
    return took, done.stdout


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--pairs", type=int, default=31)
    a = ap.parse_args()
    program = os.path.join(a.build, "bin", "kvtquelt")
    copy = os.path.join(a.build, "bench", "bench_status_copy")
    daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                              stdout=subprocess.PIPE, text=True)
    env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=daemon.stdout.readline().strip(), QT_QPA_PLATFORM="offscreen")
    server = subprocess.Popen([copy], env=env, stdout=subprocess.PIPE, text=True)
    try:
        if server.stdout.readline().strip() != "ready":
            raise SystemExit("FAIL: the stand-in copy did not start")
        ours = [program, "--status", "--json"]
        peer = ["dbus-send", "--session", "--print-reply", "--dest=org.kvtquelt.Tray", "/org/kvtquelt/Account",
                "org.freedesktop.DBus.Properties.GetAll", "string:org.kvtquelt.Account1"]
        _, out = timed(ours, env)
        props = json.loads(out)
        if props.get("Balance") != 1234.5:
            raise SystemExit("FAIL: unexpected answer %r" % props)
        for _ in range(3):
            timed(ours, env)
            timed(peer, env)
        mine, theirs, ratios = [], [], []
        for i in range(a.pairs):
            if i % 2:
                t, _ = timed(peer, env)
                m, _ = timed(ours, env)
            else:
                m, _ = timed(ours, env)
                t, _ = timed(peer, env)
            mine.append(m)
            theirs.append(t)
            ratios.append(m / t)
        load = os.getloadavg()[0]
        med_m, med_t, med_r = statistics.median(mine), statistics.median(theirs), statistics.median(ratios)
        print("load %.2f, %d pairs" % (load, a.pairs))
        print("kvtquelt --status --json: median %.1f ms" % (med_m * 1000))
        print("dbus-send GetAll:         median %.1f ms" % (med_t * 1000))
        print("median ratio of the pairs: %.2f" % med_r)
        ok_abs, ok_ratio = med_m < 0.030, med_r <= 1.5
        print("under 30 ms: %s; at most 1.5x dbus-send: %s" % ("met" if ok_abs else "MISSED",
                                                                 "met" if ok_ratio else "MISSED"))
        return 0 if ok_abs and ok_ratio else 1
    finally:
        server.kill()
        daemon.kill()
        server.wait()
        daemon.wait()


if __name__ == "__main__":
    sys.exit(main())
