#!/usr/bin/env python3
"""Generates a large, realistic NES program twice: in tavrik's language and, byte for byte the same,
in the language of the 64tass assembler (the benchmark peer).

The program is a main file that holds the iNES header, the zero-page and RAM variables, and
includes a common file (constants, macros, functions) and one file per 8 KB bank. Each bank holds
routines under global labels with local labels and branches between them, every addressing mode of
the 6502, forward references (jsr to routines further down and into the last, fixed bank), .DB and
.DW tables, macro calls and function calls, and comment lines. The generator knows the length of
everything it writes, so each bank fills up without passing its 8 KB.

usage: gen_program.py BANKS OUTDIR [--seed N]
writes OUTDIR/tavrik/MAIN.ASM (+ COMMON.INC, BANKnnn.ASM) and OUTDIR/peer/main.s (+ files), and
prints one line: lines bytes-of-source peer-lines
"""
import argparse
import os
import random

BANK_SIZE = 8192
FILL_LIMIT = BANK_SIZE - 96          # a bank stops taking routines once it holds this much

VERBS = ["update", "draw", "init", "read", "move", "clear", "load", "check", "set", "copy",
         "scroll", "spawn", "animate", "fade", "wait", "play", "test", "handle", "reset", "store"]
NOUNS = ["player", "enemy", "sprite", "palette", "screen", "sound", "music", "score", "timer",
         "bullet", "map", "tile", "column", "row", "joypad", "camera", "boss", "door", "item",
         "text", "status", "frame", "attr", "nametable", "oam", "level", "hud", "menu"]

IMPLIED = ["clc", "sec", "inx", "iny", "dex", "dey", "tax", "tay", "txa", "tya", "pha", "pla",
           "php", "plp", "nop", "cli", "sei", "cld", "clv", "tsx", "txs"]
SHIFTS = ["asl", "lsr", "rol", "ror"]
ALU = ["lda", "adc", "sbc", "and", "ora", "eor", "cmp"]
BRANCHES = ["bne", "beq", "bcc", "bcs", "bpl", "bmi", "bvc", "bvs"]

# Hardware registers, all above $FF so that both assemblers choose the absolute form.
REGISTERS = [("PPU_CTRL", 0x2000), ("PPU_MASK", 0x2001), ("PPU_STATUS", 0x2002),
             ("OAM_ADDR", 0x2003), ("PPU_SCROLL", 0x2005), ("PPU_ADDR", 0x2006),
             ("PPU_DATA", 0x2007), ("APU_PULSE1", 0x4000), ("APU_STATUS", 0x4015),
             ("OAM_DMA", 0x4014), ("JOYPAD1", 0x4016), ("JOYPAD2", 0x4017)]
CONSTANTS = [("MAX_SPEED", 4), ("GRAVITY", 2), ("TILE_SIZE", 8), ("SCREEN_W", 256),
             ("LIVES", 3), ("FLAG_HIT", 0x80), ("FLAG_JUMP", 0x40), ("OAM_PAGE", 0x0200),
             ("DEBUG", 0)]
ZP_VARS = [("ptr", 2), ("src", 2), ("dst", 2), ("tmp", 1), ("tmp2", 1), ("count", 1),
           ("frame_lo", 1), ("frame_hi", 1), ("pad_now", 1), ("pad_old", 1), ("scroll_x", 1),
           ("scroll_y", 1), ("index", 1), ("flags", 1), ("seed", 2), ("acc16", 2)]
BSS_VARS = [("player_x", 1), ("player_y", 1), ("player_dx", 1), ("player_dy", 1),
            ("enemy_x", 16), ("enemy_y", 16), ("enemy_state", 16), ("score", 3),
            ("music_pos", 2), ("sfx_pos", 2), ("level_no", 1), ("lives", 1),
            ("text_buf", 32), ("col_buf", 30), ("attr_buf", 64)]


class Program:
    """Both texts of one file, and what the generator knows about its lines."""

    def __init__(self):
        self.ours = []
        self.peer = []

    def both(self, ours, peer=None):
        self.ours.append(ours)
        self.peer.append(ours if peer is None else peer)

    def ours_only(self, line):
        self.ours.append(line)

    def peer_only(self, line):
        self.peer.append(line)


def layout(variables, start):
    """Addresses of variables laid out one after the other from start."""
    address, out = start, []
    for name, size in variables:
        out.append((name, size, address))
        address += size
    return out


