// The link manager's security functions: SAFER+ and the legacy key functions, the
// random generator, the elliptic-curve Diffie-Hellman arithmetic of P-192 and
// P-256, SHA-256 with HMAC and the Secure Simple Pairing functions, and the LE key
// store with the LE commands that reach it. Everything runs on the LLM workloop;
// the generator, the curve state and the SHA-256 context are single instances.
#pragma once

#include <cstddef>
#include <cstdint>

// --- SAFER+ and the legacy functions (byte arrays as the link manager holds them) --
struct LLM_SaferKeyState {
  uint8_t key[16];       // current round key
  uint8_t reg[17];       // the 16 key bytes and their XOR
  uint8_t bias_index;
  uint8_t round_key;
};
void LLM_saferAr(const uint8_t key[16], const uint8_t in[16], uint8_t out[16]);
void LLM_saferArPrime(const uint8_t key[16], const uint8_t in[16], uint8_t out[16]);
void LLM_saferEncrypt(bool ar_prime, const uint8_t key[16], const uint8_t in[16], uint8_t out[16]);
void LLM_saferOffsetKey(const uint8_t key[16], uint8_t out[16]);
void LLM_saferLinearLayer(uint8_t s[16]);
void LLM_saferKeyInit(LLM_SaferKeyState* ks, const uint8_t key[16]);
void LLM_saferRotateKey(LLM_SaferKeyState* ks);
void LLM_saferNextKey(LLM_SaferKeyState* ks);
void LLM_hashE(const uint8_t key[16], const uint8_t i1[16], const uint8_t* i2, uint32_t i2_len,
               uint8_t out[16]);
// out bytes 0-3 SRES, 4-15 ACO.
void LLM_E1(const uint8_t key[16], const uint8_t rand[16], const uint8_t bd_addr[6], uint8_t out[16]);
void LLM_E3(const uint8_t key[16], const uint8_t en_rand[16], const uint8_t cof[12], uint8_t out[16]);
void LLM_E21(const uint8_t rand[16], const uint8_t bd_addr[6], uint8_t out[16]);
// A PIN longer than 16 bytes is reported ("llm_auenkey" 1031) and gives a zero key.
void LLM_E22(const uint8_t* pin, const uint8_t rand[16], uint32_t pin_len, const uint8_t bd_addr[6],
             uint8_t out[16]);
void LLM_SP_xorBytes(uint8_t* out, uint32_t len, const uint8_t* a, const uint8_t* b);

// --- Key-size reduction over GF(2): bit j of byte i is the coefficient of x^(8i+j) -
struct LLM_Gf2Poly {
  uint8_t c[17];  // byte 16 holds the x^128 term of g1(16)
  int16_t degree;
};
// out := a mod divisor, a of degree `a_degree` (at most 127).
void LLM_gf2Remainder(const uint8_t a[16], int a_degree, const LLM_Gf2Poly* divisor, uint8_t out[16]);
// out := a x b (degrees adding up to at most 127).
void LLM_gf2Multiply(const LLM_Gf2Poly* a, const LLM_Gf2Poly* b, uint8_t out[16]);
void LLM_gf2ShiftLeft(uint8_t* a, uint32_t bytes);
void LLM_gf2ShiftRight(uint8_t* a, uint32_t bytes);
bool LLM_gf2MultiplyStep(uint8_t reg[17], const uint8_t g[17], bool in);
// Kc' := g2(L) x (Kc mod g1(L)) for L = 1 .. 16 (16 keeps Kc), from the table or
// with the given pair.
void LLM_reduceKeySize(const uint8_t kc[16], uint32_t l, uint8_t out[16]);
void LLM_keySizePolynomials(uint32_t l, LLM_Gf2Poly* g1, LLM_Gf2Poly* g2);
void LLM_reduceKeySizeWith(const uint8_t kc[16], uint32_t l, const LLM_Gf2Poly* g1, const LLM_Gf2Poly* g2,
                           uint8_t out[16]);

// --- Random generator -----------------------------------------------------------
// One 4-bit noise sample of the channel measurement (indexes 63 down to 0, and
// later rounds alike): mixed by XOR into the generator key (bit 1 of the index
// set) or the seed, byte index / 4, upper nibble for odd indexes.
void LLM_rngStoreNoiseSample(uint8_t sample, uint32_t index);
void LLM_SP_generateRandom(uint8_t out[16]);
// The E0 key stream the generator whitens with: Kc', BD_ADDR and CLK26-1 in,
// `bits` key-stream bits out, the first in bit 0 of out[0].
void LLM_e0KeyStream(const uint8_t kc[16], const uint8_t addr[6], uint32_t clock, uint8_t* out, uint32_t bits);
// Takes a round of 64 samples from the radio's channel-noise register (every reset).
void LLM_rngSampleChannelNoise(void);
// Test access: forget every sample (the state after power-up).
void LLM_rngResetForTest(void);

