#!/usr/bin/env python3
"""The tavrik benchmark: builds an optimised tavrik, generates programs of several sizes, checks that
tavrik and the peer assembler (64tass) give the same bytes, then times whole runs and prints lines per
second, source megabytes per second and peak resident memory, with and without a listing, beside the
peer's time and the ratio of the two.

usage: run_bench.py [--runs N] [--banks 8,32,128] [--work DIR] [--no-build]
"""
import argparse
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


def build():
    """Configures build-bench as a Release build at -O2 and builds tavrik."""
    subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release",
                    "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "--target", "tavrik", "-j"], check=True,
                   stdout=subprocess.DEVNULL)


def run_once(argv, cwd):
    """Runs argv in cwd; returns (wall seconds, exit status)."""
    start = time.perf_counter()
    status = subprocess.run(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    return time.perf_counter() - start, status


def peak_rss(argv, cwd):
    """Peak resident kilobytes of one run, read by /usr/bin/time. The launcher must be a small
    process: the kernel keeps a process's peak across exec, so a child forked from this Python
    script would report the script's own memory."""
    with tempfile.NamedTemporaryFile("r") as report:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + argv, cwd=cwd,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        return int(report.read().split()[-1])


def measure(argv, cwd, runs):
    """Median wall time of runs whole runs (after one warm-up run) and the peak RSS of one more."""
    run_once(argv, cwd)
    times = []
    for _ in range(runs):
        seconds, status = run_once(argv, cwd)
        if status != 0:
            raise SystemExit(f"{' '.join(argv)} in {cwd} exited with {status}")
        times.append(seconds)
    return statistics.median(times), peak_rss(argv, cwd)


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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=11, help="timed runs per measurement (median)")
    parser.add_argument("--banks", default="8,32,128", help="program sizes in 8 KB banks")
    parser.add_argument("--work", help="folder for the generated programs (default: a temporary one)")
    parser.add_argument("--no-build", action="store_true", help="use build-bench as it is")
    args = parser.parse_args()
    if not os.access("/usr/bin/time", os.X_OK):
        raise SystemExit("/usr/bin/time is missing: apt-get install -y time")
    if shutil.which(PEER) is None:
        raise SystemExit(f"{PEER} is not installed: apt-get install -y 64tass")
    if not args.no_build:
        build()
    work = args.work or tempfile.mkdtemp(prefix="tavrik-bench-")
    os.makedirs(work, exist_ok=True)

    rows = []
    for banks in (int(b) for b in args.banks.split(",")):
        out, lines, source_bytes, peer_lines = generate(banks, work)
        rom = check_same_bytes(out)
        ours_dir, peer_dir = os.path.join(out, "tavrik"), os.path.join(out, "peer")
        plain, plain_rss = measure([TAVRIK, "-l0", "MAIN.ASM"], ours_dir, args.runs)
        listed, listed_rss = measure([TAVRIK, "-l3", "MAIN.ASM"], ours_dir, args.runs)
        peer, peer_rss = measure([PEER] + PEER_ARGS, peer_dir, args.runs)
        listing_size = os.path.getsize(os.path.join(ours_dir, "MAIN.LST"))
        rows.append(dict(banks=banks, lines=lines, mb=source_bytes / 1e6, rom=rom, plain=plain,
                         plain_rss=plain_rss, listed=listed, listed_rss=listed_rss, peer=peer,
                         peer_rss=peer_rss, peer_lines=peer_lines, listing_mb=listing_size / 1e6))

    print(f"tavrik benchmark, median of {args.runs} runs, same bytes as {PEER} checked for every size")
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
    small, large = rows[0], rows[-1]
    per_line_small = small["plain"] / small["lines"]
    per_line_large = large["plain"] / large["lines"]
    checks = [
        (f"peer ratio at {small['lines']} lines >= 3", small["peer"] / small["plain"] >= 3),
        (f"peer ratio at {large['lines']} lines >= 2", large["peer"] / large["plain"] >= 2),
        (f"time per line, largest / smallest = {per_line_large / per_line_small:.2f} <= 1.2",
         per_line_large <= 1.2 * per_line_small),
        (f"peak RSS of the largest = {large['plain_rss'] / 1024:.1f} MB < 8 MB",
         max(large["plain_rss"], large["listed_rss"]) < 8 * 1024),
        (f"listing at level 3 costs at most 50% extra (worst "
         f"{max((r['listed'] / r['plain'] - 1) * 100 for r in rows):.0f}%)",
         all(r["listed"] <= 1.5 * r["plain"] for r in rows)),
    ]
    for text, ok in checks:
        print(f"  {'holds' if ok else 'MISSED'}: {text}")
    if not args.work:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
