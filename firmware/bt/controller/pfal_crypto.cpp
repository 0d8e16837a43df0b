// AES-128, the packet counter and the CCM engine's set-ups.
#include "pfal_crypto.h"

#include <cstring>

#include "bt_dbg.h"
#include "chip_io.h"
#include "pfal_lc.h"
#include "pfal_lc_regs.h"
#include "slc_frame.h"

namespace {

// --- AES tables ----------------------------------------------------------------------

constexpr uint8_t xtime(uint8_t x) { return static_cast<uint8_t>(x << 1 ^ ((x & 0x80) ? 0x1B : 0)); }
// Multiplies in AES's field GF(2^8) by shift and add: each set bit of b adds, by XOR, a doubled
// that many times. gmul(3, 3) takes 3, then 6, and gives 3 ^ 6 = 5.
constexpr uint8_t gmul(uint8_t a, uint8_t b) {
  uint8_t p = 0;
  for (int i = 0; i < 8; ++i) {
    if (b & 1) p ^= a;
    a = xtime(a);
    b >>= 1;
  }
  return p;
}
struct Tables {
  uint8_t sbox[256];
  // Only row 0's table is stored; AesCipher rotates its entries by 8, 16 and 24 bits for the other
  // rows.
  uint32_t t0[256];
};
constexpr uint8_t rotl8(uint8_t x, int s) { return static_cast<uint8_t>(x << s | x >> (8 - s)); }
constexpr Tables make_tables() {
  // Inverses through powers of the generator 3 (x times 3 is x ^ xtime(x)): a^-1 is
  // 3^(255 - log a); a few hundred steps, so any compiler evaluates it at compile time.
  uint8_t pow3[255] = {}, log3[256] = {};
  uint8_t g = 1;
  for (int i = 0; i < 255; ++i) {
    pow3[i] = g;
    log3[g] = static_cast<uint8_t>(i);
    g = static_cast<uint8_t>(g ^ xtime(g));
  }
  Tables t{};
  for (int x = 0; x < 256; ++x) {
    // The % 255 serves x = 1, whose log is 0: 255 would index past pow3, while 0 gives the right
    // inverse, 1. Zero has no inverse and AES maps it to 0, so sbox[0] is 0x63.
    const uint8_t inv = x ? pow3[(255 - log3[x]) % 255] : 0;
    // For x = 1 this is 1 ^ 2 ^ 4 ^ 8 ^ 16 ^ 0x63 = 0x7C.
    const uint8_t s = static_cast<uint8_t>(inv ^ rotl8(inv, 1) ^ rotl8(inv, 2) ^ rotl8(inv, 3) ^ rotl8(inv, 4) ^ 0x63);
    t.sbox[x] = s;
    // Row 0's byte of a column: 2, 1, 1, 3 times it in rows 0 to 3 (bytes 0 to 3).
    t.t0[x] = static_cast<uint32_t>(gmul(s, 2)) | static_cast<uint32_t>(s) << 8 | static_cast<uint32_t>(s) << 16 |
              static_cast<uint32_t>(gmul(s, 3)) << 24;
  }
  return t;
}
constexpr Tables kT = make_tables();

// s must lie in 1 to 31, since s = 0 would shift by 32, which is undefined.
constexpr uint32_t rotl(uint32_t x, int s) { return x << s | x >> (32 - s); }
// Reads byte by byte, so p needs no alignment and the result does not depend on the CPU's byte
// order.
uint32_t load_le(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
void store_le(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t sub_word(uint32_t w) {
  return static_cast<uint32_t>(kT.sbox[w & 0xFF]) | static_cast<uint32_t>(kT.sbox[w >> 8 & 0xFF]) << 8 |
         static_cast<uint32_t>(kT.sbox[w >> 16 & 0xFF]) << 16 | static_cast<uint32_t>(kT.sbox[w >> 24]) << 24;
}
// InvMixColumns of one little-endian packed column.
uint32_t inv_mix(uint32_t w) {
  uint8_t a[4], r[4];
  for (int i = 0; i < 4; ++i) a[i] = static_cast<uint8_t>(w >> (8 * i));
  for (int i = 0; i < 4; ++i)
    r[i] = static_cast<uint8_t>(gmul(a[i], 14) ^ gmul(a[(i + 1) % 4], 11) ^ gmul(a[(i + 2) % 4], 13) ^
                                gmul(a[(i + 3) % 4], 9));
  return load_le(r);
}

// --- Engine helpers ------------------------------------------------------------------

constexpr const char* kFile = "PFAL_CRYPTO";
constexpr uint32_t kCipherMode = 0xFB30D048;  // baseband 0x048 through the alias, mask 0x0D
constexpr uint32_t kModeCcm = 12, kModeCounter = 4;
// Keeps bits 0 to 24; writing the status back through it drops bit 25, the MIC failure, and
// everything above.
constexpr uint32_t kStatusLow = 0x01FFFFFF;
// Bit 1 (done) and bit 25 (MIC failure).
constexpr uint32_t kResultBits = 0x2000002;

void xm_write(uint32_t off, const uint8_t* src, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) out_byte(PFAL_BB_EXCHANGE + off + i, src[i]);
}
void xm_copy(uint32_t to, uint32_t from, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) out_byte(PFAL_BB_EXCHANGE + to + i, in_byte(PFAL_BB_EXCHANGE + from + i));
}
void xm_byte(uint32_t off, uint8_t v) { out_byte(PFAL_BB_EXCHANGE + off, v); }
uint8_t xm_get(uint32_t off) { return in_byte(PFAL_BB_EXCHANGE + off); }

// Counter into bytes 1-5 and IV into bytes 6-13 of a counter block and its B0.
void nonce_counter(uint32_t a0, const uint8_t counter[5]) {
  xm_write(a0 + 1, counter, 5);
  xm_write(a0 + 16 + 1, counter, 5);
}
void nonce_iv(uint32_t a0, const uint8_t iv[8]) {
  xm_write(a0 + 6, iv, 8);
  xm_write(a0 + 16 + 6, iv, 8);
}

// Clear bit 0 of baseband register 0x3A0 and pulse its bit 2.
void engine_block_reset() {
  // The alias address carries the write mask, 0x01 here and 0x04 in the next two, so 254 clears
  // bit 0 alone, and 4 then 251 raise and drop bit 2 alone.
  out_dword(0xFB3013A0, 254);
  out_dword(0xFB3043A0, 4);
  out_dword(0xFB3043A0, 251);
}

void dma(uint32_t off, uint32_t v) { out_dword(PFAL_CRYPTO_DMA + off, v); }

// Both starts modify the mode and control that EngineConfig wrote, so it has to run first. From
// 0x40002 and 0x102 this leaves mode 0x40002 and control 0x502.
void start_encrypt() {
  out_dword(PFAL_CRYPTO_MODE, in_dword(PFAL_CRYPTO_MODE) & 0x1FCFFF);
  out_dword(PFAL_CRYPTO_CONTROL, (in_dword(PFAL_CRYPTO_CONTROL) & 0xFFFF) | 0x400);
}
void start_decrypt() {
  // The mask has just cleared bit 12, so adding 0x1000 sets it without a carry: 0x40002 becomes
  // 0x41002.
  out_dword(PFAL_CRYPTO_MODE, (in_dword(PFAL_CRYPTO_MODE) & 0x1FCFFF) + 0x1000);
  out_dword(PFAL_CRYPTO_CONTROL, in_dword(PFAL_CRYPTO_CONTROL) & 0xFBFF);
  // Drops a MIC failure left by an earlier operation, which would otherwise be read as this one's.
  out_dword(PFAL_CRYPTO_STATUS, in_dword(PFAL_CRYPTO_STATUS) & kStatusLow);
}

// The counter block A1 of a SCO/eSCO payload from the activity clock.
void sync_counter(uint32_t a1, PFAL_CRYPTO_BrRecord* r) {
  // Two ticks ahead of the current clock, wrapped to 28 bits: 0x0FFFFFFF gives 1.
  const uint32_t c = (PFAL_LC_GetActivityClock() + 2) & 0x0FFFFFFF;
  // The tracker has to see this clock before its count is used, so that a wrap reaches the counter
  // of the same packet.
  SYS_ClockWrapTrack(c, &r->wrap);
  uint8_t block[6];
  PFAL_CRYPTO_PacketCounter(block, c, r->wrap.count);
  xm_write(a1 + 1, block + 1, 5);
}

}  // namespace