// --- Elliptic curves ------------------------------------------------------------
struct LLM_EccNumber {
  uint32_t w[9];  // least significant word first
};
struct LLM_EccPoint {
  LLM_EccNumber x, y;
  uint32_t infinity;
};
struct LLM_EccJacobianPoint {
  LLM_EccNumber x, y, z;
};
void LLM_eccSelectP192(void);
void LLM_eccSelectP256(void);
const LLM_EccNumber* LLM_eccPrime(void);
const LLM_EccNumber* LLM_eccOrder(void);
const LLM_EccPoint* LLM_eccBasePoint(void);
// r := a x b mod p; a square (a and b the same object) takes each cross product once.
void LLM_eccModMul(LLM_EccNumber* r, const LLM_EccNumber* a, const LLM_EccNumber* b);
// accumulator += x y (twice for MulAcc2); the carry word counts the wraps.
void LLM_eccMulAcc(uint32_t* carry, uint64_t* acc, uint32_t x, uint32_t y);
void LLM_eccMulAcc2(uint32_t* carry, uint64_t* acc, uint32_t x, uint32_t y);
// Plain nine-word arithmetic without reduction.
void LLM_eccAdd(LLM_EccNumber* r, const LLM_EccNumber* a, const LLM_EccNumber* b);
void LLM_eccSub(LLM_EccNumber* r, const LLM_EccNumber* a, const LLM_EccNumber* b);
void LLM_eccTriple(LLM_EccNumber* r, const LLM_EccNumber* a);
void LLM_eccShiftRight1(LLM_EccNumber* r, const LLM_EccNumber* a);  // arithmetic
void LLM_eccModHalve(LLM_EccNumber* r, const LLM_EccNumber* a);
bool LLM_eccIsOne(const LLM_EccNumber* a);
void LLM_eccModAdd(LLM_EccNumber* r, const LLM_EccNumber* a, const LLM_EccNumber* b);
void LLM_eccModSub(LLM_EccNumber* r, const LLM_EccNumber* a, const LLM_EccNumber* b);
// r := a mod p for any value of the nine words (a non-negative integer).
void LLM_eccReduce(LLM_EccNumber* r, const LLM_EccNumber* a, const LLM_EccNumber* p);
// r := a / u mod p (u not 0 mod p), canonical.
void LLM_eccModDiv(LLM_EccNumber* r, const LLM_EccNumber* a, const LLM_EccNumber* u, const LLM_EccNumber* p);
int LLM_eccCompare(const LLM_EccNumber* a, const LLM_EccNumber* b);
bool LLM_eccIsZero(const LLM_EccNumber* a);
bool LLM_eccIsOnCurve(const LLM_EccPoint* p);
void LLM_eccToJacobian(LLM_EccJacobianPoint* out, const LLM_EccPoint* in);
void LLM_eccToAffine(LLM_EccPoint* out, const LLM_EccJacobianPoint* in);
void LLM_eccDouble(LLM_EccJacobianPoint* out, const LLM_EccJacobianPoint* in);
void LLM_eccAddMixed(LLM_EccJacobianPoint* out, const LLM_EccJacobianPoint* in, const LLM_EccPoint* q);
// out := scalar x point; the sequence of field operations does not depend on the scalar.
void LLM_eccScalarMul(LLM_EccPoint* out, const LLM_EccNumber* scalar, const LLM_EccPoint* point);
void LLM_eccBaseMul(LLM_EccPoint* out, const LLM_EccNumber* scalar);
// Validates the peer point (coordinates below p, on the curve); 1 and out :=
// scalar x peer when valid and not at infinity, else 0 with out untouched.
int LLM_eccSharedPoint(LLM_EccPoint* out, const LLM_EccNumber* scalar, const LLM_EccPoint* peer);
// Byte interface, coordinates of `size` bytes least significant first; size 32
// selects P-256, any other size P-192.
void LLM_sspPublicKey(uint32_t size, uint8_t* out, const uint8_t* private_key);
int LLM_sspDhKey(uint32_t size, const uint8_t* private_key, const uint8_t* peer_key, uint8_t* out);
// A fresh private key of `size` bytes from the random generator, drawn again until
// it lies in [1, n - 1].
void LLM_eccDrawPrivateKey(uint32_t size, uint8_t* out);
// The published debug key pairs (least significant byte first).
// Size 32 gives P-256's, any other size P-192's.
const uint8_t* LLM_eccDebugPrivateKey(uint32_t size);
const uint8_t* LLM_eccDebugPublicKey(uint32_t size);

