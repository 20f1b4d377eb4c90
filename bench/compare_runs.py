#!/usr/bin/env python3
"""Runs two tavrik binaries over the same inputs and reports every difference in exit status,
console output, ROM image or listing (in fact every file a run leaves). A change meant to keep
behaviour (a speed-up, a restructuring) must leave this silent.

Inputs:
  - every golden case (tests/cases/*.case): its files and command line, and once more with
    "-l3 -m" added so that every listing is compared too;
  - the kept fuzz corpus (fuzz/corpus/fuzz_assemble), mapped to a run as the fuzz target does: the
    first byte picks the command line and NES_INCLUDE, the rest is MAIN.ASM, beside the target's
    fixture files;
  - the benchmark's generated programs and adversarial inputs (small sizes), at -l0 and -l3.

A run that takes longer than --timeout seconds (a fuzz input asking for billions of macro lines;
the fuzz target stops those with a line budget) counts as "timed out", which must happen to both.

usage: compare_runs.py OLD_TAVRIK NEW_TAVRIK [--only cases,fuzz,bench] [--timeout S] [--jobs N]
"""
import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# The fuzz target's command lines by first byte modulo 4, with NES_INCLUDE (None: unset).
FUZZ_OPTIONS = [
    (["-l3", "-m", "-S", "main"], None),
    (["-l3", "-s", "-raw", "main"], "SUB"),
    (["-l1", "main"], "SUB;;NOWHERE"),
    (["-l", "2", "-m", "-S", "main.asm"], ";SUB"),
]


def pcx_header(encoding, bits, planes, xmax, ymax, line_bytes):
    h = bytearray(128)
    h[0], h[1], h[2], h[3] = 0x0A, 5, encoding, bits
    h[8], h[10], h[65], h[66] = xmax, ymax, planes, line_bytes
    return bytes(h)


def fuzz_fixtures():
    """The files of the fuzz target's private folder (fuzz/fuzz_assemble.cpp)."""
    return {
        "INC.ASM": b"inclabel: .db 1,2,3\n  .macro incmac\n  lda #\\1\n  .endm\nincf .func \\1*2\n",
        "SUB/LIB.ASM": b"libword .equ $1234\n  .dw libword\n",
        "DATA.BIN": bytes((i * 7) & 0xFF for i in range(100)),
        "PIC.PCX": pcx_header(1, 8, 1, 15, 15, 16) + b"\xC8\x01\xC8\x02" * 16,
        "PLANES.PCX": pcx_header(1, 1, 2, 15, 15, 2) + b"\xC4\x55" * 16,
    }


def parse_hex(text):
    out = bytearray()
    for word in text.split():
        digits, _, count = word.partition("*")
        out += bytes([int(digits, 16)]) * (int(count) if count else 1)
    return bytes(out)


def load_cases(path):
    """The golden cases of one file as (name, args, env, files, dirs)."""
    cases, current, header, lines = [], None, None, []

    def flush():
        nonlocal header, lines
        while lines and lines[-1] == "":
            lines.pop()
        lines = ["" if line == "<blank>" else line for line in lines]
        if current is not None and header is not None:
            apply(current, header, lines)
        header, lines = None, []

    def apply(case, head, body):
        key, value = head, ""
        colon, blank = head.find(":"), head.find(" ")
        if colon >= 0 and (blank < 0 or colon < blank):
            key, value = head[:colon], head[colon + 1:].strip()
        elif blank >= 0:
            key, value = head[:blank], head[blank + 1:].strip()
        joined = "".join(line + "\n" for line in body).encode("latin-1")
        if key == "args":
            case["args"] = value.split()
        elif key == "env":
            name, _, v = value.partition("=")
            case["env"][name] = v
        elif key == "file":
            case["files"][value] = joined
        elif key == "file-noeol":
            case["files"][value] = joined[:-1] if joined else joined
        elif key == "hex":
            case["files"][value] = parse_hex(joined.decode())
        elif key == "dir":
            case["dirs"].append(value)
        elif key == "copy":
            source, name = value.split()
            with open(os.path.join(ROOT, source), "rb") as f:
                case["files"][name] = f.read()

    with open(path, encoding="latin-1") as f:
        for raw in f:
            line = raw.rstrip("\n")
            if line.startswith("=== "):
                flush()
                current = {"name": f"{os.path.basename(path)}: {line[4:]}", "args": [], "env": {},
                           "files": {}, "dirs": []}
                cases.append(current)
            elif line.startswith("--- "):
                flush()
                header = line[4:]
            elif header is not None:
                lines.append(line)
    flush()
    return cases


# Every laid-out file gets this modification time, so that outputs naming their inputs' times (the
# debug file does) are the same for both runs.
FIXED_MTIME = 1_000_000_000


def lay_out(folder, files, dirs):
    for d in dirs:
        os.makedirs(os.path.join(folder, d), exist_ok=True)
    for name, data in files.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        os.utime(path, (FIXED_MTIME, FIXED_MTIME))


def snapshot(folder):
    """Every file under folder with its bytes."""
    out = {}
    for base, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(base, name)
            with open(path, "rb") as f:
                out[os.path.relpath(path, folder)] = f.read()
    return out