// Blocks A0, B0 and B1 of CCM, 16 bytes each. B0's flags 0x49 are 0x40 for additional data
// present, 0x08 for a 4-byte MIC and 0x01 for a 2-byte length field; B1 starts with the additional
// data's length, 1.
const uint8_t PFAL_CRYPTO_template[48] = {0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                          0x49, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                          0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// Set by LatchStatus and read by EngineBusyCheck, so the verdict outlives the clearing of the
// register.
uint32_t PFAL_CRYPTO_resultWord;

// --- AES ------------------------------------------------------------------------------

void PFAL_CRYPTO_Wipe(void* p, uint32_t n) {
  volatile uint8_t* b = static_cast<volatile uint8_t*>(p);
  for (uint32_t i = 0; i < n; ++i) b[i] = 0;
}

uint32_t PFAL_CRYPTO_AesKeyExpand(const uint8_t* key, uint32_t length, uint32_t mode, PFAL_CRYPTO_Schedule* s) {
  // Only 16-byte keys are built: any other length would leave a stale schedule.
  if (!key || !s || length != 16 || !(mode & (PFAL_CRYPTO_ENCRYPT | PFAL_CRYPTO_DECRYPT))) return 0;
  s->nk = length / 4;
  // Always 10 here. The loops below and AesCipher use fixed counts of 44 words and 10 rounds, so
  // another key size means changing those as well.
  s->nr = (s->nk > 4 ? s->nk : 4) + 6;
  for (uint32_t i = 0; i < 4; ++i) s->rk[i] = load_le(key + 4 * i);
  // Goes 1, 2, 4 up to 0x80, then 0x1B and 0x36, one value for each of the ten round keys after
  // the first.
  uint8_t rcon = 1;
  for (uint32_t i = 4; i < 44; ++i) {
    uint32_t t = s->rk[i - 1];
    if (i % 4 == 0) {
      t = sub_word(rotl(t, 24)) ^ rcon;  // RotWord in little-endian packing
      rcon = xtime(rcon);
    }
    s->rk[i] = s->rk[i - 4] ^ t;
  }
  // The inverse schedule is the round keys in reverse order, with InvMixColumns applied to all but
  // the first and last, so that decryption rounds can have the same shape as encryption rounds.
  // inv is left unwritten unless DECRYPT is asked for, while rk is built in either case.
  if (mode & PFAL_CRYPTO_DECRYPT) {
    for (uint32_t r = 0; r <= 10; ++r)
      for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t w = s->rk[4 * (10 - r) + c];
        s->inv[4 * r + c] = (r == 0 || r == 10) ? w : inv_mix(w);
      }
  }
  return 1;
}

