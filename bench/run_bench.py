#!/usr/bin/env python3
"""The tavrik benchmark: builds an optimised tavrik, generates programs of several sizes, checks that
tavrik and the peer assembler (64tass) give the same bytes, then times whole runs and prints lines per
second, source megabytes per second and peak resident memory, with and without a listing, beside the
peer's time and the ratio of the two. Then the adversarial inputs (bench/gen_adversarial.py), each at
several sizes, with 64tass and dasm where they can express them: time per item, the scaling exponent
and the ratio to the fastest peer.

usage: run_bench.py [--runs N] [--banks 8,32,128] [--adversarial KIND=N,N,..;...] [--only WHAT]
                    [--tavrik PATH] [--work DIR] [--no-build]
"""
import argparse
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
BUILD = os.path.join(ROOT, "build-bench")
TAVRIK = os.path.join(BUILD, "assembler", "tavrik")
PEER = "64tass"
PEER_ARGS = ["-C", "-q", "-Wno-jmp-bug", "-f", "-o", "out.bin", "main.s"]
HEADER_SIZE = 16

# How each assembler is run on an adversarial input, in its own folder of the generated input.
COMMANDS = {
    "tavrik": None,  # filled in by main: [TAVRIK, "-l0", "MAIN.ASM"]
    "64tass": ["64tass", "-C", "-q", "-Wno-jmp-bug", "-f", "-o", "out.bin", "main.s"],
    "dasm": ["dasm", "main.s", "-f3", "-oout.bin", "-m1048576"],  # -m: no 640 KB cap
}
OUTPUTS = {"tavrik": "MAIN.NES", "64tass": "out.bin", "dasm": "out.bin"}

# The adversarial inputs and their sizes (items). The smallest size is large enough for the items'
# time to stand well above the noise of a run's fixed cost.
ADVERSARIAL = {
    "globals": [10000, 100000, 1000000],
    "locals": [10000, 100000, 500000],
    "macros": [10000, 50000, 200000],
    "functions": [10000, 100000, 300000],
    "includes": [10000, 100000],
    "ifs": [10000, 100000, 500000],
}


def build():
    """Configures build-bench as a Release build at -O2 and builds tavrik."""
    subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release",
                    "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "--target", "tavrik", "-j"], check=True,
                   stdout=subprocess.DEVNULL)


CLOCK = "wall"  # or "cpu": user + system time of the child, steadier on a machine shared with others


def run_once(argv, cwd):
    """Runs argv in cwd; returns (seconds by CLOCK, exit status)."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    return (wall if CLOCK == "wall" else usage.ru_utime + usage.ru_stime), child.returncode


def peak_rss(argv, cwd):
    """Peak resident kilobytes of one run, read by /usr/bin/time. The launcher must be a small
    process: the kernel keeps a process's peak across exec, so a child forked from this Python
    script would report the script's own memory."""
    with tempfile.NamedTemporaryFile("r") as report:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + argv, cwd=cwd,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        return int(report.read().split()[-1])


def measure(argv, cwd, runs, rss=True):
    """Median wall time of runs whole runs (after one warm-up run) and the peak RSS of one more (None
    when rss is clear). A case whose warm-up run takes over a second is timed three times only, one
    over ten seconds not again (its warm-up time stands)."""
    warm_up, status = run_once(argv, cwd)
    if status != 0:
        raise SystemExit(f"{' '.join(argv)} in {cwd} exited with {status}")
    if warm_up > 10.0:
        return warm_up, None
    if warm_up > 1.0:
        runs = min(runs, 3)
    times = []
    for _ in range(runs):
        seconds, status = run_once(argv, cwd)
        if status != 0:
            raise SystemExit(f"{' '.join(argv)} in {cwd} exited with {status}")
        times.append(seconds)
    return statistics.median(times), peak_rss(argv, cwd) if rss else None


def generate(banks, work):
    """Generates the program of banks banks; returns (dir, lines, source bytes, peer lines)."""
    out = os.path.join(work, f"b{banks}")
    if os.path.isdir(out):
        shutil.rmtree(out)
    text = subprocess.run([sys.executable, os.path.join(HERE, "gen_program.py"), str(banks), out],
                          check=True, capture_output=True, text=True).stdout.split()
    return out, int(text[0]), int(text[1]), int(text[2])