def run_in_copy(binary, files, dirs, args, env, timeout):
    """Runs binary in a fresh folder holding files; returns what can be compared."""
    with tempfile.TemporaryDirectory(prefix="tavrik-compare-") as folder:
        lay_out(folder, files, dirs)
        environment = {k: v for k, v in os.environ.items() if k != "NES_INCLUDE"}
        environment.update(env)
        try:
            result = subprocess.run([binary] + args, cwd=folder, env=environment, capture_output=True,
                                    timeout=timeout)
            outcome = (result.returncode, result.stdout, result.stderr)
        except subprocess.TimeoutExpired:
            return ("timed out",)
        return outcome + (snapshot(folder),)


def describe(old, new):
    if len(old) != len(new):
        return "one run timed out"
    what = []
    if old[0] != new[0]:
        what.append(f"exit status {old[0]} / {new[0]}")
    if old[1] != new[1]:
        what.append("console output")
    if old[2] != new[2]:
        what.append("standard error")
    for name in sorted(set(old[3]) | set(new[3])):
        if old[3].get(name) != new[3].get(name):
            what.append(f"file {name}")
    return ", ".join(what)


def compare_one(job, old_binary, new_binary, timeout):
    name, files, dirs, args, env = job
    old = run_in_copy(old_binary, files, dirs, args, env, timeout)
    new = run_in_copy(new_binary, files, dirs, args, env, timeout)
    if old == new:
        return name, None, old[0] == "timed out"
    return name, describe(old, new), False


def case_jobs():
    jobs = []
    folder = os.path.join(ROOT, "tests", "cases")
    for file_name in sorted(os.listdir(folder)):
        if not file_name.endswith(".case"):
            continue
        for case in load_cases(os.path.join(folder, file_name)):
            jobs.append((case["name"], case["files"], case["dirs"], case["args"], case["env"]))
            if case["args"]:
                jobs.append((case["name"] + " (-l3 -m)", case["files"], case["dirs"],
                             ["-l3", "-m"] + case["args"], case["env"]))
    return jobs


def fuzz_jobs():
    jobs = []
    folder = os.path.join(ROOT, "fuzz", "corpus", "fuzz_assemble")
    fixtures = fuzz_fixtures()
    for file_name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, file_name), "rb") as f:
            data = f.read()
        if not data:
            continue
        args, include = FUZZ_OPTIONS[data[0] % len(FUZZ_OPTIONS)]
        files = dict(fixtures)
        files["MAIN.ASM"] = data[1:]
        env = {"NES_INCLUDE": include} if include is not None else {}
        jobs.append((f"fuzz {file_name}", files, ["SUB"], args, env))
    return jobs


def read_tree(folder):
    return {os.path.relpath(os.path.join(b, n), folder): open(os.path.join(b, n), "rb").read()
            for b, _, names in os.walk(folder) for n in names}


def bench_jobs(work):
    """The generated program at 2 and 16 banks and each adversarial input at a small size."""
    jobs = []
    for banks in (2, 16):
        out = os.path.join(work, f"b{banks}")
        subprocess.run([sys.executable, os.path.join(HERE, "gen_program.py"), str(banks), out],
                       check=True, capture_output=True)
        files = read_tree(os.path.join(out, "tavrik"))
        for level in ("-l0", "-l3"):
            jobs.append((f"program {banks} banks {level}", files, [], [level, "-m", "-S", "MAIN.ASM"], {}))
    for kind in ("globals", "locals", "macros", "functions", "includes", "ifs", "empty"):
        out = os.path.join(work, kind)
        subprocess.run([sys.executable, os.path.join(HERE, "gen_adversarial.py"), kind, "3000", out],
                       check=True, capture_output=True)
        files = read_tree(os.path.join(out, "tavrik"))
        files["MAIN.ASM"] = b"        .list\n" + files["MAIN.ASM"]
        for level in ("-l0", "-l3"):
            jobs.append((f"{kind} 3000 {level}", files, [], [level, "MAIN.ASM"], {}))
    return jobs


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--only", default="cases,fuzz,bench")
    parser.add_argument("--timeout", type=float, default=10)
    parser.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 2))
    args = parser.parse_args()
    old, new = os.path.abspath(args.old), os.path.abspath(args.new)
    parts = args.only.split(",")
    work = tempfile.mkdtemp(prefix="tavrik-compare-inputs-")
    jobs = []
    if "cases" in parts:
        jobs += case_jobs()
    if "fuzz" in parts:
        jobs += fuzz_jobs()
    if "bench" in parts:
        jobs += bench_jobs(work)
    differences, timed_out = [], 0
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for name, difference, both_timed_out in pool.map(
                lambda job: compare_one(job, old, new, args.timeout), jobs):
            timed_out += both_timed_out
            if difference:
                differences.append(f"{name}: {difference}")
    shutil.rmtree(work)
    for line in differences:
        print("DIFFERS", line)
    print(f"compare_runs: {len(jobs)} runs, {len(differences)} differ, {timed_out} timed out in both")
    sys.exit(1 if differences else 0)


if __name__ == "__main__":
    main()