// Nine table rounds, then a last one through the S-box alone because AES's final round has no
// MixColumns. The input is fully read before out is written, so in and out may be the same buffer.
void PFAL_CRYPTO_AesCipher(const uint8_t in[16], uint8_t out[16], const PFAL_CRYPTO_Schedule* s) {
  uint32_t st[4], nx[4];
  for (int c = 0; c < 4; ++c) st[c] = load_le(in + 4 * c) ^ s->rk[c];
  for (int round = 1; round < 10; ++round) {
    // Taking row r from column c + r is ShiftRows. Each new column needs four old ones, hence the
    // separate nx.
    for (int c = 0; c < 4; ++c)
      nx[c] = kT.t0[st[c] & 0xFF] ^ rotl(kT.t0[st[(c + 1) % 4] >> 8 & 0xFF], 8) ^
              rotl(kT.t0[st[(c + 2) % 4] >> 16 & 0xFF], 16) ^ rotl(kT.t0[st[(c + 3) % 4] >> 24], 24) ^
              s->rk[4 * round + c];
    std::memcpy(st, nx, sizeof st);
  }
  for (int c = 0; c < 4; ++c) {
    const uint32_t w = static_cast<uint32_t>(kT.sbox[st[c] & 0xFF]) |
                       static_cast<uint32_t>(kT.sbox[st[(c + 1) % 4] >> 8 & 0xFF]) << 8 |
                       static_cast<uint32_t>(kT.sbox[st[(c + 2) % 4] >> 16 & 0xFF]) << 16 |
                       static_cast<uint32_t>(kT.sbox[st[(c + 3) % 4] >> 24]) << 24;
    store_le(out + 4 * c, w ^ s->rk[40 + c]);
  }
  PFAL_CRYPTO_Wipe(st, sizeof st);
  PFAL_CRYPTO_Wipe(nx, sizeof nx);
}

