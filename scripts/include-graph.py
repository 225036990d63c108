#!/usr/bin/env python3
"""Prints which folders of the stand-in include which, from the #include lines of its sources.

Usage: scripts/include-graph.py [--dot] [--check]

Every arrow must point down the layers below (top first); within the engine, the server and
the protocol see only engine/interface. --check prints nothing but the arrows that break
that rule and fails when there is one; the build runs it.
"""
import os
import re
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "standin")

# Top to bottom. A folder may include only folders of a lower layer.
LAYERS = [
    ["main"],
    ["server"],
    ["tds"],
    ["engine"],
    ["engine/statements", "engine/procedures", "engine/maintenance"],
    ["engine/translation"],
    ["engine/errors"],
    ["engine/catalog"],
    ["engine/session"],
    ["engine/values", "engine/interface"],
    ["sql", "storage", "backup"],
    ["common"],
]
RANK = {folder: rank for rank, folders in enumerate(LAYERS) for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(path):
    relative = os.path.relpath(path, ROOT)
    folder = os.path.dirname(relative)
    return folder if folder else "main"


def sources():
    for directory, subdirectories, files in os.walk(ROOT):
        subdirectories[:] = sorted(d for d in subdirectories if d != "tests")
        for name in sorted(files):
            if name.endswith((".h", ".cpp")):
                yield os.path.join(directory, name)


def edges():
    counts = {}
    for path in sources():
        with open(path, encoding="utf-8") as source:
            text = source.read()
        for included in INCLUDE.findall(text):
            target = os.path.join(ROOT, included)
            if not os.path.exists(target):
                target = os.path.join(os.path.dirname(path), included)
            if not os.path.exists(target):
                continue
            edge = (folder_of(path), folder_of(target))
            if edge[0] != edge[1]:
                counts[edge] = counts.get(edge, 0) + 1
    return counts


def allowed(source, target):
    if source not in RANK or target not in RANK:
        return False
    outside_engine = not source.startswith("engine")
    if outside_engine and target.startswith("engine") and target != "engine/interface":
        return False
    return RANK[target] > RANK[source]


def main(arguments):
    counts = edges()
    ordered = sorted(counts, key=lambda e: (RANK.get(e[0], -1), e[0], RANK.get(e[1], -1), e[1]))
    wrong = [e for e in ordered if not allowed(*e)]
    if "--check" in arguments:
        for source, target in wrong:
            print(f"standin/{source} must not include standin/{target}", file=sys.stderr)
        return 1 if wrong else 0
    if "--dot" in arguments:
        print("digraph standin {")
        for source, target in ordered:
            print(f'    "{source}" -> "{target}" [label={counts[(source, target)]}];')
        print("}")
        return 0
    for source, target in ordered:
        mark = "" if (source, target) not in wrong else "   <-- against the layers"
        print(f"{source:20} -> {target:20} {counts[(source, target)]:3} includes{mark}")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