ZP_LAYOUT = layout(ZP_VARS, 0x00)
BSS_LAYOUT = layout(BSS_VARS, 0x0200)
ZP_WORDS = [name for name, size, _ in ZP_LAYOUT if size == 2]
ZP_BYTES = [name for name, size, _ in ZP_LAYOUT if size == 1]
BSS_NAMES = [name for name, _, _ in BSS_LAYOUT]
BSS_ARRAYS = [name for name, size, _ in BSS_LAYOUT if size >= 16]


def write_common(path_ours, path_peer):
    """The common file: hardware names, constants, macros and functions."""
    p = Program()
    p.both("; Common definitions: hardware registers, constants, macros and functions.")
    p.both("")
    for name, value in REGISTERS:
        p.both(f"{name:<15} = ${value:04X}")
    for name, value in CONSTANTS:
        p.both(f"{name:<15} = {value}")
    p.both("")
    p.both("; copy_byte source, target: one byte through A")
    p.ours_only("copy_byte .macro")
    p.peer_only("copy_byte .macro")
    p.both("        lda \\1")
    p.both("        sta \\2")
    p.both("        .endm")
    p.both("")
    p.both("; add16 zp-word, value: adds a 16-bit value to a zero-page word")
    p.ours_only("add16   .macro")
    p.peer_only("add16   .macro")
    p.both("        clc")
    p.ours_only("        lda <\\1")
    p.peer_only("        lda \\1")
    p.ours_only("        adc #LOW(\\2)")
    p.peer_only("        adc #<(\\2)")
    p.ours_only("        sta <\\1")
    p.peer_only("        sta \\1")
    p.ours_only("        lda <\\1+1")
    p.peer_only("        lda \\1+1")
    p.ours_only("        adc #HIGH(\\2)")
    p.peer_only("        adc #>(\\2)")
    p.ours_only("        sta <\\1+1")
    p.peer_only("        sta \\1+1")
    p.both("        .endm")
    p.both("")
    p.both("; delay count: spins X down from count")
    p.ours_only("delay   .macro")
    p.peer_only("delay   .macro")
    p.both("        ldx #\\1")
    p.both("        dex")
    p.both("        bne *-1")
    p.both("        .endm")
    p.both("")
    p.both("; set_ppu_addr address: points the PPU at an address")
    p.ours_only("        .macro set_ppu_addr")
    p.peer_only("set_ppu_addr .macro")
    p.both("        bit PPU_STATUS")
    p.ours_only("        lda #HIGH(\\1)")
    p.peer_only("        lda #>(\\1)")
    p.both("        sta PPU_ADDR")
    p.ours_only("        lda #LOW(\\1)")
    p.peer_only("        lda #<(\\1)")
    p.both("        sta PPU_ADDR")
    p.both("        .endm")
    p.both("")
    p.both("; functions")
    p.ours_only("tile_addr .func \\1*16+\\2")
    p.peer_only("tile_addr .sfunction _a, _b, _a*16+_b")
    p.ours_only("ppu_xy  .func $2000+\\2*32+\\1")
    p.peer_only("ppu_xy  .sfunction _a, _b, $2000+_b*32+_a")
    write_file(path_ours, p.ours)
    write_file(path_peer, p.peer)
    return p