// A pairing private key of `size` bytes: the debug key in Simple Pairing debug
// mode, the stored out-of-band key when asked, else a fresh one.
void LLM_sspPrivateKey(uint32_t size, uint8_t* out, bool use_oob_key);

// The LE key store.
extern uint8_t LLM_LE_privateKey[32], LLM_LE_publicKey[64], LLM_LE_dhKey[32];

// --- SHA-256, HMAC-SHA-256 and the pairing functions ----------------------------
struct LLM_Sha256Context {
  uint32_t state[8];
  uint64_t length;  // bits
  uint8_t block[64];
};
void LLM_sha256Init(LLM_Sha256Context* ctx);
void LLM_sha256Update(LLM_Sha256Context* ctx, const uint8_t* data, uint32_t len);
void LLM_sha256Final(uint32_t digest_words[8], LLM_Sha256Context* ctx);
void LLM_sha256Finish(LLM_Sha256Context* ctx, uint8_t digest[32]);
void LLM_sha256Block(LLM_Sha256Context* ctx, const uint8_t block[64]);
struct LLM_HmacPart {
  const uint8_t* data;
  uint32_t len;
};
// Key and every part fed from their last byte to their first; out[i] is digest
// byte out_len - 1 - i.
void LLM_hmacSha256Parts(const uint8_t* key, uint32_t key_len, const LLM_HmacPart* parts, uint32_t part_count,
                         uint8_t* out, uint32_t out_len);
void LLM_sspF1(uint32_t size, const uint8_t* u, const uint8_t* v, const uint8_t x[16], uint8_t z, uint8_t out[16]);
void LLM_sspG(uint32_t size, const uint8_t* u, const uint8_t* v, const uint8_t x[16], const uint8_t y[16],
              uint32_t* out);
void LLM_sspF2(uint32_t size, const uint8_t* w, const uint8_t n1[16], const uint8_t n2[16], const uint8_t key_id[4],
               const uint8_t a1[6], const uint8_t a2[6], uint8_t out[16]);
void LLM_sspF3(uint32_t size, const uint8_t* w, const uint8_t n1[16], const uint8_t n2[16], const uint8_t r[16],
               const uint8_t iocap[3], const uint8_t a1[6], const uint8_t a2[6], uint8_t out[16]);
void LLM_sspH3(const uint8_t t[16], const uint8_t key_id[4], const uint8_t a1[6], const uint8_t a2[6],
               const uint8_t aco[8], uint8_t out[16]);
void LLM_sspH4(const uint8_t t[16], const uint8_t key_id[4], const uint8_t a1[6], const uint8_t a2[6],
               uint8_t out[16]);
void LLM_sspH5(const uint8_t w[16], const uint8_t r1[16], const uint8_t r2[16], uint8_t out[16]);
void LLM_scAuthValues(const uint8_t link_key[16], const uint8_t master[6], const uint8_t au_rand_master[16],
                      const uint8_t slave[6], const uint8_t au_rand_slave[16], uint8_t out[16]);
void LLM_scEncryptionKey(const uint8_t link_key[16], const uint8_t aco[8], const uint8_t master[6],
                         const uint8_t slave[6], uint8_t out[16]);
// Key IDs, stored reversed so that the byte reversal of the hash input gives
// "btlk" (f2), "btdk" (h4) and "btak" (h3).
extern const uint8_t LLM_keyIdLinkKey[4], LLM_keyIdDeviceAuth[4], LLM_keyIdAesKey[4];

// --- LE commands on the key store (OGF 0x08) ------------------------------------
// LE Rand, LE Read Local P-256 Public Key and LE Generate DHKey: answers and frees
// the command and returns true; any other opcode returns false untouched.
bool LLM_LE_securityCommand(uint8_t* cmd, uint16_t opcode);
// LLM event 37: completes the LE key pair and sends its Complete event.
void LLM_LE_p256KeyJob(void);
void LLM_HCI_leP256KeyComplete(uint8_t status, const uint8_t key[64]);
void LLM_HCI_leDhKeyComplete(uint8_t status, const uint8_t key[32]);
// The LE event mask (bit n of byte n / 8); written whole by LE Set Event Mask.
extern uint8_t LLM_LE_eventMask[8];