// The schedule lives on the caller's stack and is wiped before returning, so that
// the link manager's workloop and the scheduler's deferred work never share one
// and no key material stays resident.
void PFAL_CRYPTO_AesEncryptBlock(uint8_t out[16], const uint8_t in[16], const uint8_t key[16]) {
  PFAL_CRYPTO_Schedule s;
  // A null key builds no schedule and leaves out unwritten.
  if (PFAL_CRYPTO_AesKeyExpand(key, 16, PFAL_CRYPTO_ENCRYPT, &s)) PFAL_CRYPTO_AesCipher(in, out, &s);
  PFAL_CRYPTO_Wipe(&s, sizeof s);
}

// Works on private copies, so out may overlap in or key. All three pointers must be valid, as they
// are copied before any check.
void PFAL_CRYPTO_AesEncrypt(uint8_t out[16], const uint8_t in[16], const uint8_t key[16]) {
  uint8_t k[16], block[16];
  std::memcpy(k, key, 16);
  std::memcpy(block, in, 16);
  PFAL_CRYPTO_AesEncryptBlock(block, block, k);
  std::memcpy(out, block, 16);
  PFAL_CRYPTO_Wipe(k, sizeof k);
  PFAL_CRYPTO_Wipe(block, sizeof block);
}

// --- Counters and copies ----------------------------------------------------------------

void PFAL_CRYPTO_PacketCounter(uint8_t out[6], uint32_t clock, uint32_t wrap) {
  store_le(out + 1, clock >> 1);
  out[4] = static_cast<uint8_t>(out[4] | wrap << 3);
  out[5] = static_cast<uint8_t>(((wrap >> 5) & 0x3F) + 64);
}

// The buffers must not overlap: reversing in place would overwrite bytes still to be read.
void PFAL_CRYPTO_ReverseCopy(uint8_t* out, const uint8_t* in, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) out[i] = in[n - 1 - i];
}

// --- Engine -----------------------------------------------------------------------------

void PFAL_CRYPTO_EngineReset(void) {
  xm_write(PFAL_CRYPTO_XM_TX_A0, PFAL_CRYPTO_template, 48);
  xm_write(PFAL_CRYPTO_XM_RX_A0, PFAL_CRYPTO_template, 48);
  xm_write(PFAL_CRYPTO_XM_TX_A1, PFAL_CRYPTO_template, 16);
  xm_write(PFAL_CRYPTO_XM_RX_A1, PFAL_CRYPTO_template, 16);
  // A1 is the counter block with counter 1, where A0 has 0. The SCO/eSCO set-ups never write this
  // byte, so they depend on this reset having run.
  xm_byte(PFAL_CRYPTO_XM_TX_A1 + 15, 1);
  xm_byte(PFAL_CRYPTO_XM_RX_A1 + 15, 1);
}

// Puts mode and control back to the base values that the starts modify, and clears status bits 16,
// 17 and 26 upwards: 0x30006 becomes 6.
void PFAL_CRYPTO_EngineConfig(void) {
  out_dword(PFAL_CRYPTO_CONFIG, 0x1007C);
  out_dword(PFAL_CRYPTO_MASK, 0xFFFF);
  out_dword(PFAL_CRYPTO_MODE, 0x40002);
  out_dword(PFAL_CRYPTO_CONTROL, 0x102);
  out_dword(PFAL_CRYPTO_STATUS, in_dword(PFAL_CRYPTO_STATUS) & 0x3FCFFFF);
}

