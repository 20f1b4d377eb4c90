#!/usr/bin/env python3
"""Generates the adversarial inputs of the benchmark: programs that stress one table or one path of
an assembler with many items of the same kind, written for tavrik and, where they can express it, for
the peers 64tass and dasm, so that all three give the same bytes.

Kinds (N items each):
  globals   N global labels, each on a line that stores the low byte of a global chosen at random
            (forward and backward references in random order)
  locals    one global label and N local labels under it, each with a local constant set to a random
            local label before it
  macros    N macros of one instruction, then N calls of them in random order
  functions N user functions, then N data lines that call them in random order (dasm has none)
  includes  N inclusions of one small file, one after the other
  ifs       N conditional blocks in a row, each with an .ELSE and a nested block in one branch
  empty     an empty source (N is ignored): the fixed cost of one run

usage: gen_adversarial.py KIND N OUTDIR [--seed S]
writes OUTDIR/tavrik/MAIN.ASM, OUTDIR/64tass/main.s and OUTDIR/dasm/main.s (with their extra files),
and prints one line: the number of tavrik source lines and the names of the peers written.
"""
import argparse
import os
import random

BANK_SIZE = 8192
ITEMS_PER_BANK = 8000       # one byte per item keeps every bank below its 8 KB
MAX_BANKS = 128


class Sources:
    """The three texts of one main file; a peer that cannot express the input is dropped."""

    def __init__(self, peers=("64tass", "dasm")):
        self.lines = {"tavrik": [], **{p: [] for p in peers}}
        self.extra = {name: {} for name in self.lines}
        self.bank = -1
        for name in self.lines:
            if name == "dasm":
                self.lines[name].append("        processor 6502")

    def add(self, tavrik, tass=None, dasm=None):
        """One line in each language; a peer's text defaults to tavrik's."""
        self.lines["tavrik"].append(tavrik)
        if "64tass" in self.lines:
            self.lines["64tass"].append(tavrik if tass is None else tass)
        if "dasm" in self.lines:
            self.lines["dasm"].append(tavrik if dasm is None else dasm)

    def new_bank(self):
        """Starts the next 8 KB bank, seen at $8000. Gaps are zero in every output."""
        self.bank += 1
        if self.bank >= MAX_BANKS:
            raise SystemExit("input too large for the 1 MB image")
        if "64tass" in self.lines and self.bank > 0:
            self.lines["64tass"].append("        .here")
        self.add(f"        .bank {self.bank}", "", "")
        self.add("        .org $8000", f"        * = ${self.bank * BANK_SIZE:X}",
                 f"        ORG ${self.bank * BANK_SIZE:X},0")
        if "64tass" in self.lines:
            self.lines["64tass"].append("        .logical $8000")
        if "dasm" in self.lines:
            self.lines["dasm"].append("        RORG $8000")

    def item_bank(self, index):
        if index % ITEMS_PER_BANK == 0:
            self.new_bank()

    def write(self, outdir):
        if "64tass" in self.lines and self.bank >= 0:
            self.lines["64tass"].append("        .here")
        names = {"tavrik": "MAIN.ASM", "64tass": "main.s", "dasm": "main.s"}
        for who, lines in self.lines.items():
            folder = os.path.join(outdir, who)
            os.makedirs(folder, exist_ok=True)
            write_file(os.path.join(folder, names[who]), lines)
            for name, text in self.extra[who].items():
                write_file(os.path.join(folder, name), text)


def write_file(path, lines):
    with open(path, "w", newline="\n") as f:
        f.write("".join(line + "\n" for line in lines))


def label_name(k):
    """Names of several lengths and shapes, as a program's labels have."""
    words = ["draw", "update_player", "tbl", "sound_fx", "x", "enemy_state_loop", "ppu"]
    return f"{words[k % len(words)]}_{k}"


def gen_globals(n, rng):
    s = Sources()
    for k in range(n):
        s.item_bank(k)
        target = label_name(rng.randrange(n))
        me = label_name(k)
        s.add(f"{me:<20} .db LOW({target})", f"{me:<20} .byte <({target})",
              f"{me:<20} .byte <{target}")
    return s