class Bank:
    """One bank being generated: its texts, its size so far and its names."""

    def __init__(self, number, page, rng, fixed_routines, is_fixed):
        self.number = number
        self.page = page
        self.base = page * BANK_SIZE
        self.rng = rng
        self.fixed_routines = fixed_routines
        self.is_fixed = is_fixed
        self.p = Program()
        self.size = 0
        self.routines = []
        self.tables = []
        self.vectors = []

    # ---- operands ------------------------------------------------------------------------------

    def imm_value(self):
        """An immediate operand: (ours, peer)."""
        r = self.rng.random()
        if r < 0.30:
            v = self.rng.randrange(256)
            return (f"#${v:02X}",) * 2
        if r < 0.45:
            v = self.rng.randrange(100)
            return (f"#{v}",) * 2
        if r < 0.55:
            v = self.rng.randrange(256)
            return (f"#%{v:08b}",) * 2
        if r < 0.65:
            name = self.rng.choice(["MAX_SPEED", "GRAVITY", "TILE_SIZE", "LIVES", "FLAG_HIT"])
            return (f"#{name}",) * 2
        if r < 0.72:
            return ("#FLAG_HIT|FLAG_JUMP",) * 2
        if r < 0.80 and self.tables_known():
            t = self.rng.choice(self.all_table_names())
            if self.rng.random() < 0.5:
                return f"#LOW({t})", f"#<({t})"
            return f"#HIGH({t})", f"#>({t})"
        if r < 0.88:
            a, b = self.rng.randrange(16), self.rng.randrange(16)
            return f"#tile_addr({a},{b})", f"#tile_addr({a},{b})"
        if r < 0.94:
            c = self.rng.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")
            return (f"#'{c}'",) * 2
        v = self.rng.randrange(8)
        return (f"#TILE_SIZE*{v}+1",) * 2

    def abs_address(self):
        """An absolute address operand: (ours, peer)."""
        r = self.rng.random()
        if r < 0.35:
            name = self.rng.choice(BSS_NAMES)
            return (name,) * 2
        if r < 0.55:
            name, _ = self.rng.choice(REGISTERS)
            return (name,) * 2
        if r < 0.70:
            v = 0x0300 + self.rng.randrange(0x500)
            return (f"${v:04X}",) * 2
        if r < 0.85 and self.tables_known():
            t = self.rng.choice(self.all_table_names())
            off = self.rng.randrange(8)
            return (f"{t}+{off}",) * 2
        name = self.rng.choice(BSS_ARRAYS)
        return (f"{name}+{self.rng.randrange(1, 15)}",) * 2

    def tables_known(self):
        return True

    def all_table_names(self):
        # Tables are named in advance so that code may refer forward to them.
        return self.table_names

    def zp_operand(self):
        if self.rng.random() < 0.7:
            return self.rng.choice(ZP_BYTES)
        return self.rng.choice(ZP_WORDS) + "+1"

    # ---- instructions --------------------------------------------------------------------------

    def emit(self, ours, peer, size, comment=None):
        if comment:
            ours = f"{ours:<32}; {comment}"
            peer = f"{peer:<32}; {comment}"
        self.p.both(ours, peer)
        self.size += size

    def instruction(self, routine_index):
        """One random instruction in one of the addressing modes; returns nothing."""
        rng = self.rng
        r = rng.random()
        comment = rng.choice(["", "", "", "", "", "next", "keep A", "update flags", "loop count",
                              "high byte", "low byte", "save", "restore"])
        if r < 0.14:
            op = rng.choice(IMPLIED)
            self.emit(f"        {op}", f"        {op}", 1, comment)
        elif r < 0.18:
            op = rng.choice(SHIFTS)
            self.emit(f"        {op} a", f"        {op} a", 1, comment)
        elif r < 0.36:
            op = rng.choice(ALU + ["ldx", "ldy", "cpx", "cpy"])
            o, q = self.imm_value()
            self.emit(f"        {op} {o}", f"        {op} {q}", 2, comment)
        elif r < 0.50:
            op = rng.choice(ALU + ["sta", "stx", "sty", "ldx", "ldy", "inc", "dec", "bit"] + SHIFTS)
            z = self.zp_operand()
            self.emit(f"        {op} <{z}", f"        {op} {z}", 2, comment)
        elif r < 0.55:
            op = rng.choice(ALU + ["sta", "ldy", "sty", "inc", "dec"] + SHIFTS)
            z = self.zp_operand()
            self.emit(f"        {op} <{z},x", f"        {op} {z},x", 2, comment)
        elif r < 0.57:
            op = rng.choice(["ldx", "stx"])
            z = rng.choice(ZP_BYTES)
            self.emit(f"        {op} <{z},Y", f"        {op} {z},y", 2, comment)
        elif r < 0.63:
            op = rng.choice(ALU + ["sta"])
            z = rng.choice(ZP_WORDS)
            self.emit(f"        {op} [{z}],y", f"        {op} ({z}),y", 2, comment)
        elif r < 0.65:
            op = rng.choice(ALU + ["sta"])
            z = rng.choice(ZP_WORDS)
            self.emit(f"        {op} [{z},x]", f"        {op} ({z},x)", 2, comment)
        elif r < 0.79:
            op = rng.choice(ALU + ["sta", "stx", "sty", "ldx", "ldy", "inc", "dec", "bit",
                                   "cpx", "cpy"] + SHIFTS)
            o, q = self.abs_address()
            self.emit(f"        {op} {o}", f"        {op} {q}", 3, comment)
        elif r < 0.86:
            op = rng.choice(ALU + ["sta", "ldy", "inc", "dec"] + SHIFTS)
            o, q = self.abs_address()
            self.emit(f"        {op} {o},X", f"        {op} {q},x", 3, comment)
        elif r < 0.91:
            op = rng.choice(ALU + ["sta", "ldx"])
            o, q = self.abs_address()
            self.emit(f"        {op} {o}, y", f"        {op} {q},y", 3, comment)
        else:
            target = self.call_target(routine_index)
            self.emit(f"        jsr {target}", f"        jsr {target}", 3, comment)

    def call_target(self, routine_index):
        """A routine to call: earlier or later in this bank, or in the fixed bank."""
        rng = self.rng
        r = rng.random()
        if r < 0.4 and self.fixed_routines:
            return rng.choice(self.fixed_routines)
        if r < 0.7 and routine_index + 1 < len(self.routine_names):
            return rng.choice(self.routine_names[routine_index + 1:routine_index + 6])
        if routine_index > 0:
            return rng.choice(self.routine_names[max(0, routine_index - 6):routine_index])
        return self.routine_names[min(routine_index + 1, len(self.routine_names) - 1)]

    def macro_call(self):
        """A macro call; returns the bytes its expansion takes."""
        rng = self.rng
        r = rng.random()
        if r < 0.35:
            src_o, src_p = rng.choice([self.imm_value(), (f"<{rng.choice(ZP_BYTES)}",) * 2])
            if src_o.startswith("<"):
                src_p = src_o[1:]
            size_src = 2
            dst = self.abs_address()
            self.p.both(f"        copy_byte {src_o},{dst[0]}", f"        #copy_byte {src_p},{dst[1]}")
            self.size += size_src + 3
        elif r < 0.6:
            z = rng.choice(ZP_WORDS)
            v = rng.randrange(1, 600)
            self.p.both(f"        add16 {z},{v}", f"        #add16 {z},{v}")
            self.size += 13
        elif r < 0.8:
            n = rng.randrange(2, 200)
            self.p.both(f"        delay {n}", f"        #delay {n}")
            self.size += 5
        else:
            x, y = rng.randrange(32), rng.randrange(30)
            self.p.both(f"        set_ppu_addr ppu_xy({x},{y})", f"        #set_ppu_addr ppu_xy({x},{y})")
            self.size += 13

    # ---- routines and tables -------------------------------------------------------------------

    def block(self, routine_index, local_index, forward):
        """One block of a routine: a local label, maybe a branch over the block to the next label,
        instructions, maybe a branch back to its own label. Blocks stay below 64 bytes so that
        every branch is in range."""
        rng = self.rng
        name = f"l{local_index}"
        self.p.both(f".{name}:", f"_{name}")
        if forward:
            op = rng.choice(BRANCHES)
            self.emit(f"        {op} .l{local_index + 1}", f"        {op} _l{local_index + 1}", 2)
        start = self.size
        for _ in range(rng.randrange(3, 12)):
            if rng.random() < 0.09:
                self.macro_call()
            else:
                self.instruction(routine_index)
            if self.size - start > 48:
                break
            if rng.random() < 0.07:
                self.p.both(f"        ; {rng.choice(VERBS)} the {rng.choice(NOUNS)}")
        if rng.random() < 0.6:
            op = rng.choice(BRANCHES)
            self.emit(f"        {op} .{name}", f"        {op} _{name}", 2)

    def routine(self, index):
        rng = self.rng
        name = self.routine_names[index]
        self.p.both("")
        self.p.both(f"; {name}: {rng.choice(VERBS)}s the {rng.choice(NOUNS)} of bank {self.number}")
        if rng.random() < 0.3:
            self.p.both("; in: A = index, X = count; out: carry set on failure")
        if rng.random() < 0.5:
            self.p.both(f"{name}:", f"{name}")
        else:
            self.p.both(name, name)
        blocks = rng.randrange(2, 9)
        forward = False
        for local in range(blocks):
            forward = rng.random() < 0.4
            self.block(index, local, forward)
        if forward:
            # The last block branched over itself to a label that must follow it.
            self.p.both(f".l{blocks}:", f"_l{blocks}")
        if rng.random() < 0.08:
            self.p.both("        .if DEBUG", "        .if DEBUG")
            self.p.both("        lda #$FF", "        lda #$FF")
            self.p.both("        sta $07FF", "        sta $07FF")
            self.p.both("        .endif", "        .endif")
        if rng.random() < 0.1:
            t = self.rng.choice(self.table_names)
            self.emit(f"        jmp [{t}]", f"        jmp ({t})", 3)
        else:
            self.emit("        rts", "        rts", 1)

    def table(self, index):
        rng = self.rng
        name = self.table_names[index]
        self.p.both("")
        self.p.both(f"; {name}: {rng.choice(NOUNS)} data")
        self.p.both(name, name)
        rows = rng.randrange(6, 22)
        kind = rng.random()
        for _ in range(rows):
            if kind < 0.45:
                n = rng.randrange(4, 17)
                vals = [rng.randrange(256) for _ in range(n)]
                if rng.random() < 0.5:
                    text = ",".join(f"${v:02X}" for v in vals)
                else:
                    text = ",".join(str(v) for v in vals)
                self.emit(f"        .db {text}", f"        .byte {text}", n)
            elif kind < 0.7:
                n = rng.randrange(2, 9)
                items = []
                while len(items) < n and sum(len(i[0]) + 1 for i in items) < 90:
                    s = rng.random()
                    if s < 0.4:
                        r = self.routine_names[rng.randrange(len(self.routine_names))]
                        items.append((r, r))
                    elif s < 0.6:
                        items.append((f"${rng.randrange(0x10000):04X}",) * 2)
                    else:
                        x, y = rng.randrange(32), rng.randrange(30)
                        items.append((f"ppu_xy({x},{y})",) * 2)
                self.emit("        .dw " + ",".join(i[0] for i in items),
                          "        .word " + ",".join(i[1] for i in items), 2 * len(items))
            elif kind < 0.85:
                words = " ".join(rng.choice(NOUNS).upper() for _ in range(rng.randrange(1, 4)))
                self.emit(f'        .db "{words}",0', f'        .text "{words}",0', len(words) + 1)
            else:
                r = self.routine_names[rng.randrange(len(self.routine_names))]
                v = rng.randrange(256)
                self.emit(f"        .db LOW({r}),HIGH({r}),{v}", f"        .byte <({r}),>({r}),{v}", 3)