def check_same_bytes(out):
    """Assembles once with each assembler and compares the banks after tavrik's header."""
    ours_dir, peer_dir = os.path.join(out, "tavrik"), os.path.join(out, "peer")
    result = subprocess.run([TAVRIK, "-l0", "MAIN.ASM"], cwd=ours_dir, capture_output=True, text=True)
    if result.returncode != 0:
        raise SystemExit(f"tavrik failed on {ours_dir}:\n{result.stdout[-2000:]}")
    result = subprocess.run([PEER] + PEER_ARGS, cwd=peer_dir, capture_output=True, text=True)
    if result.returncode != 0:
        raise SystemExit(f"{PEER} failed on {peer_dir}:\n{result.stderr[-2000:]}")
    with open(os.path.join(ours_dir, "MAIN.NES"), "rb") as f:
        ours = f.read()[HEADER_SIZE:]
    with open(os.path.join(peer_dir, "out.bin"), "rb") as f:
        peer = f.read()
    # The peer's flat output stops at its last byte written; tavrik writes whole banks.
    peer += bytes(max(0, len(ours) - len(peer)))
    if ours != peer:
        first = next(i for i in range(len(ours)) if ours[i] != peer[i])
        raise SystemExit(f"bytes differ in {out} at ${first:X} (bank {first // 8192})")
    return len(ours)


def run_program_sizes(args):
    """The generated program at each size: returns its rows."""
    rows = []
    for banks in (int(b) for b in args.banks.split(",")):
        out, lines, source_bytes, peer_lines = generate(banks, args.work)
        rom = check_same_bytes(out)
        ours_dir, peer_dir = os.path.join(out, "tavrik"), os.path.join(out, "peer")
        plain, plain_rss = measure([TAVRIK, "-l0", "MAIN.ASM"], ours_dir, args.runs)
        listed, listed_rss = measure([TAVRIK, "-l3", "MAIN.ASM"], ours_dir, args.runs)
        peer, peer_rss = measure([PEER] + PEER_ARGS, peer_dir, args.runs)
        listing_size = os.path.getsize(os.path.join(ours_dir, "MAIN.LST"))
        rows.append(dict(banks=banks, lines=lines, mb=source_bytes / 1e6, rom=rom, plain=plain,
                         plain_rss=plain_rss, listed=listed, listed_rss=listed_rss, peer=peer,
                         peer_rss=peer_rss, peer_lines=peer_lines, listing_mb=listing_size / 1e6))

    print(f"tavrik benchmark, median of {args.runs} runs ({CLOCK} time), same bytes as {PEER} checked "
          f"for every size")
    print()
    print(f"{'banks':>5} {'lines':>8} {'MB':>6} | {'tavrik -l0':>10} {'lines/s':>10} {'MB/s':>6} "
          f"{'RSS MB':>6} | {'-l3':>8} {'extra':>6} {'RSS MB':>6} | {PEER:>8} {'lines/s':>10} "
          f"{'RSS MB':>6} {'ratio':>6}")
    for r in rows:
        print(f"{r['banks']:>5} {r['lines']:>8} {r['mb']:>6.2f} | {r['plain'] * 1000:>8.1f}ms "
              f"{r['lines'] / r['plain']:>10,.0f} {r['mb'] / r['plain']:>6.1f} "
              f"{r['plain_rss'] / 1024:>6.1f} | {r['listed'] * 1000:>6.1f}ms "
              f"{(r['listed'] / r['plain'] - 1) * 100:>5.0f}% {r['listed_rss'] / 1024:>6.1f} | "
              f"{r['peer'] * 1000:>6.1f}ms {r['peer_lines'] / r['peer']:>10,.0f} "
              f"{r['peer_rss'] / 1024:>6.1f} {r['peer'] / r['plain']:>5.2f}x")
    print()
    return rows