void PFAL_CRYPTO_LoadLeKeys(const PFAL_CRYPTO_LeRecord* r) {
  if (!r) return;
  xm_write(PFAL_CRYPTO_XM_KEY, r->key, 16);
  xm_write(PFAL_CRYPTO_XM_TX_A0, PFAL_CRYPTO_template, 48);
  nonce_iv(PFAL_CRYPTO_XM_TX_A0, r->iv);
  // Copied after the IV and before the counters: both directions share the template and IV, but
  // each then gets its own counter.
  xm_copy(PFAL_CRYPTO_XM_RX_A0, PFAL_CRYPTO_XM_TX_A0, 48);
  nonce_counter(PFAL_CRYPTO_XM_TX_A0, r->tx_counter);
  nonce_counter(PFAL_CRYPTO_XM_RX_A0, r->rx_counter);
}

// length is the payload without the MIC. Only the counter, length and header are written here; the
// key, IV and the rest of the blocks must already be in place from LoadLeKeys. An ACL set-up
// overwrites the IV and B1's length byte, so the LE keys have to be loaded again after one.
void PFAL_CRYPTO_StartTx(const PFAL_CRYPTO_LeRecord* r, uint16_t header, uint32_t length) {
  if (!r) return;
  engine_block_reset();
  nonce_counter(PFAL_CRYPTO_XM_TX_A0, r->tx_counter);
  // 0xF02 and 0xF03 are bytes 14 and 15 of B0, the length with its high byte first; 0xF06 is byte
  // 2 of B1.
  xm_byte(0xF02, 0);
  xm_byte(0xF03, static_cast<uint8_t>(length));
  // 0xE3 drops bits 2 to 4 (NESN, SN and MD), which may change when a packet is sent again and so
  // are not authenticated.
  xm_byte(0xF06, static_cast<uint8_t>(header & 0xE3));
  out_dword(kCipherMode, kModeCcm);
  // The shift keeps only the address's low 16 bits: length 5 gives 0x043C0005.
  dma(0x10, (PFAL_BB_EXCHANGE + 0x43C) << 16 | (length & 0xFFFF));
  dma(0x18, PFAL_BB_EXCHANGE + PFAL_CRYPTO_XM_TX_A0);
  dma(0x14, PFAL_BB_EXCHANGE + PFAL_CRYPTO_XM_KEY);
  PFAL_CRYPTO_EngineConfig();
  start_encrypt();
}

// Unlike StartTx it writes no length and no data word, only the counter; key and IV come from
// LoadLeKeys.
void PFAL_CRYPTO_StartRx(const uint8_t counter[5]) {
  if (!counter) return;
  engine_block_reset();
  nonce_counter(PFAL_CRYPTO_XM_RX_A0, counter);
  out_dword(kCipherMode, kModeCcm);
  dma(0x18, PFAL_BB_EXCHANGE + PFAL_CRYPTO_XM_RX_A0);
  dma(0x14, PFAL_BB_EXCHANGE + PFAL_CRYPTO_XM_KEY);
  PFAL_CRYPTO_EngineConfig();
  start_decrypt();
}

uint32_t PFAL_CRYPTO_AddDescriptor(uint16_t length, uint16_t offset) {
  uint8_t& n = PFAL_LC_Ctx.tx_gather_entries;
  // The engine reads at most 8: a ninth is reported and left out.
  if (n >= PFAL_CRYPTO_MAX_DESCRIPTORS) {
    PFAL_DBG_Fault(kFile, __LINE__);
    return 0;
  }
  pfal_xm_out(BB_XM_TX_GATHER + 4u * n, pfal_bb_gather_entry(length, offset));
  ++n;
  // A zero entry ends the list and the next call overwrites it. A full table gets none, as it
  // would land past the eighth entry.
  if (n < PFAL_CRYPTO_MAX_DESCRIPTORS) pfal_xm_out(BB_XM_TX_GATHER + 4u * n, 0);
  return 1;
}

void PFAL_CRYPTO_EncryptBuffer(const uint8_t* payload, uint16_t header, const PFAL_CRYPTO_LeRecord* r) {
  // The header's length counts the 4-byte MIC: 0x050F means 5 bytes in all, 1 of them payload.
  const uint32_t total = header >> 8;
  if (!payload || !r || total < 4) return;
  const uint32_t used = pfal_xm_in(BB_XM_TX_USED);
  const uint32_t at = BB_XM_TX_DATA + used;
  if (at + total > BB_XM_TX_GATHER) return;  // the data area ends at the gather table
  (void)PFAL_CRYPTO_AddDescriptor(static_cast<uint16_t>(total), static_cast<uint16_t>(at));
  (void)PFAL_CRYPTO_AddDescriptor(static_cast<uint16_t>(total - 4), static_cast<uint16_t>(at));
  xm_write(at, payload, total - 4);
  // Advances by the payload alone. With 10 bytes used and a total of 9, the payload goes to offset
  // 10 and the use becomes 15.
  pfal_xm_out(BB_XM_TX_USED, used + total - 4);
  PFAL_CRYPTO_StartTx(r, header, total - 4);
}

