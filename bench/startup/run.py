#!/usr/bin/env python3
"""Start-up and idle memory of the program against a bare Qt tray program.

    bench/startup/run.py BUILD_DIR [--pairs 7] [--idle 5] [--no-https]
                         [--offline-pairs N] [--dump DIR] [--program-env NAME=VALUE]

Under Xvfb with trayer as the XEmbed tray, a private D-Bus session bus and
dunst as the notification service (as on a desktop),
against the fake provider publishing the program's own version (no update),
in one run, for both programs, alternating which goes first in a pair:
  - process start to the tray icon's window being mapped in the tray, taken
    from X events by bench_startup_watch (it also starts the program);
  - for the program, process start to the first request in the fake
    provider's request log (the provider of tools/, on the build's edition
    ports; profile made by kvt_make_profile);
  - RSS after IDLE seconds of idle: for the bare program counted from its
    icon, for the program from its sign-in (the status answer logged).
Prints every pair and the medians, each as a ratio to the bare program.

Unless --no-https, each pair also runs the HTTPS yardstick,
bench_tray_bare_https (the bare tray plus one GET through libcurl and OpenSSL
to the fake provider's status page, trusting the build's provider CA, on a
worker started after the icon); its RSS is taken IDLE seconds after its
request was logged, and the program's signed-in RSS is set against it. Then,
with the provider stopped, --offline-pairs more rounds of all three (default:
as many as --pairs, 0 skips them): RSS IDLE seconds after the icon with no
provider reachable.

--dump DIR keeps /proc/PID/smaps of each program at the moment its RSS is
read (the last round of each phase wins: smaps-PHASE-NAME), and runs one
more signed-in round under LD_DEBUG=statistics (ld-NAME.PID). smaps_diff.py
sets two of them side by side, by mapping. --program-env sets a variable for
the program alone (a trial, e.g. MALLOC_ARENA_MAX=2).

Everything the programs write goes to BUILD_DIR/bench/startup-home/ (XDG
folders and HOME), never to the user's home. Traffic stays on loopback.
"""
import argparse
import datetime
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tools"))
from fake_provider import build_ca_args  # noqa: E402  (the certificate the build trusts)
sys.path.insert(0, os.path.dirname(HERE))
from benchlib import cache_value, free_display, rss_kib, wait_for  # noqa: E402