def generate_adversarial(kind, n, work):
    """Generates one adversarial input; returns (folder, tavrik lines, assemblers that can run it)."""
    out = os.path.join(work, f"{kind}{n}")
    if os.path.isdir(out):
        shutil.rmtree(out)
    text = subprocess.run([sys.executable, os.path.join(HERE, "gen_adversarial.py"), kind, str(n), out],
                          check=True, capture_output=True, text=True).stdout.split()
    return out, int(text[0]), ["tavrik"] + text[1:]


def check_adversarial_bytes(out, who):
    """Runs each assembler once; checks the peers' bytes against tavrik's banks (gaps are zero in all
    three; a peer's flat file stops at its last byte). Returns the peers whose bytes were compared."""
    images = {}
    for name in who:
        folder = os.path.join(out, name)
        result = subprocess.run(COMMANDS[name], cwd=folder, capture_output=True, text=True)
        path = os.path.join(folder, OUTPUTS[name])
        if result.returncode != 0 or not os.path.exists(path):
            raise SystemExit(f"{name} failed on {folder}:\n{(result.stdout + result.stderr)[-2000:]}")
        with open(path, "rb") as f:
            images[name] = f.read()
    ours = images["tavrik"][HEADER_SIZE:]
    for name in who[1:]:
        peer = images[name] + bytes(max(0, len(ours) - len(images[name])))
        if peer.rstrip(b"\0") != ours.rstrip(b"\0"):
            raise SystemExit(f"bytes of {name} differ from tavrik's in {out}")


def run_adversarial(args, empty):
    """Each adversarial input at each size. empty holds each assembler's time for an empty source,
    which is taken off before the time per item is worked out. Returns the checks it adds."""
    checks = []
    print("Adversarial inputs: time per item = (median - empty run) / items; exponent = slope of")
    print("log(time - empty run) over log(items) from the smallest to the largest size; bytes of")
    print("every peer checked against tavrik's")
    print()
    print(f"{'input':>9} {'items':>7} | {'tavrik':>9} {'us/item':>8} | {'64tass':>9} {'us/item':>8} | "
          f"{'dasm':>9} {'us/item':>8} | {'vs fastest':>10}")
    for kind, sizes in args.adversarial.items():
        rows = []
        for n in sizes:
            out, _, who = generate_adversarial(kind, n, args.work)
            check_adversarial_bytes(out, who)
            times = {name: measure(COMMANDS[name], os.path.join(out, name), args.runs, rss=False)[0]
                     for name in who}
            rows.append((n, times))
            cells = []
            for name in ("tavrik", "64tass", "dasm"):
                if name in times:
                    per_item = max(times[name] - empty[name], 0) / n * 1e6
                    cells.append(f"{times[name] * 1000:>7.1f}ms {per_item:>8.3f}")
                else:
                    cells.append(f"{'-':>9} {'-':>8}")
            fastest = min(t for name, t in times.items() if name != "tavrik")
            print(f"{kind:>9} {n:>7} | " + " | ".join(cells) + f" | {fastest / times['tavrik']:>9.2f}x")
        exponents = []
        for name in ("tavrik", "64tass", "dasm"):
            if name not in rows[0][1]:
                exponents.append(f"{name} -")
                continue
            (n0, t0), (n1, t1) = (rows[0][0], rows[0][1][name]), (rows[-1][0], rows[-1][1][name])
            a, b = max(t0 - empty[name], 1e-6), max(t1 - empty[name], 1e-6)
            exponents.append(f"{name} {math.log(b / a) / math.log(n1 / n0):.2f}")
            if name == "tavrik":
                growth = (b / n1) / (a / n0)
        print(f"{'':>9} exponent: " + ", ".join(exponents))
        n_large, times_large = rows[-1]
        fastest = min(t for name, t in times_large.items() if name != "tavrik")
        checks.append((f"{kind}: time per item at {n_large} / at {rows[0][0]} = {growth:.2f} <= 1.5",
                       growth <= 1.5))
        checks.append((f"{kind}: at {n_large} items as fast as the fastest peer "
                       f"({fastest / times_large['tavrik']:.2f}x)", times_large["tavrik"] <= fastest))
    print()
    return checks