void PFAL_CRYPTO_EncryptChain(const PFAL_CRYPTO_Fragment* list, uint16_t header, const PFAL_CRYPTO_LeRecord* r) {
  const uint32_t total = header >> 8;
  if (!r || total < 4) return;
  uint32_t used = pfal_xm_in(BB_XM_TX_USED);
  const uint32_t first = BB_XM_TX_DATA + used;
  if (first + total > BB_XM_TX_GATHER) return;
  (void)PFAL_CRYPTO_AddDescriptor(static_cast<uint16_t>(total), static_cast<uint16_t>(first));
  uint32_t copied = 0;
  for (const PFAL_CRYPTO_Fragment* f = list; f && copied < total - 4; f = f->next) {
    uint32_t n = f->length;
    // Cuts the last fragment to fit: lengths 3, 4 and 5 with a total of 12 copy 3, 4 and 1 bytes.
    if (n > total - 4 - copied) n = total - 4 - copied;
    const uint32_t at = BB_XM_TX_DATA + used;
    if (!PFAL_CRYPTO_AddDescriptor(static_cast<uint16_t>(n), static_cast<uint16_t>(at))) break;
    if (f->data) xm_write(at, f->data, n);
    used += n;
    copied += n;
  }
  pfal_xm_out(BB_XM_TX_USED, used);
  PFAL_CRYPTO_StartTx(r, header, total - 4);
}

// Returns 1 when the frame is longer than a MIC and the latched word shows done without a MIC
// failure. It reads the saved word, not the register, so LatchStatus must have run for this frame.
uint32_t PFAL_CRYPTO_EngineBusyCheck(void) {
  const uint32_t w = PFAL_CRYPTO_resultWord;
  return SLC_frame.payload_length > 4 && (w & 2) && !(w & (1u << 25));
}

void PFAL_CRYPTO_LatchStatus(void) {
  const uint32_t s = in_dword(PFAL_CRYPTO_STATUS);
  PFAL_CRYPTO_resultWord = s & kResultBits;
  out_dword(PFAL_CRYPTO_STATUS, s & kStatusLow);
}

uint32_t PFAL_CRYPTO_IsIdle(void) { return (in_dword(PFAL_CRYPTO_STATUS) & 0x301) == 0; }

// Returns 0 for done with a good MIC, 1 for a MIC failure and 2 when neither bit is set. Ask once
// per operation and not after LatchStatus, since both clear the failure bit: 0x86000006 returns 1
// but leaves 6, which would then read as 0.
uint32_t PFAL_CRYPTO_GetMicResult(void) {
  const uint32_t s = in_dword(PFAL_CRYPTO_STATUS);
  uint32_t result = 2;
  if ((s & kResultBits) == 2) result = 0;
  else if (s & (1u << 25)) result = 1;
  out_dword(PFAL_CRYPTO_STATUS, s & kStatusLow);
  return result;
}