def write_file(path, lines):
    with open(path, "w", newline="\n") as f:
        f.write("\n".join(lines))
        f.write("\n")


def generate_bank(number, page, rng, fixed_routines, is_fixed, plan):
    """Fills one bank. plan gives the routine and table names to use (chosen in advance so that
    references may point forward)."""
    bank = Bank(number, page, rng, fixed_routines, is_fixed)
    bank.routine_names, bank.table_names = plan
    p = bank.p
    p.both(f"; ---- bank {number}: page ${page * BANK_SIZE:04X} " + "-" * 50)
    p.ours_only(f"        .bank {number}")
    p.ours_only(f"        .org ${page * BANK_SIZE:04X}")
    p.peer_only(f"        * = ${number * BANK_SIZE:X}")
    p.peer_only(f"        .logical ${page * BANK_SIZE:04X}")
    limit = FILL_LIMIT - (8 if is_fixed else 0)
    routine, table = 0, 0
    # Routines and tables interleave until the bank is full. An item that would leave no room for
    # the stubs of the names still undefined is taken back, and the bank is closed.
    while routine < len(bank.routine_names) - 1:
        mark = (len(p.ours), len(p.peer), bank.size)
        if table < len(bank.table_names) and rng.random() < 0.5:
            bank.table(table)
            table += 1
            bank.last_item = "table"
        else:
            bank.routine(routine)
            routine += 1
            bank.last_item = "routine"
        stubs = len(bank.routine_names) - routine + len(bank.table_names) - table
        if bank.size + stubs > limit:
            del p.ours[mark[0]:]
            del p.peer[mark[1]:]
            bank.size = mark[2]
            # The item taken back is defined as a stub below.
            routine, table = (routine - 1, table) if bank.last_item == "routine" else (routine, table - 1)
            break
    # Every name that code may have referred to must be defined: the rest of the routines are
    # short stubs, the rest of the tables one byte each.
    for index in range(routine, len(bank.routine_names)):
        p.both(f"{bank.routine_names[index]}:", f"{bank.routine_names[index]}")
        bank.emit("        rts", "        rts", 1)
    for index in range(table, len(bank.table_names)):
        p.both(bank.table_names[index], bank.table_names[index])
        bank.emit("        .db 0", "        .byte 0", 1)
    if bank.size > limit:
        raise SystemExit(f"bank {number} overflows: {bank.size} bytes")
    if is_fixed:
        p.both("")
        p.both("; the interrupt vectors")
        p.ours_only("        .org $FFFA")
        p.peer_only("        .here")
        p.peer_only(f"        * = ${number * BANK_SIZE + 0x1FFA:X}")
        p.peer_only("        .logical $FFFA")
        names = fixed_routines
        p.both(f"        .dw {names[0]},{names[1]},{names[2]}",
               f"        .word {names[0]},{names[1]},{names[2]}")
    p.peer_only("        .here")
    return bank


