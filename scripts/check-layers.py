#!/usr/bin/env python3
"""Fails on an #include that points up a layer or closes a circle of folders.

The layers are the rows of the README's "Source layout" table: a row starts
with its number and names its folders in backticks. A folder named in two
rows is split by kind: "(logic)" takes its plain files, "(windows)" its
window files (tfm*, *_gui.*, *.ui), which go to the ui library.

    scripts/check-layers.py [SOURCE_DIR]
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def is_window_file(name):
    return name.startswith("tfm") or "_gui." in name or name.endswith(".ui")


def read_layers(readme):
    text = open(readme, encoding="utf-8").read()
    start = text.find("## Source layout")
    if start < 0:
        sys.exit("check-layers: no 'Source layout' section in " + readme)
    end = text.find("\n## ", start + 1)
    section = text[start:end if end > 0 else len(text)]
    layers = {}  # (folder, kind) -> layer; kind "logic", "windows" or None for both
    for line in section.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) < 2 or not cells[0].isdigit():
            continue
        layer = int(cells[0])
        kind = "logic" if "(logic)" in cells[1] else "windows" if "(windows)" in cells[1] else None
        for folder in re.findall(r"`([\w.-]+)/`", cells[1]):
            layers[(folder, kind)] = layer
    if not layers:
        sys.exit("check-layers: the 'Source layout' table names no layers")
    return layers


def layer_of(layers, folder, name):
    kind = "windows" if is_window_file(name) else "logic"
    if (folder, kind) in layers:
        return layers[(folder, kind)]
    return layers.get((folder, None))


def find_cycle(edges):
    """One circle of folders as a list, or None."""
    state = {}
    stack = []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == 1:
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = 2
        return None

    for node in sorted(edges):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    layers = read_layers(os.path.join(root, "README.md"))
    folders = sorted({folder for folder, _ in layers})
    errors = []
    edges = {}
    for folder in folders:
        path = os.path.join(root, folder)
        if not os.path.isdir(path):
            errors.append("%s/: named in the layout table but missing" % folder)
            continue
        for name in sorted(os.listdir(path)):
            if not name.endswith((".h", ".cpp")):
                continue
            own = layer_of(layers, folder, name)
            if own is None:
                errors.append("%s/%s: its kind of file has no layer" % (folder, name))
                continue
            text = open(os.path.join(path, name), encoding="utf-8").read()
            for included in INCLUDE.findall(text):
                parts = included.split("/")
                if len(parts) != 2 or (parts[0], None) not in layers and (parts[0], "logic") not in layers \
                        and (parts[0], "windows") not in layers:
                    continue  # generated headers (edition.h, ui_*.h) and the like
                target = layer_of(layers, parts[0], parts[1])
                if target is None:
                    errors.append("%s/%s includes %s, whose kind has no layer" % (folder, name, included))
                elif target > own:
                    errors.append("%s/%s (layer %d) includes %s (layer %d): points up"
                                  % (folder, name, own, included, target))
                if parts[0] != folder:
                    edges.setdefault(folder, set()).add(parts[0])
    # Any other folder of sources must be in the table too.
    skip = {"tests", "bench", "fuzz", "tools", "build", "resources", "packaging", "cmake", "scripts", "docs"}
    for name in sorted(os.listdir(root)):
        path = os.path.join(root, name)
        if name.startswith(".") or name in skip or name in folders or not os.path.isdir(path):
            continue
        if any(f.endswith((".h", ".cpp")) for f in os.listdir(path)):
            errors.append("%s/: holds sources but is not in the layout table" % name)
    cycle = find_cycle(edges)
    if cycle:
        errors.append("folders include each other in a circle: " + " -> ".join(c + "/" for c in cycle))
    for e in errors:
        print("check-layers: " + e)
    if errors:
        return 1
    print("check-layers: %d folders, every include points down or across without a circle" % len(folders))
    return 0


if __name__ == "__main__":
    sys.exit(main())