// The record holds no key, so the key area must be filled beforehand. The link controller's
// transmit header and payload header must also be written already, as the length and B1 are taken
// from them.
void PFAL_CRYPTO_LoadAclTx(PFAL_CRYPTO_BrRecord* r) {
  if (!r) return;
  engine_block_reset();
  nonce_iv(PFAL_CRYPTO_XM_TX_A0, r->iv);
  const uint32_t hdr = pfal_xm_in(BB_XM_TX_HEADER);
  const uint32_t ph = pfal_xm_in(BB_XM_TX_PAYLOAD_HEADER);
  const uint32_t llid = ph & 3;
  const uint32_t length = ph >> 16 & 0x3FF;
  // An empty payload with LLID 1 sets bit 4 of nonce byte 5, so counter byte 0x01 goes out as
  // 0x11.
  const uint8_t f = (llid == 1 && length == 0) ? 0x10 : 0;
  xm_write(PFAL_CRYPTO_XM_TX_A0 + 1, r->tx_counter, 5);
  xm_byte(PFAL_CRYPTO_XM_TX_A0 + 5, static_cast<uint8_t>(xm_get(PFAL_CRYPTO_XM_TX_A0 + 5) | f));
  // Copied after the flag is added, so that A0 and B0 hold the same nonce.
  xm_copy(PFAL_CRYPTO_XM_TX_B0 + 1, PFAL_CRYPTO_XM_TX_A0 + 1, 5);
  xm_byte(PFAL_CRYPTO_XM_TX_B0 + 14, static_cast<uint8_t>(length >> 8));
  xm_byte(PFAL_CRYPTO_XM_TX_B0 + 15, static_cast<uint8_t>(length));
  xm_byte(PFAL_CRYPTO_XM_TX_B1 + 0, 0);
  // Header bits 0 to 2 stay in place and bits 8 to 11 move to bits 3 to 6: 5 and 0xB give 0x5D.
  xm_byte(PFAL_CRYPTO_XM_TX_B1 + 1, static_cast<uint8_t>((hdr & 7) | ((hdr >> 8) & 0xF) << 3));
  xm_byte(PFAL_CRYPTO_XM_TX_B1 + 2, static_cast<uint8_t>(llid));
  out_dword(kCipherMode, kModeCcm);
  dma(0x18, PFAL_BB_EXCHANGE + PFAL_CRYPTO_XM_TX_A0);
  dma(0x10, 0x440u << 16 | length);
  dma(0x14, PFAL_BB_EXCHANGE + PFAL_CRYPTO_XM_KEY);
  PFAL_CRYPTO_EngineConfig();
  start_encrypt();
}

void PFAL_CRYPTO_LoadSyncTx(PFAL_CRYPTO_BrRecord* r) {
  if (!r) return;
  engine_block_reset();
  xm_write(PFAL_CRYPTO_XM_TX_A1 + 6, r->iv, 8);
  sync_counter(PFAL_CRYPTO_XM_TX_A1, r);
  out_dword(kCipherMode, kModeCounter);
  dma(0x18, PFAL_BB_EXCHANGE + PFAL_CRYPTO_XM_TX_A1);
  dma(0x28, PFAL_BB_EXCHANGE + PFAL_CRYPTO_XM_TX_A1);
  dma(0x10, 0x43Cu << 16 | (pfal_bb_in(0x14C) & 0xFFFF));
  dma(0x14, PFAL_BB_EXCHANGE + PFAL_CRYPTO_XM_KEY);
  PFAL_CRYPTO_EngineConfig();
  // Replaces the mode and control EngineConfig has just written, so it must follow that call;
  // start_encrypt is not used in counter mode.
  out_dword(PFAL_CRYPTO_MODE, 0);
  out_dword(PFAL_CRYPTO_CONTROL, 0x482);
}

// Prepares both the CCM blocks and the clock-derived counter block A1, and points the DMA at each.
void PFAL_CRYPTO_LoadRx(PFAL_CRYPTO_BrRecord* r) {
  if (!r) return;
  engine_block_reset();
  nonce_iv(PFAL_CRYPTO_XM_RX_A0, r->iv);
  xm_write(PFAL_CRYPTO_XM_RX_A1 + 6, r->iv, 8);
  xm_write(PFAL_CRYPTO_XM_RX_A0 + 1, r->rx_counter, 5);
  xm_copy(PFAL_CRYPTO_XM_RX_B0 + 1, PFAL_CRYPTO_XM_RX_A0 + 1, 5);
  sync_counter(PFAL_CRYPTO_XM_RX_A1, r);
  out_dword(kCipherMode, kModeCcm);
  dma(0x18, PFAL_BB_EXCHANGE + PFAL_CRYPTO_XM_RX_A0);
  dma(0x28, PFAL_BB_EXCHANGE + PFAL_CRYPTO_XM_RX_A1);
  dma(0x14, PFAL_BB_EXCHANGE + PFAL_CRYPTO_XM_KEY);
  PFAL_CRYPTO_EngineConfig();
  start_decrypt();
}
