#!/usr/bin/env python3
# Finds include circles among the assembler's files, from their #include lines.
# Usage: python3 tests/include_circles.py [DIR]   (DIR defaults to assembler, from the repository root)
# A unit is a header with its source file (parse/line.h and parse/line.cpp); unit A depends on unit
# B when a file of A includes B's header. Prints every group of units that reach each other (a
# strongly connected component of more than one unit), the count of elementary circles, and exits 1
# when there is any.
import os, re, sys
root = sys.argv[1] if len(sys.argv) > 1 else "assembler"
units, edges = set(), {}
for d, _, files in os.walk(root):
    for f in files:
        if not f.endswith((".h", ".cpp")): continue
        path = os.path.join(d, f)
        unit = os.path.splitext(os.path.relpath(path, root))[0]
        units.add(unit)
        for line in open(path):
            m = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
            if m:
                target = os.path.splitext(m.group(1))[0]
                if target != unit: edges.setdefault(unit, set()).add(target)
units |= {t for ts in edges.values() for t in ts}
# Tarjan's strongly connected components
index, low, stack, on, sccs, n = {}, {}, [], set(), [], [0]
def visit(v):
    index[v] = low[v] = n[0]; n[0] += 1; stack.append(v); on.add(v)
    for w in edges.get(v, ()):
        if w not in index: visit(w); low[v] = min(low[v], low[w])
        elif w in on: low[v] = min(low[v], index[w])
    if low[v] == index[v]:
        comp = []
        while True:
            w = stack.pop(); on.discard(w); comp.append(w)
            if w == v: break
        if len(comp) > 1: sccs.append(sorted(comp))
sys.setrecursionlimit(10000)
for u in sorted(units):
    if u not in index: visit(u)
# elementary circles (Johnson-like simple search, the graph is small)
circles = 0
order = sorted(units)
for i, s in enumerate(order):
    allowed = set(order[i:])
    def dfs(v, seen):
        global circles
        for w in edges.get(v, ()):
            if w == s: circles += 1
            elif w in allowed and w not in seen and w > s: dfs(w, seen | {w})
    dfs(s, {s})
for comp in sccs: print("circle among:", " ".join(comp))
print(f"{len(units)} units, {sum(len(v) for v in edges.values())} include edges, "
      f"{len(sccs)} groups in circles ({sum(map(len, sccs))} units), {circles} elementary circles")
sys.exit(1 if sccs else 0)