def gen_locals(n, rng):
    # One global owns them all, so they take no bytes (one bank could hold only 8 KB of them): each
    # item is a local label and a local constant set to a random local label defined before it.
    s = Sources()
    s.new_bank()
    s.add("owner", "owner", "owner   SUBROUTINE")
    for k in range(n):
        target = rng.randrange(k + 1)
        s.add(f".l{k}", f"_l{k}", f".l{k}")
        s.add(f".r{k:<18} = .l{target}", f"_r{k:<18} = _l{target}", f".r{k:<18} = .l{target}")
    s.add("        nop")
    s.add(f"        .dw .r{n - 1},.r0", f"        .word _r{n - 1},_r0", f"        .word .r{n - 1},.r0")
    return s


def gen_macros(n, rng):
    s = Sources()
    for k in range(n):
        s.add(f"mac_{k} .macro", f"mac_{k} .macro", f"        MAC mac_{k}")
        s.add(f"        lda #\\1+{k % 200}", f"        lda #\\1+{k % 200}",
              f"        lda #{{1}}+{k % 200}")
        s.add("        .endm", "        .endm", "        ENDM")
    order = list(range(n))
    rng.shuffle(order)
    for i, k in enumerate(order):
        if i % (ITEMS_PER_BANK // 2) == 0:
            s.new_bank()
        v = rng.randrange(50)
        s.add(f"        mac_{k} {v}", f"        #mac_{k} {v}", f"        mac_{k} {v}")
    return s


def gen_functions(n, rng):
    s = Sources(peers=("64tass",))
    for k in range(n):
        s.add(f"fn_{k} .func \\1+{k % 200}", f"fn_{k} .sfunction _a, _a+{k % 200}")
    order = list(range(n))
    rng.shuffle(order)
    for i, k in enumerate(order):
        s.item_bank(i)
        v = rng.randrange(50)
        s.add(f"        .db fn_{k}({v})", f"        .byte fn_{k}({v})")
    return s


def gen_includes(n, rng):
    s = Sources()
    for k in range(n):
        s.item_bank(k)
        s.add('        .include "SMALL.ASM"', '        .include "small.s"',
              '        INCLUDE "small.s"')
    body = ["; a small included file", "        .db 1"]
    s.extra["tavrik"]["SMALL.ASM"] = body
    s.extra["64tass"]["small.s"] = ["; a small included file", "        .byte 1"]
    s.extra["dasm"]["small.s"] = ["; a small included file", "        .byte 1"]
    return s


def gen_ifs(n, rng):
    s = Sources()
    for k in range(n):
        s.item_bank(k)
        s.add(f"        .if {k} & 3", f"        .if {k} & 3", f"        IF {k} & 3")
        s.add(f"        .if {k} & 4", f"        .if {k} & 4", f"        IF {k} & 4")
        s.add("        .db 1", "        .byte 1", "        .byte 1")
        s.add("        .else", "        .else", "        ELSE")
        s.add("        .db 2", "        .byte 2", "        .byte 2")
        s.add("        .endif", "        .endif", "        ENDIF")
        s.add("        .else", "        .else", "        ELSE")
        s.add("        .db 3", "        .byte 3", "        .byte 3")
        s.add("        .endif", "        .endif", "        ENDIF")
    return s


def gen_empty(n, rng):
    return Sources()


KINDS = {"globals": gen_globals, "locals": gen_locals, "macros": gen_macros,
         "functions": gen_functions, "includes": gen_includes, "ifs": gen_ifs, "empty": gen_empty}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("kind", choices=sorted(KINDS))
    parser.add_argument("n", type=int)
    parser.add_argument("outdir")
    parser.add_argument("--seed", type=int, default=6502)
    args = parser.parse_args()
    sources = KINDS[args.kind](args.n, random.Random(args.seed))
    sources.write(args.outdir)
    peers = [p for p in sources.lines if p != "tavrik"]
    print(len(sources.lines["tavrik"]), " ".join(peers))


if __name__ == "__main__":
    main()
