#!/usr/bin/env python3
"""A small bit-level model of the E0 key stream, written apart from the C++ ones,
used to work out the conventions against the published sample sets. Not run by the
tests (they compare the C++ against the published sets); run it by hand:
    python3 sim/chip_bt_e0_model.py
It prints, per published set, how many of the 120 bits it reproduces.

Conventions (each checked on the sets): registers of 25, 31, 33 and 39 cells, new bit
in cell 0, feedback from the cells of the polynomial exponents less one (t^25 + t^20
+ t^12 + t^8 + 1 etc.), outputs read from cells 23, 23, 31 and 31. The inputs enter
least significant bit first, from the clock end: register 1 CL24, Kc'[0, 4, 8, 12],
CL[1], ADR[2]; register 2 the constant 001 (its 1 first), CL[0] bits 0-3, Kc'[1, 5, 9,
13], ADR[0], ADR[3]; register 3 CL25, Kc'[2, 6, 10, 14], CL[2], ADR[4]; register 4
111, CL[0] bits 4-7, Kc'[3, 7, 11, 15], ADR[1], ADR[5]. A register feeds back once it
has been clocked as many times as its length. From clock 39 (the fourth register
full) the combiner runs with its memory at 0; after clock 239 the last 128 outputs,
oldest first into Z[0] bit 0, are loaded in parallel (Z[0, 4, 8], Z[12] bit 0 into
register 1 from cell 0 up; Z[1, 5, 9], Z[12] bits 1-7 into 2; Z[2, 6, 10, 13], Z[15]
bit 0 into 3; Z[3, 7, 11, 14], Z[15] bits 1-7 into 4). The loaded registers take the
last initialising clock's place: the combiner memory goes back to (c(t), c(t-1)) as it
stood before clock 239's step, and the first key bit is one combiner step on the loaded
registers; each further bit: clock, then one combiner step.
"""

SETS = [
    ("00000000000000000000000000000000", "000000000000", 0x0000000, "62967286c92c3ae18e182949d8edb1"),
    ("00000000000000000000000000000000", "000000000000", 0x3000000, "31c3d89ca06b54326cb15a4b52c26c"),
    ("ffffffffffffffffffffffffffffffff", "ffffffffffff", 0x3ffffff, "d1ffbf95b16b9f9e433da61acae821"),
    ("2187f04aba9031d0780d4c53e0153a63", "2c7f94560f1b", 0x2001a5f, "94996fe0bf0774253339d8a1c0a529"),
]
LENGTHS = [25, 31, 33, 39]
EXPONENTS = [[25, 20, 12, 8], [31, 24, 16, 12], [33, 28, 24, 4], [39, 36, 28, 4]]
OUTPUT_CELL = [23, 23, 31, 31]


def bits_lsb_first(value, width):
    return [(value >> i) & 1 for i in range(width)]


def inputs(kc, adr, cl):
    c0, c1, c2 = cl & 0xFF, (cl >> 8) & 0xFF, (cl >> 16) & 0xFF
    rows = [
        [((cl >> 24) & 1, 1), (kc[0], 8), (kc[4], 8), (kc[8], 8), (kc[12], 8), (c1, 8), (adr[2], 8)],
        [(1, 3), (c0 & 15, 4), (kc[1], 8), (kc[5], 8), (kc[9], 8), (kc[13], 8), (adr[0], 8), (adr[3], 8)],
        [((cl >> 25) & 1, 1), (kc[2], 8), (kc[6], 8), (kc[10], 8), (kc[14], 8), (c2, 8), (adr[4], 8)],
        [(7, 3), (c0 >> 4, 4), (kc[3], 8), (kc[7], 8), (kc[11], 8), (kc[15], 8), (adr[1], 8), (adr[5], 8)],
    ]
    return [sum((bits_lsb_first(v, w) for v, w in row), []) for row in rows]


class E0:
    def __init__(self):
        self.cells = [[0] * n for n in LENGTHS]
        self.clocked = [0, 0, 0, 0]
        self.c, self.c_prev = 0, 0

    def clock(self, inb=(0, 0, 0, 0)):
        for j in range(4):
            fb = 0
            if self.clocked[j] >= LENGTHS[j]:
                for e in EXPONENTS[j]:
                    fb ^= self.cells[j][e - 1]
            self.cells[j] = [fb ^ inb[j]] + self.cells[j][:-1]
            self.clocked[j] += 1

    def outputs(self):
        return [self.cells[j][OUTPUT_CELL[j]] for j in range(4)]

    def combine(self):
        x = self.outputs()
        z = x[0] ^ x[1] ^ x[2] ^ x[3] ^ (self.c & 1)
        s = (sum(x) + self.c) >> 1
        t2 = ((self.c_prev & 1) << 1) | (((self.c_prev >> 1) ^ self.c_prev) & 1)
        self.c_prev, self.c = self.c, (s ^ self.c ^ t2) & 3
        return z


def keystream(kc, adr, cl, n):
    seqs = inputs(kc, adr, cl)
    g = E0()
    produced = []
    kept = (0, 0)
    for t in range(1, 240):
        g.clock([seqs[j][t - 1] if t <= len(seqs[j]) else 0 for j in range(4)])
        if t >= 39:
            kept = (g.c, g.c_prev)
            produced.append(g.combine())
    z = produced[-128:]
    groups = [[(0, 0, 8), (4, 0, 8), (8, 0, 8), (12, 0, 1)],
              [(1, 0, 8), (5, 0, 8), (9, 0, 8), (12, 1, 7)],
              [(2, 0, 8), (6, 0, 8), (10, 0, 8), (13, 0, 8), (15, 0, 1)],
              [(3, 0, 8), (7, 0, 8), (11, 0, 8), (14, 0, 8), (15, 1, 7)]]
    for j in range(4):
        g.cells[j] = [z[8 * i + b] for i, f, w in groups[j] for b in range(f, f + w)]
    g.c, g.c_prev = kept
    out = [g.combine()]
    while len(out) < n:
        g.clock()
        out.append(g.combine())
    return out


if __name__ == "__main__":
    for kc, adr, cl, want in SETS:
        got = keystream(bytes.fromhex(kc), bytes.fromhex(adr), cl, 120)
        expected = [(b >> i) & 1 for b in bytes.fromhex(want) for i in range(8)]
        same = sum(a == b for a, b in zip(got, expected))
        print(f"{kc[:8]}.. {adr} {cl:#09x}: {same} of 120 bits")