class Bench:
    def __init__(self, args):
        self.build = os.path.abspath(args.build)
        self.idle = args.idle
        self.notifier = not args.no_notifier
        self.home = os.path.join(self.build, "bench", "startup-home")
        self.procs = []
        stat_port = re.search(r"(\d+)$", cache_value(self.build, "KVT_STAT_HOST"))
        web_port = re.search(r"(\d+)$", cache_value(self.build, "KVT_WEB_HOST"))
        self.ca_dir = cache_value(self.build, "KVT_PROVIDER_CA_DIR")
        if not (stat_port and web_port and self.ca_dir and os.path.exists(os.path.join(self.ca_dir, "server.pem"))):
            raise SystemExit("FAIL: the build has no loopback edition ports or no provider CA (use the test preset)")
        self.stat_port, self.web_port = stat_port.group(1), web_port.group(1)
        self.fp_state = os.path.join(self.build, "fake-provider")
        self.program = os.path.join(self.build, "bin", "kvtquelt")
        self.bare = os.path.join(self.build, "bench", "bench_tray_bare")
        self.https = os.path.join(self.build, "bench", "bench_tray_bare_https") if args.https else None
        self.dump = os.path.abspath(args.dump) if args.dump else None
        self.online = True
        self.program_env = dict(kv.split("=", 1) for kv in args.program_env)
        self.watch = os.path.join(self.build, "bench", "bench_startup_watch")
        self.make_profile = os.path.join(self.build, "tests", "kvt_make_profile")
        if not os.path.exists(self.make_profile):
            self.make_profile = os.path.join(self.build, "kvt_make_profile")
        for path in (self.program, self.bare, self.watch, self.make_profile, self.https):
            if path and not os.access(path, os.X_OK):
                raise SystemExit("FAIL: %s is not built" % path)
        # The provider publishes our own version: no update is offered, as for
        # a user who is up to date.
        self.version = cache_value(self.build, "CMAKE_PROJECT_VERSION")

    def start(self, args, **kw):
        p = subprocess.Popen(args, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)
        self.procs.append(p)
        return p

    def setup(self):
        shutil.rmtree(self.home, ignore_errors=True)
        os.makedirs(self.home)
        env = dict(os.environ)
        env.update(HOME=self.home, XDG_CONFIG_HOME=self.home + "/config", XDG_CACHE_HOME=self.home + "/cache",
                   XDG_DATA_HOME=self.home + "/data", XDG_RUNTIME_DIR=self.home + "/run",
                   QT_QPA_PLATFORM="xcb", LC_ALL="C.UTF-8")
        for k in ("DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "QT_LOGGING_RULES", "QT_STYLE_OVERRIDE"):
            env.pop(k, None)
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
        self.env = env
        display = free_display()
        env["DISPLAY"] = ":%d" % display
        self.start(["Xvfb", env["DISPLAY"], "-screen", "0", "1024x600x24", "-nolisten", "tcp"])
        wait_for(lambda: os.path.exists("/tmp/.X11-unix/X%d" % display), 10, "Xvfb")
        # A desktop has a session bus; a private one, so nothing else answers.
        bus = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                             env=env, capture_output=True, text=True, check=True).stdout.split()
        env["DBUS_SESSION_BUS_ADDRESS"], self.bus_pid = bus[0], int(bus[1])
        # And a notification service, which shows the balloons.
        if self.notifier:
            self.start(["dunst"])
        self.start(["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "200",
                    "--height", "28", "--transparent", "false", "--tint", "0xffffff"])
        ready = os.path.join(self.home, "provider-ready.json")
        self.provider = self.start([sys.executable, os.path.join(SOURCE, "tools", "fake_provider.py"), "--state-dir", self.fp_state,
                    "--https-port", self.stat_port, "--http-port", self.web_port, "--ready-file", ready,
                    "--new-message-after", "0", "--published-version", self.version] + build_ca_args(self.ca_dir))
        info = wait_for(lambda: os.path.exists(ready) and json.load(open(ready)), 30, "the fake provider")
        self.log = info["requests_log"]
        subprocess.run([self.make_profile, "Дом", "demo", "demo"], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        # trayer takes its selection a moment after it starts.
        time.sleep(1.0)

    def control(self, path):
        urllib.request.urlopen("http://127.0.0.1:%s%s" % (self.web_port, path), timeout=10).read()

    def requests(self):
        try:
            with open(self.log, encoding="utf-8") as f:
                return [json.loads(l) for l in f if l.strip()]
        except (OSError, ValueError):
            return []

    def stop_provider(self):
        """From here on no provider answers: its ports refuse connections."""
        self.provider.send_signal(signal.SIGTERM)
        self.provider.wait(10)
        self.online = False

    def run_one(self, program, project, phase="", extra_env=None):
        https = program == self.https
        if (project or https) and self.online:
            self.control("/control/scenario?name=normal")
            self.control("/control/clear")
        env = dict(self.env)
        if https:
            env.update(BARE_HTTPS_URL="https://localhost:%s/tray/index.php?uname=bare&upass=bare" % self.stat_port,
                       BARE_HTTPS_CA=os.path.join(self.ca_dir, "ca.pem"))
        if project:
            env.update(self.program_env)
        env.update(extra_env or {})
        # The program's own output is kept for a look when a run fails.
        with open(os.path.join(self.home, os.path.basename(program) + ".log"), "ab") as log:
            watch = subprocess.Popen([self.watch, "--timeout", "30", program], env=env,
                                     stdout=subprocess.PIPE, stderr=log, text=True)
        line = watch.stdout.readline()
        fields = dict(kv.split("=", 1) for kv in line.split())
        pid, start, map_ms = int(fields["pid"]), float(fields["start"]), float(fields["map_ms"])
        result = {"map_ms": map_ms, "late": fields.get("late") == "1"}
        try:
            if map_ms < 0:
                raise SystemExit("FAIL: %s never mapped a tray icon (its output: %s)" % (
                    program, os.path.join(self.home, os.path.basename(program) + ".log")))
            if project and self.online:
                def signed_in():
                    reqs = self.requests()
                    done = [r for r in reqs if r["path"] == "/tray/index.php?uname=demo&upass=demo"]
                    return (reqs, done) if done else None
                reqs, done = wait_for(signed_in, 30, "the sign-in")
                times = [datetime.datetime.fromisoformat(r["time"]).timestamp() for r in reqs]
                result["first_ms"] = (min(times) - start) * 1e3
                result["first_path"] = reqs[times.index(min(times))]["path"]
                tray = [t for t, r in zip(times, reqs) if r["path"].startswith("/tray/")]
                result["status_ms"] = (min(tray) - start) * 1e3
                ready_at = datetime.datetime.fromisoformat(done[0]["time"]).timestamp()
            elif https and self.online:
                def answered():
                    done = [r for r in self.requests() if "uname=bare" in r["path"]]
                    return done[0] if done else None
                ready_at = datetime.datetime.fromisoformat(wait_for(answered, 30, "the yardstick's request")["time"]).timestamp()
                result["request_ms"] = (ready_at - start) * 1e3
            else:
                ready_at = start + map_ms / 1e3
            time.sleep(max(0.0, ready_at + self.idle - time.time()))
            result["rss"], result["pss"] = rss_kib(pid)
            if self.dump and phase:
                shutil.copyfile("/proc/%d/smaps" % pid,
                                os.path.join(self.dump, "smaps-%s-%s" % (phase, os.path.basename(program))))
        finally:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                watch.wait(10)
            except subprocess.TimeoutExpired:
                os.kill(pid, signal.SIGKILL)
                watch.wait()
        return result

    def teardown(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
        if getattr(self, "bus_pid", None):
            try:
                os.kill(self.bus_pid, signal.SIGTERM)
            except ProcessLookupError:
                pass


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("build")
    ap.add_argument("--pairs", type=int, default=7)
    ap.add_argument("--idle", type=float, default=5.0)
    ap.add_argument("--no-notifier", action="store_true",
                    help="no notification service: the program draws its balloons itself")
    ap.add_argument("--no-https", dest="https", action="store_false",
                    help="only the bare tray as the yardstick, as before")
    ap.add_argument("--offline-pairs", type=int, default=None,
                    help="rounds with no provider reachable (default: --pairs; 0: none)")
    ap.add_argument("--dump", metavar="DIR", help="keep smaps and LD_DEBUG=statistics output here")
    ap.add_argument("--program-env", metavar="NAME=VALUE", action="append", default=[],
                    help="set in the program's environment only (e.g. MALLOC_ARENA_MAX=2), for a trial")
    args = ap.parse_args()
    if args.pairs < 5:
        raise SystemExit("at least 5 pairs")
    if args.offline_pairs is None:
        args.offline_pairs = args.pairs if args.https else 0
    if args.offline_pairs and (args.offline_pairs < 5 or not args.https):
        raise SystemExit("offline rounds: at least 5, and not with --no-https")
    if args.dump:
        os.makedirs(args.dump, exist_ok=True)
    b = Bench(args)
    # Ended from outside, it still takes its display, tray and provider down.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        b.setup()
        # One of each first, unmeasured: libraries and fonts into the page cache.
        b.run_one(b.bare, False)
        b.run_one(b.program, True)
        if b.https:
            b.run_one(b.https, False)
        pairs = []
        https = []
        print("pair  bare icon  prog icon  ratio  first req  req-icon  bare RSS  prog RSS  ratio  (PSS bare/prog)")
        for i in range(args.pairs):
            if i % 2 == 0:
                bare = b.run_one(b.bare, False, "online")
                sec = b.run_one(b.https, False, "online") if b.https else None
                prog = b.run_one(b.program, True, "online")
            else:
                prog = b.run_one(b.program, True, "online")
                sec = b.run_one(b.https, False, "online") if b.https else None
                bare = b.run_one(b.bare, False, "online")
            pairs.append((bare, prog))
            https.append(sec)
            print("%4d %8.1f ms %8.1f ms %6.2f %8.1f ms %7.1f ms %6.1f MiB %6.1f MiB %5.2f  (%.1f/%.1f MiB)%s" % (
                i + 1, bare["map_ms"], prog["map_ms"], prog["map_ms"] / bare["map_ms"], prog["first_ms"],
                prog["first_ms"] - prog["map_ms"], bare["rss"] / 1024, prog["rss"] / 1024, prog["rss"] / bare["rss"],
                bare["pss"] / 1024, prog["pss"] / 1024,
                "  (late select: %s)" % ",".join(n for n, r in (("bare", bare), ("program", prog)) if r["late"]) if bare["late"] or prog["late"] else ""))
            if sec:
                print("     https yardstick: icon %.1f ms, request %.1f ms after start, RSS %.1f MiB (PSS %.1f); "
                      "program / it %.2f" % (sec["map_ms"], sec["request_ms"], sec["rss"] / 1024, sec["pss"] / 1024,
                                             prog["rss"] / sec["rss"]))
        med = statistics.median
        icon_ratio = med(p["map_ms"] / q["map_ms"] for q, p in pairs)
        gap = med(p["first_ms"] - p["map_ms"] for q, p in pairs)
        rss_ratio = med(p["rss"] / q["rss"] for q, p in pairs)
        print()
        print("medians of %d pairs:" % len(pairs))
        print("  icon mapped      bare %.1f ms, program %.1f ms, ratio %.2f (target <= 1.30)" % (
            med(q["map_ms"] for q, p in pairs), med(p["map_ms"] for q, p in pairs), icon_ratio))
        print("  first request    %.1f ms after start, %.1f ms after the icon (target <= 50); first: %s" % (
            med(p["first_ms"] for q, p in pairs), gap, pairs[0][1]["first_path"]))
        print("  first /tray/ request (HTTPS) %.1f ms after start, %.1f ms after the icon" % (
            med(p["status_ms"] for q, p in pairs), med(p["status_ms"] - p["map_ms"] for q, p in pairs)))
        print("  RSS after %.0f s   bare %.1f MiB, program %.1f MiB, ratio %.2f (target <= 1.25)" % (
            args.idle, med(q["rss"] for q, p in pairs) / 1024, med(p["rss"] for q, p in pairs) / 1024, rss_ratio))
        print("  PSS after %.0f s   bare %.1f MiB, program %.1f MiB" % (
            args.idle, med(q["pss"] for q, p in pairs) / 1024, med(p["pss"] for q, p in pairs) / 1024))
        if b.https:
            print("  signed in: RSS %.0f s after the status request, program %.1f MiB against the HTTPS yardstick "
                  "%.1f MiB %.0f s after its request: ratio %.2f (PSS %.1f against %.1f MiB)" % (
                      args.idle, med(p["rss"] for q, p in pairs) / 1024, med(s["rss"] for s in https) / 1024,
                      args.idle, med(p["rss"] / s["rss"] for (q, p), s in zip(pairs, https)),
                      med(p["pss"] for q, p in pairs) / 1024, med(s["pss"] for s in https) / 1024))
            print("  HTTPS yardstick  icon %.1f ms, its request %.1f ms after start" % (
                med(s["map_ms"] for s in https), med(s["request_ms"] for s in https)))
        if b.dump and b.https:
            # One more signed-in round, for the loader's own count only.
            for program, project in ((b.bare, False), (b.https, False), (b.program, True)):
                b.run_one(program, project, extra_env={
                    "LD_DEBUG": "statistics",
                    "LD_DEBUG_OUTPUT": os.path.join(b.dump, "ld-" + os.path.basename(program))})
        if args.offline_pairs:
            b.stop_provider()
            rounds = []
            print()
            print("no provider reachable (RSS %.0f s after the icon):" % args.idle)
            print("pair  bare RSS  https RSS  prog RSS  prog/bare  prog/https  prog icon/bare icon")
            order = ((b.bare, False), (b.https, False), (b.program, True))
            for i in range(args.offline_pairs):
                got = {}
                for program, project in (order if i % 2 == 0 else reversed(order)):
                    got[program] = b.run_one(program, project, "offline")
                bare, sec, prog = got[b.bare], got[b.https], got[b.program]
                rounds.append((bare, sec, prog))
                print("%4d %6.1f MiB %6.1f MiB %6.1f MiB %6.2f %10.2f %10.2f" % (
                    i + 1, bare["rss"] / 1024, sec["rss"] / 1024, prog["rss"] / 1024, prog["rss"] / bare["rss"],
                    prog["rss"] / sec["rss"], prog["map_ms"] / bare["map_ms"]))
            print("medians of %d rounds: RSS bare %.1f, HTTPS yardstick %.1f, program %.1f MiB; "
                  "program / bare %.2f, program / HTTPS yardstick %.2f; icon ratio %.2f" % (
                      len(rounds), med(r[0]["rss"] for r in rounds) / 1024, med(r[1]["rss"] for r in rounds) / 1024,
                      med(r[2]["rss"] for r in rounds) / 1024, med(r[2]["rss"] / r[0]["rss"] for r in rounds),
                      med(r[2]["rss"] / r[1]["rss"] for r in rounds), med(r[2]["map_ms"] / r[0]["map_ms"] for r in rounds)))
    finally:
        b.teardown()


if __name__ == "__main__":
    main()