def measure_empty(args):
    """Each assembler's median time for an empty source."""
    out, _, who = generate_adversarial("empty", 0, args.work)
    runs = max(args.runs, 31)
    empty = {name: measure(COMMANDS[name], os.path.join(out, name), runs, rss=False)[0] for name in who}
    print("Empty source (fixed cost of a run), median of", runs, "runs: " +
          ", ".join(f"{name} {t * 1000:.2f} ms" for name, t in empty.items()))
    print()
    return empty


def parse_adversarial(text):
    """'globals=1000,10000;locals=1000' -> {kind: sizes}; '' keeps the defaults."""
    if not text:
        return dict(ADVERSARIAL)
    table = {}
    for part in text.split(";"):
        kind, _, sizes = part.partition("=")
        if kind not in ADVERSARIAL:
            raise SystemExit(f"unknown adversarial input {kind}: one of {', '.join(ADVERSARIAL)}")
        table[kind] = [int(n) for n in sizes.split(",")] if sizes else ADVERSARIAL[kind]
    return table


def main():
    global TAVRIK, CLOCK
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=11, help="timed runs per measurement (median)")
    parser.add_argument("--banks", default="8,32,128", help="program sizes in 8 KB banks")
    parser.add_argument("--adversarial", default="",
                        help="adversarial inputs and sizes, e.g. 'globals=1000,100000;locals' "
                             "(default: all of them at their default sizes)")
    parser.add_argument("--only", choices=["program", "adversarial"], help="run one half only")
    parser.add_argument("--tavrik", help="time this tavrik binary (implies --no-build)")
    parser.add_argument("--work", help="folder for the generated programs (default: a temporary one)")
    parser.add_argument("--no-build", action="store_true", help="use build-bench as it is")
    parser.add_argument("--clock", choices=["wall", "cpu"], default="wall",
                        help="time runs by the wall clock (default) or by the CPU time they took")
    args = parser.parse_args()
    args.adversarial = parse_adversarial(args.adversarial)
    CLOCK = args.clock
    if not os.access("/usr/bin/time", os.X_OK):
        raise SystemExit("/usr/bin/time is missing: apt-get install -y time")
    for tool in ("64tass", "dasm"):
        if shutil.which(tool) is None:
            raise SystemExit(f"{tool} is not installed: apt-get install -y {tool}")
    if args.tavrik:
        TAVRIK = os.path.abspath(args.tavrik)
    elif not args.no_build:
        build()
    COMMANDS["tavrik"] = [TAVRIK, "-l0", "MAIN.ASM"]
    keep = bool(args.work)
    args.work = args.work or tempfile.mkdtemp(prefix="tavrik-bench-")
    os.makedirs(args.work, exist_ok=True)

    empty = measure_empty(args)
    checks = []
    fastest_empty = min(t for name, t in empty.items() if name != "tavrik")
    checks.append((f"empty source as fast as the fastest peer ({empty['tavrik'] * 1000:.2f} ms vs "
                   f"{fastest_empty * 1000:.2f} ms)", empty["tavrik"] <= fastest_empty))
    if args.only != "adversarial":
        rows = run_program_sizes(args)
        small, large = rows[0], rows[-1]
        checks += [
            (f"peer ratio at {small['lines']} lines = {small['peer'] / small['plain']:.2f} >= 2.5",
             small["peer"] / small["plain"] >= 2.5),
            (f"peer ratio at {large['lines']} lines = {large['peer'] / large['plain']:.2f} >= 3",
             large["peer"] / large["plain"] >= 3),
            (f"peak RSS of the largest = {max(large['plain_rss'], large['listed_rss']) / 1024:.1f} MB"
             f" < 8 MB", max(large["plain_rss"], large["listed_rss"]) < 8 * 1024),
            (f"listing at level 3 costs at most 25% extra (worst "
             f"{max((r['listed'] / r['plain'] - 1) * 100 for r in rows):.0f}%)",
             all(r["listed"] <= 1.25 * r["plain"] for r in rows)),
        ]
    if args.only != "program":
        checks += run_adversarial(args, empty)
    for text, ok in checks:
        print(f"  {'holds' if ok else 'MISSED'}: {text}")
    if not keep:
        shutil.rmtree(args.work)


if __name__ == "__main__":
    main()
