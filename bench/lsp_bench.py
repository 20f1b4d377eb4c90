#!/usr/bin/env python3
"""The language server's benchmark: the time from an edit to its diagnostics, measured from the
client's side of the pipe, on the generated 20,000-line program and on the bundled example, and the
server's resident memory before and after 1,000 edits.

Each edit alternates between planting an error in an included file (unsaved, as an editor sends it)
and taking it out again, so every edit is answered by a publishDiagnostics notification.

usage: lsp_bench.py [--edits 1000] [--timed 200] [--work DIR] [--no-build]
"""
import argparse
import json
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
SERVER = os.path.join(BUILD, "lsp", "tavrik-lsp")


def build():
    """Configures build-bench as a Release build at -O2 and builds tavrik-lsp."""
    subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release",
                    "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "--target", "tavrik-lsp", "-j", "8"], check=True,
                   stdout=subprocess.DEVNULL)


class Client:
    """A minimal client on the server's standard input and output."""

    def __init__(self):
        self.process = subprocess.Popen([SERVER], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.next_id = 1

    def send(self, message):
        body = json.dumps(message).encode()
        self.process.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.process.stdin.flush()

    def receive(self):
        header = b""
        while not header.endswith(b"\r\n\r\n"):
            byte = self.process.stdout.read(1)
            if not byte:
                raise SystemExit("the server closed its output")
            header += byte
        length = int(header.split(b":")[1].split(b"\r")[0])
        return json.loads(self.process.stdout.read(length))

    def request(self, method, params):
        ident = self.next_id
        self.next_id += 1
        self.send({"jsonrpc": "2.0", "id": ident, "method": method, "params": params})
        while True:
            message = self.receive()
            if message.get("id") == ident:
                return message

    def notify(self, method, params):
        self.send({"jsonrpc": "2.0", "method": method, "params": params})

    def diagnostics_of(self, uri):
        """Waits for the next publishDiagnostics of uri and returns its list."""
        while True:
            message = self.receive()
            if message.get("method") == "textDocument/publishDiagnostics" and message["params"]["uri"] == uri:
                return message["params"]["diagnostics"]

    def rss_kb(self):
        with open(f"/proc/{self.process.pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def close(self):
        self.request("shutdown", None)
        self.notify("exit", None)
        self.process.wait(timeout=10)


def uri(path):
    return "file://" + path


def run_case(name, folder, root, edited, bad_line, edits, timed):
    """Opens root and the edited include, then alternates a planted error and its fix."""
    client = Client()
    client.request("initialize", {"rootUri": uri(folder), "initializationOptions": {"root": root}})
    client.notify("initialized", {})
    edited_path = os.path.join(folder, edited)
    with open(edited_path) as f:
        good = f.read()
    lines = good.split("\n")
    lines[bad_line] = lines[bad_line].split(";")[0].rstrip() + " +"  # an expression that ends in an operator
    bad = "\n".join(lines)
    client.notify("textDocument/didOpen", {"textDocument": {"uri": uri(edited_path), "languageId": "tavrik",
                                                            "version": 1, "text": good}})
    first = client.diagnostics_of(uri(edited_path))
    assert first == [], first
    times = {True: [], False: []}                    # planted error, fix
    rss_after_warmup = 0
    for i in range(edits):
        text = bad if i % 2 == 0 else good
        start = time.perf_counter()
        client.notify("textDocument/didChange", {"textDocument": {"uri": uri(edited_path), "version": i + 2},
                                                  "contentChanges": [{"text": text}]})
        found = client.diagnostics_of(uri(edited_path))
        elapsed = time.perf_counter() - start
        if (i % 2 == 0) != bool(found):
            raise SystemExit(f"{name}: edit {i} gave {found}")
        if i % 2 == 0 and found[0]["range"]["start"]["line"] != bad_line:
            raise SystemExit(f"{name}: the error is on line {found[0]['range']['start']['line']}, not {bad_line}")
        if i < timed:
            times[i % 2 == 0].append(elapsed)
        if i == 9:
            rss_after_warmup = client.rss_kb()
    rss_end = client.rss_kb()
    client.close()
    return statistics.median(times[True]), statistics.median(times[False]), max(times[True] + times[False]), \
        rss_after_warmup, rss_end


def count_lines(folder):
    total = 0
    for entry in os.listdir(folder):
        if entry.upper().endswith((".ASM", ".INC")):
            with open(os.path.join(folder, entry), errors="replace") as f:
                total += sum(1 for _ in f)
    return total


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--edits", type=int, default=1000)
    parser.add_argument("--timed", type=int, default=200)
    parser.add_argument("--work")
    parser.add_argument("--no-build", action="store_true")
    args = parser.parse_args()
    if not args.no_build:
        build()
    work = args.work or tempfile.mkdtemp(prefix="tavrik-lsp-bench-")
    os.makedirs(work, exist_ok=True)

    example = os.path.join(work, "example")
    shutil.rmtree(example, ignore_errors=True)
    shutil.copytree(os.path.join(ROOT, "examples"), example)
    subprocess.run([sys.executable, os.path.join(HERE, "gen_program.py"), "8", os.path.join(work, "gen")],
                   check=True, stdout=subprocess.DEVNULL)
    program = os.path.join(work, "gen", "tavrik")
    with open(os.path.join(example, "nes.inc")) as f:
        inc_line = next(i for i, line in enumerate(f) if line.startswith("PPUSTATUS"))
    with open(os.path.join(program, "COMMON.INC")) as f:
        common_line = next(i for i, line in enumerate(f) if "=" in line and not line.startswith(";"))

    cases = [
        ("example", example, "demo.asm", "nes.inc", inc_line),
        ("20k-line program", program, "MAIN.ASM", "COMMON.INC", common_line),
    ]
    print(f"{'case':<18} {'lines':>7} {'error':>9} {'fix':>9} {'max':>8} {'RSS after 10':>13} "
          f"{'after ' + str(args.edits):>12} {'growth':>8}")
    for name, folder, root, edited, line in cases:
        error, fix, high, rss_start, rss_end = run_case(name, folder, root, edited, line, args.edits, args.timed)
        print(f"{name:<18} {count_lines(folder):>7} {error * 1000:>7.2f}ms {fix * 1000:>7.2f}ms {high * 1000:>6.2f}ms "
              f"{rss_start / 1024:>10.1f} MB {rss_end / 1024:>9.1f} MB {(rss_end - rss_start) / 1024:>+6.2f} MB")
    print(f"(time from sending an edit to receiving its diagnostics, over the first {args.timed} of {args.edits} "
          f"edits: median of the edits that plant the error (the run stops after the first pass), median of "
          f"those that fix it (both passes), and the slowest)")


if __name__ == "__main__":
    main()
