#!/usr/bin/env python3
"""The call tree a debugger's call-graph window should show, from GCC's own call graph (.ci files
of -fcallgraph-info) and stack use (.su files of -fstack-usage) of every unit of a program.

Figures of a function: its own frame from .su; its stack total is its frame plus the largest total
of its callees; a call back into a function on the current call path (recursion), a call through a
pointer and a call more than LIMIT levels below the function the walk started from add nothing but
mark the function (1, 2 and 4); the depth is the number of call levels below it. Walks start from
the root functions (called by no other function) in the order given, and every function keeps the
figures of the first walk that reached it; a function no walk reached gets a walk of its own when
its node is made. Children of a node are its callees, one node per callee with all its call sites
(a call through a pointer is a node of its own each time); a callee that is the node's function or
one above it is a recursion node without children.

Usage: callgraph_oracle.py <folder with .ci and .su files> <root,root,...> > tree.json
Prints {"roots": [...], "max_paths": {root: [...]}, "tree": [node...]}, a node being
{"name", "total", "local", "depth", "sites", "children"}.
"""
import glob
import json
import os
import re
import sys

LIMIT = 30
RECURSION, POINTER, CUT = 1, 2, 4
INDIRECT = "__indirect_call"


def read(folder):
    frames, callees = {}, {}
    for path in sorted(glob.glob(os.path.join(folder, "*.su"))):
        for line in open(path):
            fields = line.rstrip("\n").split("\t")
            if len(fields) == 3:
                frames[fields[0].rsplit(":", 1)[1]] = int(fields[1])
    edge = re.compile(r'edge: \{ sourcename: "([^"]+)" targetname: "([^"]+)"')
    node = re.compile(r'node: \{ title: "([^"]+)"')
    for path in sorted(glob.glob(os.path.join(folder, "*.ci"))):
        text = open(path).read()
        for name in node.findall(text):
            if name != INDIRECT:
                callees.setdefault(name, [])
        for source, target in edge.findall(text):
            callees.setdefault(source, []).append(target)
    return frames, callees


class Oracle:
    def __init__(self, frames, callees):
        self.frames, self.callees = frames, callees
        self.memo = {}  # name -> (total, flags, depth)

    def step(self, name, depth, on_path):
        if depth > LIMIT:
            return CUT
        if name == INDIRECT or name not in self.frames:
            return POINTER
        if name in on_path:
            return RECURSION
        if name in self.memo:
            return 0
        on_path.add(name)
        below, flags, levels = 0, 0, 0
        for callee in self.callees.get(name, []):
            result = self.step(callee, depth + 1, on_path)
            if result:
                flags |= result
                levels = max(levels, 1)
            else:
                total, child_flags, child_levels = self.memo[callee]
                flags |= child_flags
                below = max(below, total)
                levels = max(levels, child_levels + 1)
        on_path.discard(name)
        self.memo[name] = (self.frames[name] + below, flags, levels)
        return 0

    def figures(self, name):
        if name not in self.memo:
            self.step(name, 0, set())
        return self.memo[name]

    def heaviest_path(self, root):
        path = [root]
        while True:
            best, best_total = None, -1
            for callee in self.callees.get(path[-1], []):
                if callee == path[-1] or callee in path or callee not in self.memo:
                    continue
                if self.memo[callee][0] > best_total:
                    best, best_total = callee, self.memo[callee][0]
            if best is None:
                return path
            path.append(best)

    def node(self, name, above, sites):
        if name == INDIRECT:
            return {"name": "<fp-call>", "total": "N/A", "local": "N/A", "depth": "0", "sites": sites,
                    "children": []}
        total, flags, levels = self.figures(name)
        local = str(self.frames[name])
        depth = str(levels)
        recursion = name in above
        if recursion:
            flags = RECURSION
        for bit, mark in ((RECURSION, " + R"), (POINTER, " + FP"), (CUT, " + ?")):
            if flags & bit:
                depth += mark
        if recursion:
            return {"name": name + " <recursion>", "total": "N/A", "local": "N/A", "depth": depth,
                    "sites": sites, "children": []}
        calls = self.callees.get(name, [])
        if not calls:
            shown_total = local
        elif flags and total < 1:
            shown_total = "N/A"
        else:
            shown_total = str(total) + ("+" if flags else "")
        order, counts = [], {}
        for callee in calls:
            if callee == INDIRECT:
                order.append((callee, 1))
            elif callee not in counts:
                counts[callee] = 1
                order.append((callee, None))
            else:
                counts[callee] += 1
        children = [self.node(callee, above + [name], n if n else counts[callee]) for callee, n in order]
        return {"name": name, "total": shown_total, "local": local, "depth": depth, "sites": sites,
                "children": children}


def main():
    frames, callees = read(sys.argv[1])
    order = [name for name in sys.argv[2].split(",") if name]
    called = {target for source, targets in callees.items() for target in targets if target != source}
    roots = [name for name in order if name in callees and name not in called]
    oracle = Oracle(frames, callees)
    for root in roots:
        oracle.step(root, 0, set())
    result = {"roots": roots, "max_paths": {root: oracle.heaviest_path(root) for root in roots}}
    result["tree"] = [oracle.node(root, [], 0) for root in roots]
    json.dump(result, sys.stdout, indent=1)


if __name__ == "__main__":
    main()