def plan_names(number, rng):
    """The names of the routines and tables of a bank, before it is generated."""
    routines, tables = [], []
    for k in range(50):
        routines.append(f"{rng.choice(VERBS)}_{rng.choice(NOUNS)}_{number}_{k}")
    for k in range(50):
        tables.append(f"tbl_{rng.choice(NOUNS)}_{number}_{k}")
    return routines, tables


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("banks", type=int, help="number of 8 KB banks (1-128)")
    parser.add_argument("outdir")
    parser.add_argument("--seed", type=int, default=6502)
    args = parser.parse_args()
    if not 1 <= args.banks <= 128:
        raise SystemExit("banks must lie in 1..128")
    ours_dir = os.path.join(args.outdir, "tavrik")
    peer_dir = os.path.join(args.outdir, "peer")
    os.makedirs(ours_dir, exist_ok=True)
    os.makedirs(peer_dir, exist_ok=True)

    common = write_common(os.path.join(ours_dir, "COMMON.INC"), os.path.join(peer_dir, "common.inc"))
    rng = random.Random(args.seed)
    last = args.banks - 1
    plans = [plan_names(n, rng) for n in range(args.banks)]
    fixed_routines = plans[last][0]
    totals = {"ours": len(common.ours), "peer": len(common.peer)}

    main_p = Program()
    main_p.both("; A generated NES program for the assembler benchmark.")
    main_p.ours_only(f"        .inesprg {max(1, args.banks // 2)}")
    main_p.ours_only("        .ineschr 0")
    main_p.ours_only("        .inesmap 4")
    main_p.ours_only("        .inesmir 1")
    main_p.ours_only("        .list")
    main_p.ours_only('        .include "COMMON.INC"')
    main_p.peer_only('        .include "common.inc"')
    main_p.both("")
    main_p.both("; zero page")
    main_p.ours_only("        .zp")
    for name, size, address in ZP_LAYOUT:
        main_p.ours_only(f"{name:<15} .ds {size}")
        main_p.peer_only(f"{name:<15} = ${address:02X}")
    main_p.both("")
    main_p.both("; RAM")
    main_p.ours_only("        .bss")
    for name, size, address in BSS_LAYOUT:
        main_p.ours_only(f"{name:<15} .ds {size}")
        main_p.peer_only(f"{name:<15} = ${address:04X}")
    main_p.ours_only("        .code")
    main_p.both("")

    for number in range(args.banks):
        page = 7 if number == last else 4 + number % 3
        bank = generate_bank(number, page, random.Random(args.seed * 1000 + number),
                             fixed_routines,
                             number == last, plans[number])
        write_file(os.path.join(ours_dir, f"BANK{number:03d}.ASM"), bank.p.ours)
        write_file(os.path.join(peer_dir, f"bank{number:03d}.s"), bank.p.peer)
        totals["ours"] += len(bank.p.ours)
        totals["peer"] += len(bank.p.peer)
        main_p.ours_only(f'        .include "BANK{number:03d}.ASM"')
        main_p.peer_only(f'        .include "bank{number:03d}.s"')
    write_file(os.path.join(ours_dir, "MAIN.ASM"), main_p.ours)
    write_file(os.path.join(peer_dir, "main.s"), main_p.peer)
    totals["ours"] += len(main_p.ours)
    totals["peer"] += len(main_p.peer)
    source_bytes = sum(os.path.getsize(os.path.join(ours_dir, f)) for f in os.listdir(ours_dir))
    print(totals["ours"], source_bytes, totals["peer"])


if __name__ == "__main__":
    main()
