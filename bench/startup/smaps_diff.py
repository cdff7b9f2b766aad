#!/usr/bin/env python3
"""Resident memory of two processes side by side, by mapping.

    bench/startup/smaps_diff.py SMAPS_A SMAPS_B [--top 25] [--markdown]

Each file is a copy of /proc/PID/smaps (run.py --dump keeps them). Mappings
are grouped by what backs them: each file by its name (a library's code,
data and relro together), [heap], [stack], anonymous memory, fonts and the
fontconfig cache as two groups. Prints the groups with the largest
difference in Rss (B - A), then the totals.
"""
import argparse
import collections
import os


def group(path):
    if not path:
        return "[anonymous]"
    if path.startswith("/usr/share/fonts/") or path.startswith("/usr/local/share/fonts/"):
        return "fonts"
    if "/fontconfig/" in path:
        return "fontconfig cache"
    if path.startswith("["):
        return "[stack]" if path.startswith("[stack") else path
    if path.startswith("/memfd:") or path.startswith("/dev/shm/") or path.startswith("/SYSV"):
        return "shared memory"
    return os.path.basename(path.replace(" (deleted)", ""))


def read(path):
    sizes = collections.Counter()
    pss = collections.Counter()
    name = None
    with open(path) as f:
        for line in f:
            first = line.split(None, 1)[0]
            if "-" in first and not first.endswith(":"):
                parts = line.split(None, 5)
                name = group(parts[5].strip() if len(parts) > 5 else "")
            elif first == "Rss:":
                sizes[name] += int(line.split()[1])
            elif first == "Pss:":
                pss[name] += int(line.split()[1])
    return sizes, pss


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("a")
    ap.add_argument("b")
    ap.add_argument("--top", type=int, default=25)
    ap.add_argument("--markdown", action="store_true")
    args = ap.parse_args()
    a, apss = read(args.a)
    b, bpss = read(args.b)
    names = sorted(set(a) | set(b), key=lambda n: -(b[n] - a[n]))
    rows = [n for n in names if b[n] != a[n]][:args.top]
    la, lb = os.path.basename(args.a), os.path.basename(args.b)
    if args.markdown:
        print("| Mapping | %s RSS KiB | %s RSS KiB | Difference KiB |" % (la, lb))
        print("|---|---|---|---|")
        for n in rows:
            print("| %s | %d | %d | %+d |" % (n, a[n], b[n], b[n] - a[n]))
        rest = sum(b[n] - a[n] for n in names if n not in rows)
        print("| everything else | | | %+d |" % rest)
        print("| total | %d | %d | %+d |" % (sum(a.values()), sum(b.values()), sum(b.values()) - sum(a.values())))
    else:
        print("%-36s %10s %10s %10s" % ("mapping", la[:10], lb[:10], "B - A"))
        for n in rows:
            print("%-36s %10d %10d %+10d" % (n[:36], a[n], b[n], b[n] - a[n]))
        print("%-36s %10d %10d %+10d  (PSS %d / %d)" % ("total", sum(a.values()), sum(b.values()),
                                                        sum(b.values()) - sum(a.values()),
                                                        sum(apss.values()), sum(bpss.values())))


if __name__ == "__main__":
    main()
