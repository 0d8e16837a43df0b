// Elliptic-curve Diffie-Hellman on P-192 and P-256: field arithmetic on 32-bit
// words reduced by the primes' special forms, Jacobian points, and a Montgomery
// ladder whose sequence of operations and memory accesses does not depend on the
// scalar. Values between operations are canonical (below p); the ninth word of a
// number is its overflow word and stays zero there.
#include <cstring>

#include "llm_sec.h"

namespace {

// Computes public keys and DH keys as byte strings on the curve selected last. The byte functions
// at the end pick the curve from the key size, load the bytes into word numbers, run the ladder
// and store the affine result. Points stay Jacobian through the ladder, so the one costly division
// waits until LLM_eccToAffine. The field functions take their prime and width from g_state, and
// the byte functions share working numbers, so a curve must be selected first and calls must not
// overlap.
struct Curve {
  uint32_t words;  // coordinate words: 6 or 8
  LLM_EccNumber p, b, n;
  LLM_EccPoint g;
};

// The FIPS 186-4 parameters, least significant word first.
const Curve kP192 = {
    6,
    {{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
    {{0xC146B9B1, 0xFEB8DEEC, 0x72243049, 0x0FA7E9AB, 0xE59C80E7, 0x64210519}},
    {{0xB4D22831, 0x146BC9B1, 0x99DEF836, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
    {{{0x82FF1012, 0xF4FF0AFD, 0x43A18800, 0x7CBF20EB, 0xB03090F6, 0x188DA80E}},
     {{0x1E794811, 0x73F977A1, 0x6B24CDD5, 0x631011ED, 0xFFC8DA78, 0x07192B95}},
     0}};
const Curve kP256 = {
    8,
    {{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000000, 0x00000000, 0x00000000, 0x00000001, 0xFFFFFFFF}},
    {{0x27D2604B, 0x3BCE3C3E, 0xCC53B0F6, 0x651D06B0, 0x769886BC, 0xB3EBBD55, 0xAA3A93E7, 0x5AC635D8}},
    {{0xFC632551, 0xF3B9CAC2, 0xA7179E84, 0xBCE6FAAD, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000000, 0xFFFFFFFF}},
    {{{0xD898C296, 0xF4A13945, 0x2DEB33A0, 0x77037D81, 0x63A440F2, 0xF8BCE6E5, 0xE12C4247, 0x6B17D1F2}},
     {{0x37BF51F5, 0xCBB64068, 0x6B315ECE, 0x2BCE3357, 0x7C0F9E16, 0x8EE7EB4A, 0xFE1A7F9B, 0x4FE342E2}},
     0}};

struct CurveState {
  // Stays until the next selection and decides the width, the prime and the folding rule of the
  // field operations; P-192 stands before any call.
  const Curve* curve = &kP192;
  // Running carry of fold_columns, set to zero at the start of each round.
  int64_t carry = 0;
};
CurveState g_state;

// Working storage of the byte interface.
LLM_EccNumber g_scalar;
// g_point keeps the last public key computed or peer key loaded; g_shared and g_scalar are wiped
// before the key functions return.
LLM_EccPoint g_point, g_shared;

uint32_t W() { return g_state.curve->words; }
const LLM_EccNumber& P() { return g_state.curve->p; }

void set_small(LLM_EccNumber* r, uint32_t v) {
  std::memset(r, 0, sizeof *r);
  r->w[0] = v;
}

// r := a + b over the coordinate words; returns the carry out.
uint32_t add_words(LLM_EccNumber* r, const LLM_EccNumber* a, const LLM_EccNumber* b, uint32_t n) {
  uint64_t c = 0;
  for (uint32_t i = 0; i < n; ++i) {
    // Two 32-bit words and a carry of at most 1 fit in 64 bits. The words of a and b are read
    // before r is written, so r may be either of them.
    c += uint64_t{a->w[i]} + b->w[i];
    r->w[i] = static_cast<uint32_t>(c);
    c >>= 32;
  }
  return static_cast<uint32_t>(c);
}
// r := a - b; returns the borrow out.
uint32_t sub_words(LLM_EccNumber* r, const LLM_EccNumber* a, const LLM_EccNumber* b, uint32_t n) {
  int64_t c = 0;
  for (uint32_t i = 0; i < n; ++i) {
    c += int64_t{a->w[i]} - b->w[i];
    r->w[i] = static_cast<uint32_t>(c);
    c >>= 32;
  }
  // c is 0 or -1 here. For a single word, 3 - 5 leaves 0xFFFFFFFE in r and returns 1.
  return static_cast<uint32_t>(-c);
}
// r := mask ? a : b, word by word without a branch.
void select(LLM_EccNumber* r, uint32_t mask, const LLM_EccNumber* a, const LLM_EccNumber* b) {
  // The mask must be all ones or zero, or the two numbers get mixed bit by bit; callers form it as
  // 0u minus a 0 or 1.
  for (uint32_t i = 0; i < 9; ++i) r->w[i] = (a->w[i] & mask) | (b->w[i] & ~mask);
}
// Subtracts p once when the value (with the given carry above it) is at least p.
void final_subtract(LLM_EccNumber* r, uint32_t carry) {
  LLM_EccNumber t;
  uint32_t borrow = sub_words(&t, r, &P(), W());
  for (uint32_t i = W(); i < 9; ++i) t.w[i] = 0;
  // All ones when there is a carry or the subtraction did not borrow: r = p gives borrow 0 and
  // becomes 0, while r = p - 1 without a carry borrows and stays. One subtraction suffices because
  // callers pass values below 2p.
  uint32_t take = 0u - ((carry | (borrow ^ 1)) & 1);
  select(r, take, &t, r);
}

// Folds the signed 64-bit columns c[0 .. 2W-1] into r (canonical), using
// 2^192 = 2^64 + 1 and 2^256 = 2^224 - 2^192 - 2^96 + 1 (mod p).
void fold_columns(LLM_EccNumber* r, int64_t* c) {
  const uint32_t n = W();
  auto fold = [&](uint32_t k) {
    // Moves column k down without changing the value mod p. With six words, v = 5 in column 11
    // adds 5 to columns 7 and 5.
    int64_t v = c[k];
    c[k] = 0;
    if (n == 6) {
      c[k - 4] += v;
      c[k - 6] += v;
    } else {
      c[k - 1] += v;
      c[k - 2] -= v;
      c[k - 5] -= v;
      c[k - 8] += v;
    }
  };
  // Goes from the top down, because folding column 11 adds to column 7, which must itself still be
  // folded.
  for (uint32_t k = 2 * n - 1; k >= n; --k) fold(k);
  // The carry pass leaves a small signed top; folding it again shrinks it to
  // nothing within a few rounds (always five, so the work is the same every time).
  for (int round = 0; round < 5; ++round) {
    g_state.carry = 0;
    for (uint32_t i = 0; i < n; ++i) {
      g_state.carry += c[i];
      // The P-256 rule subtracts, so a column can be negative. The low 32 bits stay and the shift
      // keeps the sign: -1 leaves 0xFFFFFFFF and carries -1 into the next column.
      c[i] = static_cast<uint32_t>(g_state.carry);
      g_state.carry >>= 32;
    }
    c[n] = g_state.carry;
    // The last round carries without folding, which leaves the columns as 32-bit words for the
    // copy below.
    if (round < 4) fold(n);
  }
  std::memset(r, 0, sizeof *r);
  for (uint32_t i = 0; i < n; ++i) r->w[i] = static_cast<uint32_t>(c[i]);
  final_subtract(r, 0);
}

}  // namespace

void LLM_eccSelectP192(void) { g_state.curve = &kP192; }
void LLM_eccSelectP256(void) { g_state.curve = &kP256; }
const LLM_EccNumber* LLM_eccPrime(void) { return &g_state.curve->p; }
const LLM_EccNumber* LLM_eccOrder(void) { return &g_state.curve->n; }
const LLM_EccPoint* LLM_eccBasePoint(void) { return &g_state.curve->g; }

bool LLM_eccIsZero(const LLM_EccNumber* a) {
  uint32_t acc = 0;
  // No early exit, and the overflow word counts too.
  for (uint32_t w : a->w) acc |= w;
  return acc == 0;
}

int LLM_eccCompare(const LLM_EccNumber* a, const LLM_EccNumber* b) {
  // Starts at the overflow word and compares unsigned, so a negative difference from LLM_eccSub
  // ranks as very large.
  for (int i = 8; i >= 0; --i)
    if (a->w[i] != b->w[i]) return a->w[i] > b->w[i] ? 1 : -1;
  return 0;
}

void LLM_eccModAdd(LLM_EccNumber* r, const LLM_EccNumber* a, const LLM_EccNumber* b) {
  uint32_t carry = add_words(r, a, b, W());
  // Inputs below p give a sum below 2p; the carry stands for 2^(32W), which the W words cannot
  // hold.
  final_subtract(r, carry);
}

void LLM_eccModSub(LLM_EccNumber* r, const LLM_EccNumber* a, const LLM_EccNumber* b) {
  uint32_t borrow = sub_words(r, a, b, W());
  LLM_EccNumber t;
  add_words(&t, r, &P(), W());
  for (uint32_t i = W(); i < 9; ++i) t.w[i] = 0;
  // A borrow means r holds a - b + 2^(32W), and adding p wraps it to a - b + p: with p = 7, 2 - 5
  // becomes 4. The sum is formed in both cases, so the work does not depend on the values.
  select(r, 0u - borrow, &t, r);
}

void LLM_eccMulAcc(uint32_t* carry, uint64_t* acc, uint32_t x, uint32_t y) {
  // carry and acc together form a 96-bit sum. The 64-bit add wrapped exactly when the result is
  // below the product just added.
  uint64_t prod = uint64_t{x} * y;
  *acc += prod;
  *carry += *acc < prod;
}

void LLM_eccMulAcc2(uint32_t* carry, uint64_t* acc, uint32_t x, uint32_t y) {
  // Two adds rather than one doubled product, because 2xy can exceed 64 bits and the lost bit
  // would go unseen.
  LLM_eccMulAcc(carry, acc, x, y);
  LLM_eccMulAcc(carry, acc, x, y);
}

void LLM_eccModMul(LLM_EccNumber* r, const LLM_EccNumber* a, const LLM_EccNumber* b) {
  const uint32_t n = W();
  // The product is gathered in c and r is written at the end, so r may be a or b. Squaring is
  // recognised by address; equal numbers in two objects take the general path to the same result.
  int64_t c[18] = {};
  // Product scanning into 32-bit columns; the 96-bit column sum is a 64-bit low
  // part and a carry word. A square takes each cross product once, doubled.
  const bool square = a == b;
  uint64_t acc = 0;
  for (uint32_t k = 0; k < 2 * n - 1; ++k) {
    uint32_t high = 0;
    const uint32_t first = k < n ? 0 : k - n + 1;
    if (square) {
      // For k = 4 this takes words 0*4 and 1*3 doubled; the middle product 2*2 occurs once and is
      // added by the next line.
      for (uint32_t i = first; 2 * i < k; ++i) LLM_eccMulAcc2(&high, &acc, a->w[i], a->w[k - i]);
      if (k % 2 == 0) LLM_eccMulAcc(&high, &acc, a->w[k / 2], a->w[k / 2]);
    } else {
      for (uint32_t i = first; i <= k && i < n; ++i) LLM_eccMulAcc(&high, &acc, a->w[i], b->w[k - i]);
    }
    c[k] = static_cast<uint32_t>(acc);
    // Moves the sum down one word, so its upper 64 bits start the next column.
    acc = (acc >> 32) | (uint64_t{high} << 32);
  }
  c[2 * n - 1] = static_cast<int64_t>(acc);
  fold_columns(r, c);
}

// Runs over all nine words without reduction: a carry lands above the coordinate words, and a
// negative difference from LLM_eccSub is two's complement.
void LLM_eccAdd(LLM_EccNumber* r, const LLM_EccNumber* a, const LLM_EccNumber* b) { add_words(r, a, b, 9); }
void LLM_eccSub(LLM_EccNumber* r, const LLM_EccNumber* a, const LLM_EccNumber* b) { sub_words(r, a, b, 9); }

void LLM_eccTriple(LLM_EccNumber* r, const LLM_EccNumber* a) {
  LLM_EccNumber t;
  // Keeps 2a apart from r, so r may be a itself.
  add_words(&t, a, a, 9);
  add_words(r, &t, a, 9);
}

void LLM_eccShiftRight1(LLM_EccNumber* r, const LLM_EccNumber* a) {
  // Going upwards reads word i + 1 before it is overwritten, so r may be a.
  for (uint32_t i = 0; i < 8; ++i) r->w[i] = (a->w[i] >> 1) | (a->w[i + 1] << 31);
  // The signed shift keeps a negative number negative: -2 becomes -1.
  r->w[8] = static_cast<uint32_t>(static_cast<int32_t>(a->w[8]) >> 1);
}

// a / 2 mod p for a canonical a: p is added first when a is odd (no branch).
void LLM_eccModHalve(LLM_EccNumber* r, const LLM_EccNumber* a) {
  // p is odd, so adding it makes an odd a even. With p = 7 and a = 3, (3 + 7) / 2 = 5, and 2 * 5 =
  // 3 mod 7. The add spans nine words because a + p can pass 2^(32W).
  LLM_EccNumber zero = {}, addend, t;
  select(&addend, 0u - (a->w[0] & 1), &P(), &zero);
  add_words(&t, a, &addend, 9);
  LLM_eccShiftRight1(r, &t);
}

bool LLM_eccIsOne(const LLM_EccNumber* a) {
  uint32_t acc = a->w[0] ^ 1;
  for (uint32_t i = 1; i < 9; ++i) acc |= a->w[i];
  return acc == 0;
}

void LLM_eccReduce(LLM_EccNumber* r, const LLM_EccNumber* a, const LLM_EccNumber* p) {
  // a = low words + (word W) * 2^(32W) with further words zero: fold through the
  // columns, then subtract p while needed (a below 2^(32W+32) needs no more).
  const Curve* saved = g_state.curve;
  // The folding rule follows the given prime for this call; a p that matches neither prime leaves
  // the selected curve in force.
  if (LLM_eccCompare(p, &kP256.p) == 0) g_state.curve = &kP256;
  else if (LLM_eccCompare(p, &kP192.p) == 0) g_state.curve = &kP192;
  int64_t c[18] = {};
  for (uint32_t i = 0; i < 9; ++i) c[i] = a->w[i];
  fold_columns(r, c);
  g_state.curve = saved;
}

// Fermat: u^(p-2) by a fixed square-and-multiply over the bits of p - 2.
void LLM_eccModDiv(LLM_EccNumber* r, const LLM_EccNumber* a, const LLM_EccNumber* u, const LLM_EccNumber* p) {
  LLM_EccNumber e = *p, two, x, acc;
  set_small(&two, 2);
  // The exponent p - 2 gives the inverse: with p = 7 and u = 3, 3^5 = 243 = 5 mod 7, and 3 * 5 = 1
  // mod 7. A zero u yields 0, so a caller must test for it.
  sub_words(&e, p, &two, 9);
  LLM_eccReduce(&x, u, p);
  set_small(&acc, 1);
  // W() and LLM_eccModMul follow the selected curve and not the argument, so p must be the
  // selected curve's prime.
  for (int bit = static_cast<int>(32 * W()) - 1; bit >= 0; --bit) {
    LLM_eccModMul(&acc, &acc, &acc);
    if (e.w[bit / 32] >> (bit % 32) & 1) LLM_eccModMul(&acc, &acc, &x);  // p is public
  }
  LLM_EccNumber ar;
  LLM_eccReduce(&ar, a, p);
  LLM_eccModMul(r, &acc, &ar);
}

bool LLM_eccIsOnCurve(const LLM_EccPoint* pt) {
  if (pt->infinity) return true;
  LLM_EccNumber t, x3, y2;
  LLM_eccModMul(&t, &pt->x, &pt->x);
  LLM_eccModMul(&x3, &t, &pt->x);
  // Both curves have a = -3, so x is taken off three times to form x^3 - 3x + b.
  for (int i = 0; i < 3; ++i) LLM_eccModSub(&x3, &x3, &pt->x);
  LLM_eccModAdd(&x3, &x3, &g_state.curve->b);
  LLM_eccModMul(&y2, &pt->y, &pt->y);
  LLM_eccModSub(&t, &x3, &y2);
  return LLM_eccIsZero(&t);
}

void LLM_eccToJacobian(LLM_EccJacobianPoint* out, const LLM_EccPoint* in) {
  if (in->infinity) {
    set_small(&out->x, 1);
    set_small(&out->y, 1);
    // z = 0 marks the point at infinity.
    set_small(&out->z, 0);
    return;
  }
  out->x = in->x;
  out->y = in->y;
  set_small(&out->z, 1);
}

void LLM_eccToAffine(LLM_EccPoint* out, const LLM_EccJacobianPoint* in) {
  std::memset(out, 0, sizeof *out);
  if (LLM_eccIsZero(&in->z)) {
    out->infinity = 1;
    return;
  }
  LLM_EccNumber one, zi, zi2, zi3;
  set_small(&one, 1);
  // x = X / Z^2 and y = Y / Z^3, so one inversion of Z serves both coordinates.
  LLM_eccModDiv(&zi, &one, &in->z, &P());
  LLM_eccModMul(&zi2, &zi, &zi);
  LLM_eccModMul(&zi3, &zi2, &zi);
  LLM_eccModMul(&out->x, &in->x, &zi2);
  LLM_eccModMul(&out->y, &in->y, &zi3);
}

void LLM_eccDouble(LLM_EccJacobianPoint* out, const LLM_EccJacobianPoint* in) {
  if (LLM_eccIsZero(&in->z)) {
    set_small(&out->x, 1);
    set_small(&out->y, 1);
    set_small(&out->z, 0);
    return;
  }
  LLM_EccNumber t, m, a, y2, s, y4, x3, y3, z3;
  LLM_eccModMul(&t, &in->z, &in->z);
  // 3X^2 + aZ^4 factors into this product because a = -3; a curve with another a would need
  // another formula.
  LLM_eccModSub(&a, &in->x, &t);
  LLM_eccModAdd(&t, &in->x, &t);
  LLM_eccModMul(&m, &a, &t);
  LLM_eccModAdd(&t, &m, &m);
  LLM_eccModAdd(&m, &t, &m);  // M = 3 (X - Z^2)(X + Z^2), reduced after each step
  LLM_eccModAdd(&a, &in->y, &in->y);
  LLM_eccModMul(&z3, &a, &in->z);
  LLM_eccModMul(&y2, &a, &a);    // 4 Y^2
  LLM_eccModMul(&s, &y2, &in->x);  // S = 4 X Y^2
  LLM_eccModMul(&y4, &y2, &y2);  // 16 Y^4
  LLM_eccModHalve(&y4, &y4);  // 8 Y^4
  LLM_eccModMul(&x3, &m, &m);
  LLM_eccModSub(&x3, &x3, &s);
  LLM_eccModSub(&x3, &x3, &s);
  LLM_eccModSub(&t, &s, &x3);
  LLM_eccModMul(&y3, &m, &t);
  LLM_eccModSub(&y3, &y3, &y4);
  // Results go out last, because the ladder passes the same point as in and out.
  out->x = x3;
  out->y = y3;
  out->z = z3;
}

void LLM_eccAddMixed(LLM_EccJacobianPoint* out, const LLM_EccJacobianPoint* in, const LLM_EccPoint* q) {
  if (q->infinity) {
    *out = *in;
    return;
  }
  if (LLM_eccIsZero(&in->z)) return LLM_eccToJacobian(out, q);
  LLM_EccNumber a, b, h, r, h2, h3, v, x3, y3, z3, t;
  LLM_eccModMul(&a, &in->z, &in->z);
  LLM_eccModMul(&b, &a, &in->z);
  LLM_eccModMul(&h, &a, &q->x);
  LLM_eccModSub(&h, &h, &in->x);
  LLM_eccModMul(&r, &b, &q->y);
  LLM_eccModSub(&r, &r, &in->y);
  // h = 0 means equal x. If r is zero too, the points are the same and the formula below would
  // give z = 0, so the point is doubled; otherwise they are opposite and the sum is infinity.
  if (LLM_eccIsZero(&h)) {
    if (LLM_eccIsZero(&r)) {
      LLM_EccJacobianPoint qj;
      LLM_eccToJacobian(&qj, q);
      return LLM_eccDouble(out, &qj);
    }
    set_small(&out->x, 1);
    set_small(&out->y, 1);
    set_small(&out->z, 0);
    return;
  }
  LLM_eccModMul(&z3, &in->z, &h);
  LLM_eccModMul(&h2, &h, &h);
  LLM_eccModMul(&h3, &h2, &h);
  LLM_eccModMul(&v, &in->x, &h2);
  LLM_eccModMul(&x3, &r, &r);
  LLM_eccModSub(&x3, &x3, &v);
  LLM_eccModSub(&x3, &x3, &v);
  LLM_eccModSub(&x3, &x3, &h3);
  LLM_eccModSub(&t, &v, &x3);
  LLM_eccModMul(&y3, &r, &t);
  LLM_eccModMul(&t, &in->y, &h3);
  LLM_eccModSub(&y3, &y3, &t);
  out->x = x3;
  out->y = y3;
  out->z = z3;
}

namespace {

// Full Jacobian addition for the ladder. Its special cases (an operand at
// infinity, equal or opposite operands) need a scalar prefix of n - 1 and do not
// occur for keys below n.
void add_jacobian(LLM_EccJacobianPoint* out, const LLM_EccJacobianPoint* p1, const LLM_EccJacobianPoint* p2) {
  if (LLM_eccIsZero(&p1->z)) {
    *out = *p2;
    return;
  }
  if (LLM_eccIsZero(&p2->z)) {
    *out = *p1;
    return;
  }
  LLM_EccNumber z1z1, z2z2, u1, u2, s1, s2, h, r, h2, h3, v, t, x3, y3, z3;
  LLM_eccModMul(&z1z1, &p1->z, &p1->z);
  LLM_eccModMul(&z2z2, &p2->z, &p2->z);
  LLM_eccModMul(&u1, &p1->x, &z2z2);
  LLM_eccModMul(&u2, &p2->x, &z1z1);
  LLM_eccModMul(&t, &p2->z, &z2z2);
  LLM_eccModMul(&s1, &p1->y, &t);
  LLM_eccModMul(&t, &p1->z, &z1z1);
  LLM_eccModMul(&s2, &p2->y, &t);
  // u1, u2 and s1, s2 bring both points to a common denominator, so h and r compare them without a
  // division.
  LLM_eccModSub(&h, &u2, &u1);
  LLM_eccModSub(&r, &s2, &s1);
  if (LLM_eccIsZero(&h)) {
    if (LLM_eccIsZero(&r)) return LLM_eccDouble(out, p1);
    set_small(&out->x, 1);
    set_small(&out->y, 1);
    set_small(&out->z, 0);
    return;
  }
  LLM_eccModMul(&h2, &h, &h);
  LLM_eccModMul(&h3, &h2, &h);
  LLM_eccModMul(&v, &u1, &h2);
  LLM_eccModMul(&x3, &r, &r);
  LLM_eccModSub(&x3, &x3, &h3);
  LLM_eccModSub(&x3, &x3, &v);
  LLM_eccModSub(&x3, &x3, &v);
  LLM_eccModSub(&t, &v, &x3);
  LLM_eccModMul(&y3, &r, &t);
  LLM_eccModMul(&t, &s1, &h3);
  LLM_eccModSub(&y3, &y3, &t);
  LLM_eccModMul(&t, &p1->z, &p2->z);
  LLM_eccModMul(&z3, &t, &h);
  // The ladder passes r1 as both p2 and out, so nothing may be written before this line.
  out->x = x3;
  out->y = y3;
  out->z = z3;
}

void cswap(LLM_EccJacobianPoint* a, LLM_EccJacobianPoint* b, uint32_t mask) {
  LLM_EccNumber* pa[3] = {&a->x, &a->y, &a->z};
  LLM_EccNumber* pb[3] = {&b->x, &b->y, &b->z};
  for (int k = 0; k < 3; ++k)
    for (uint32_t i = 0; i < 9; ++i) {
      // A zero mask makes d zero, yet the same words are read and written, so the accesses do not
      // tell whether a swap took place.
      uint32_t d = (pa[k]->w[i] ^ pb[k]->w[i]) & mask;
      pa[k]->w[i] ^= d;
      pb[k]->w[i] ^= d;
    }
}

void wipe(void* p, size_t n) {
  // volatile keeps the compiler from dropping stores to memory that is not read again.
  volatile uint8_t* b = static_cast<volatile uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) b[i] = 0;
}

}  // namespace

void LLM_eccScalarMul(LLM_EccPoint* out, const LLM_EccNumber* scalar, const LLM_EccPoint* point) {
  const uint32_t n = W(), bits = 32 * n;
  // k' = k + n, or k + 2n when that is still below 2^bits: bit `bits` of k' is
  // then set, so the ladder runs the same number of steps for every key.
  LLM_EccNumber k1, k2, k;
  std::memset(&k1, 0, sizeof k1);
  std::memset(&k2, 0, sizeof k2);
  // In four bits with n = 13, k = 5 gives 18 = 10010b, while k = 2 gives 15, below 16, and so
  // takes 28 = 11100b: five bits each. Multiples of n do not change the product.
  k1.w[n] = add_words(&k1, scalar, &g_state.curve->n, n);
  k2.w[n] = k1.w[n] + add_words(&k2, &k1, &g_state.curve->n, n);
  select(&k, 0u - (k1.w[n] & 1), &k1, &k2);
  LLM_EccJacobianPoint r0, r1;
  // The known top bit of k' is spent here: r0 = P and r1 = 2P. The loop keeps the difference of
  // the two at P.
  LLM_eccToJacobian(&r0, point);
  LLM_eccDouble(&r1, &r0);
  uint32_t swapped = 0;
  for (int bit = static_cast<int>(bits) - 1; bit >= 0; --bit) {
    uint32_t b = k.w[bit / 32] >> (bit % 32) & 1;
    // Swaps when this bit differs from the last, which joins undoing one step's swap with the next
    // step's.
    cswap(&r0, &r1, 0u - (b ^ swapped));
    swapped = b;
    // Must precede the doubling, since the sum needs the old r0.
    add_jacobian(&r1, &r0, &r1);
    LLM_eccDouble(&r0, &r0);
  }
  cswap(&r0, &r1, 0u - swapped);
  LLM_eccToAffine(out, &r0);
  wipe(&k, sizeof k);
  wipe(&k1, sizeof k1);
  wipe(&k2, sizeof k2);
  wipe(&r0, sizeof r0);
  wipe(&r1, sizeof r1);
}

void LLM_eccBaseMul(LLM_EccPoint* out, const LLM_EccNumber* scalar) {
  LLM_eccScalarMul(out, scalar, &g_state.curve->g);
}

int LLM_eccSharedPoint(LLM_EccPoint* out, const LLM_EccNumber* scalar, const LLM_EccPoint* peer) {
  if (peer->infinity) return 0;
  // The field functions expect coordinates below p.
  if (LLM_eccCompare(&peer->x, &P()) >= 0 || LLM_eccCompare(&peer->y, &P()) >= 0) return 0;
  // The point formulas do not read b, so a pair off the curve would be multiplied on a different
  // one; the check must come before the scalar is used.
  if (!LLM_eccIsOnCurve(peer)) return 0;
  LLM_EccPoint result;
  LLM_eccScalarMul(&result, scalar, peer);
  // Infinity has no x coordinate to serve as a key.
  if (result.infinity) return 0;
  *out = result;
  wipe(&result, sizeof result);
  return 1;
}

namespace {

void select_by_size(uint32_t size) {
  // Sizes other than 32 take P-192.
  if (size == 32) LLM_eccSelectP256();
  else LLM_eccSelectP192();
}
uint32_t coord_bytes() { return 4 * W(); }

void load(LLM_EccNumber* r, const uint8_t* bytes, uint32_t len) {
  std::memset(r, 0, sizeof *r);
  // Bytes are ORed in, hence the clearing above; 01 02 00 00 gives word 0x00000201.
  for (uint32_t i = 0; i < len; ++i) r->w[i / 4] |= uint32_t{bytes[i]} << (8 * (i % 4));
}
void store(uint8_t* bytes, const LLM_EccNumber* a, uint32_t len) {
  for (uint32_t i = 0; i < len; ++i) bytes[i] = static_cast<uint8_t>(a->w[i / 4] >> (8 * (i % 4)));
}

}  // namespace

void LLM_sspPublicKey(uint32_t size, uint8_t* out, const uint8_t* private_key) {
  select_by_size(size);
  const uint32_t len = coord_bytes();
  load(&g_scalar, private_key, len);
  LLM_eccBaseMul(&g_point, &g_scalar);
  store(out, &g_point.x, len);
  store(out + len, &g_point.y, len);
  wipe(&g_scalar, sizeof g_scalar);
}

int LLM_sspDhKey(uint32_t size, const uint8_t* private_key, const uint8_t* peer_key, uint8_t* out) {
  select_by_size(size);
  const uint32_t len = coord_bytes();
  load(&g_point.x, peer_key, len);
  load(&g_point.y, peer_key + len, len);
  // An earlier public key call may have left this mark set.
  g_point.infinity = 0;
  load(&g_scalar, private_key, len);
  int ok = LLM_eccSharedPoint(&g_shared, &g_scalar, &g_point);
  // On failure out is left as it was and 0 is returned; the wipes below run either way.
  if (ok) store(out, &g_shared.x, len);
  wipe(&g_scalar, sizeof g_scalar);
  wipe(&g_shared, sizeof g_shared);
  return ok;
}

void LLM_eccDrawPrivateKey(uint32_t size, uint8_t* out) {
  select_by_size(size);
  const uint32_t len = coord_bytes();
  LLM_EccNumber k;
  for (;;) {
    uint8_t random[16];
    for (uint32_t i = 0; i < len; i += 16) {
      LLM_SP_generateRandom(random);
      // For a 24-byte key the second round copies 8 of the 16 bytes.
      std::memcpy(out + i, random, len - i < 16 ? len - i : 16);
    }
    wipe(random, sizeof random);
    load(&k, out, len);
    // A draw outside 1 .. n - 1 is repeated, not reduced mod n, which would favour small keys.
    if (!LLM_eccIsZero(&k) && LLM_eccCompare(&k, &g_state.curve->n) < 0) break;
  }
  wipe(&k, sizeof k);
}

namespace {

// Published big-endian, stored least significant byte first; a public key is X
// then Y.
template <size_t N>
struct LsbFirst {
  uint8_t b[N] = {};
  constexpr void put(size_t at, const char* hex, size_t len) {
    auto nib = [](char c) { return static_cast<uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10); };
    // put(0, "a1b2", 2) stores 0xb2 in b[0] and 0xa1 in b[1].
    for (size_t i = 0; i < len; ++i) b[at + len - 1 - i] = static_cast<uint8_t>(nib(hex[2 * i]) << 4 | nib(hex[2 * i + 1]));
  }
};
// The bound 2N + 1 counts the terminator, so a string of another length does not compile.
template <size_t N>
constexpr LsbFirst<N> number(const char (&hex)[2 * N + 1]) {
  LsbFirst<N> r;
  r.put(0, hex, N);
  return r;
}
template <size_t N>
constexpr LsbFirst<2 * N> point(const char (&x)[2 * N + 1], const char (&y)[2 * N + 1]) {
  LsbFirst<2 * N> r;
  r.put(0, x, N);
  r.put(N, y, N);
  return r;
}
constexpr auto kDebugD192 = number<24>("07915f86918ddc27005df1d6cf0c142b625ed2eff4a518ff");
constexpr auto kDebugQ192 = point<24>("15207009984421a6586f9fc3fe7e4329d2809ea51125f8ed",
                                      "b09d42b81bc5bd009f79e4b59dbbaa857fca856fb9f7ea25");
constexpr auto kDebugD256 = number<32>("3f49f6d4a3c55f3874c9b3e3d2103f504aff607beb40b7995899b8a6cd3c1abd");
constexpr auto kDebugQ256 = point<32>("20b003d2f297be2c5e2c83a7e9f9a5b9eff49111acf4fddbcc0301480e359de6",
                                      "dc809c49652aeb6d63329abf5a52155c766345c28fed3024741c8ed01589d28b");

}  // namespace

const uint8_t* LLM_eccDebugPrivateKey(uint32_t size) { return size == 32 ? kDebugD256.b : kDebugD192.b; }
const uint8_t* LLM_eccDebugPublicKey(uint32_t size) { return size == 32 ? kDebugQ256.b : kDebugQ192.b; }

uint8_t LLM_LE_privateKey[32], LLM_LE_publicKey[64], LLM_LE_dhKey[32];
