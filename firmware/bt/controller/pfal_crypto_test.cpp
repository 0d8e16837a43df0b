// AES-128 against published vectors and the host's crypto library, the packet
// counter, and the CCM engine's set-ups through the simulated engine.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <tuple>
#include <vector>

#include "bt_dbg.h"
#include "diag_test_support.h"
#include "firmware_test.h"
#include "pfal_crypto.h"
#include "pfal_lc.h"
#include "pfal_lc_regs.h"
#include "slc_frame.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes hex(const char* s) {
  Bytes b;
  for (; s[0] && s[1]; s += 2) b.push_back(static_cast<uint8_t>(std::stoul(std::string(s, 2), nullptr, 16)));
  return b;
}

Bytes openssl_ecb(const uint8_t key[16], const uint8_t in[16]) {
  Bytes out(32);
  int n = 0;
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(c, EVP_aes_128_ecb(), nullptr, key, nullptr);
  EVP_CIPHER_CTX_set_padding(c, 0);
  EVP_EncryptUpdate(c, out.data(), &n, in, 16);
  EVP_CIPHER_CTX_free(c);
  out.resize(16);
  return out;
}

// AES-CCM with a 13-byte nonce, a 4-byte tag and one byte of additional data.
Bytes openssl_ccm(const Bytes& key, const Bytes& nonce, uint8_t aad, const Bytes& pt) {
  Bytes out(pt.size() + 4);
  int n = 0;
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(c, EVP_aes_128_ccm(), nullptr, nullptr, nullptr);
  EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_SET_IVLEN, 13, nullptr);
  EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_SET_TAG, 4, nullptr);
  EVP_EncryptInit_ex(c, nullptr, nullptr, key.data(), nonce.data());
  EVP_EncryptUpdate(c, nullptr, &n, nullptr, static_cast<int>(pt.size()));
  EVP_EncryptUpdate(c, nullptr, &n, &aad, 1);
  EVP_EncryptUpdate(c, out.data(), &n, pt.data(), static_cast<int>(pt.size()));
  EVP_EncryptFinal_ex(c, out.data() + n, &n);
  EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_GET_TAG, 4, out.data() + pt.size());
  EVP_CIPHER_CTX_free(c);
  return out;
}

Bytes xm_read(uint32_t off, uint32_t n) {
  Bytes b(n);
  for (uint32_t i = 0; i < n; ++i) b[i] = in_byte(PFAL_BB_EXCHANGE + off + i);
  return b;
}

// The LE transmit set-up as the link controller leaves it: access address and
// header entries in the gather table, an empty data area.
void le_tx_area() {
  PFAL_LC_Ctx.tx_gather_entries = 2;
  pfal_xm_out(BB_XM_TX_USED, 0);
}

void wait_engine() { DALSYS_BusyWait(100); }

}  // namespace

TEST(PfalCrypto, AesMatchesTheStandardsVectorAndTheReferenceLibrary) {
  const Bytes key = hex("000102030405060708090a0b0c0d0e0f");
  const Bytes pt = hex("00112233445566778899aabbccddeeff");
  uint8_t out[17];
  out[16] = 0xA5;  // nothing is written past the block
  PFAL_CRYPTO_AesEncrypt(out, pt.data(), key.data());
  EXPECT_EQ(Bytes(out, out + 16), hex("69c4e0d86a7b0430d8cdb78070b4c55a"));
  EXPECT_EQ(out[16], 0xA5);
  std::mt19937 rng(46);
  for (int i = 0; i < 1000; ++i) {
    uint8_t k[16], in[16];
    for (auto& b : k) b = static_cast<uint8_t>(rng());
    for (auto& b : in) b = static_cast<uint8_t>(rng());
    PFAL_CRYPTO_AesEncryptBlock(out, in, k);
    ASSERT_EQ(Bytes(out, out + 16), openssl_ecb(k, in)) << i;
  }
}

TEST(PfalCrypto, KeyExpansionBuildsOnlySixteenByteSchedules) {
  uint8_t key[32] = {1, 2, 3};
  PFAL_CRYPTO_Schedule s;
  std::memset(&s, 0xA5, sizeof s);
  for (uint32_t len : {24u, 32u, 8u, 15u}) {
    EXPECT_EQ(PFAL_CRYPTO_AesKeyExpand(key, len, PFAL_CRYPTO_ENCRYPT, &s), 0u) << len;
    EXPECT_EQ(s.rk[0], 0xA5A5A5A5u) << len;
  }
  EXPECT_EQ(PFAL_CRYPTO_AesKeyExpand(key, 16, 0, &s), 0u);  // neither schedule asked for
  ASSERT_EQ(PFAL_CRYPTO_AesKeyExpand(key, 16, PFAL_CRYPTO_ENCRYPT | PFAL_CRYPTO_DECRYPT, &s), 1u);
  EXPECT_EQ(s.nk, 4u);
  EXPECT_EQ(s.nr, 10u);
  EXPECT_EQ(s.inv[0], s.rk[40]);  // the inverse schedule starts from the last round key
  EXPECT_EQ(s.inv[40], s.rk[0]);
}

TEST(PfalCrypto, PacketCounterAndReverseCopy) {
  uint8_t out[6] = {0xEE, 0, 0, 0, 0, 0};
  PFAL_CRYPTO_PacketCounter(out, 3, 1);
  EXPECT_EQ(Bytes(out + 1, out + 6), (Bytes{0x01, 0x00, 0x00, 0x08, 0x40}));
  EXPECT_EQ(out[0], 0xEE);
  PFAL_CRYPTO_PacketCounter(out, 0x0FFFFFFF, 0x7FF);
  EXPECT_EQ(Bytes(out + 1, out + 6), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x3F + 64}));
  const uint8_t in[4] = {1, 2, 3, 4};
  uint8_t rev[4];
  PFAL_CRYPTO_ReverseCopy(rev, in, 4);
  EXPECT_EQ(Bytes(rev, rev + 4), (Bytes{4, 3, 2, 1}));
}

// The Bluetooth standard's published LE data-channel encryption sample: session key,
// IV, the first packet master to slave (counter 0, direction bit set): an
// LL_START_ENC_RSP control PDU, header 0x0F with length 5.
FW_TEST(PfalCrypto, LeSampleEncryptsThenDecryptsThroughTheEngine) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static Bytes cipher, plain;
  static uint32_t mic_good, mic_forced, mic_busy, engine_descriptors, engine_length;
  host.component([] {
    PFAL_CRYPTO_LeRecord rec{};
    const Bytes sk = hex("99AD1B5226A37E3E058E3B8E27C2C666");
    const Bytes iv = hex("24ABDCBABEBAAFDE");  // IV 0xDEAFBABEBADCAB24, least significant first
    std::memcpy(rec.key, sk.data(), 16);
    std::memcpy(rec.iv, iv.data(), 8);
    rec.tx_counter[4] = 0x80;
    PFAL_CRYPTO_EngineReset();
    PFAL_CRYPTO_LoadLeKeys(&rec);
    le_tx_area();
    const uint8_t payload[1] = {0x06};
    PFAL_CRYPTO_EncryptBuffer(payload, 0x050F, &rec);
    wait_engine();
    engine_descriptors = sim::Chip::current().bt_ccm().last_descriptors();
    engine_length = sim::Chip::current().bt_ccm().last_length();
    cipher = xm_read(BB_XM_TX_DATA, 5);
    (void)PFAL_CRYPTO_GetMicResult();
    // The receive side: the header in the Rx B1 block, the same counter.
    out_byte(PFAL_BB_EXCHANGE + PFAL_CRYPTO_XM_RX_B1 + 2, 0x0F & 0xE3);
    PFAL_CRYPTO_StartRx(rec.tx_counter);
    wait_engine();
    mic_good = PFAL_CRYPTO_GetMicResult();
    plain = xm_read(BB_XM_TX_DATA, 1);
    sim::Chip::current().bt_ccm().force_mic_failure(true);
    PFAL_CRYPTO_StartRx(rec.tx_counter);
    wait_engine();
    mic_forced = PFAL_CRYPTO_GetMicResult();
    sim::Chip::current().bt_ccm().force_mic_failure(false);
    sim::Chip::current().bt_ccm().keep_busy(true);
    PFAL_CRYPTO_StartRx(rec.tx_counter);
    wait_engine();
    mic_busy = PFAL_CRYPTO_GetMicResult();
  });
  EXPECT_EQ(cipher, hex("9FCDA7F448"));
  EXPECT_EQ(engine_descriptors, 1u);
  EXPECT_EQ(engine_length, 1u);
  EXPECT_EQ(mic_good, 0u);
  EXPECT_EQ(plain, Bytes{0x06});
  EXPECT_EQ(mic_forced, 1u);
  EXPECT_EQ(mic_busy, 2u);
}

FW_TEST(PfalCrypto, RandomPacketsMatchTheReferenceCcm) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static std::vector<Bytes> got, want;
  host.component([] {
    std::mt19937 rng(175);
    for (int i = 0; i < 40; ++i) {
      PFAL_CRYPTO_LeRecord rec{};
      for (auto& b : rec.key) b = static_cast<uint8_t>(rng());
      for (auto& b : rec.iv) b = static_cast<uint8_t>(rng());
      for (auto& b : rec.tx_counter) b = static_cast<uint8_t>(rng());
      const uint32_t n = 1 + rng() % 27;
      Bytes pt(n);
      for (auto& b : pt) b = static_cast<uint8_t>(rng());
      const uint16_t header = static_cast<uint16_t>((n + 4) << 8 | (rng() & 0xFF));
      PFAL_CRYPTO_LoadLeKeys(&rec);
      le_tx_area();
      // Two fragments for odd lengths: the chain form.
      if (n % 2 && n > 1) {
        const PFAL_CRYPTO_Fragment second = {pt.data() + n / 2, static_cast<uint16_t>(n - n / 2), nullptr};
        const PFAL_CRYPTO_Fragment first = {pt.data(), static_cast<uint16_t>(n / 2), &second};
        PFAL_CRYPTO_EncryptChain(&first, header, &rec);
      } else {
        PFAL_CRYPTO_EncryptBuffer(pt.data(), header, &rec);
      }
      wait_engine();
      got.push_back(xm_read(BB_XM_TX_DATA, n + 4));
      Bytes nonce(rec.tx_counter, rec.tx_counter + 5);
      nonce.insert(nonce.end(), rec.iv, rec.iv + 8);
      want.push_back(openssl_ccm(Bytes(rec.key, rec.key + 16), nonce, static_cast<uint8_t>(header & 0xE3), pt));
    }
  });
  ASSERT_EQ(got.size(), 40u);
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]) << i;
}

FW_TEST(PfalCrypto, AclBlocksAndTheDescriptorLimit) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static Bytes b0_len, b1, a0_5;
  static uint32_t ninth, faults;
  host.component([] {
    PFAL_CRYPTO_BrRecord rec{};
    rec.tx_counter[4] = 0x01;
    PFAL_CRYPTO_EngineReset();
    pfal_xm_out(BB_XM_TX_HEADER, pfal_bb_tx_header(0xB, 1, 5, 0, 0));
    pfal_xm_out(BB_XM_TX_PAYLOAD_HEADER, pfal_bb_tx_payload_header(100, 1, 2));
    PFAL_CRYPTO_LoadAclTx(&rec);
    b0_len = xm_read(PFAL_CRYPTO_XM_TX_B0 + 14, 2);
    b1 = xm_read(PFAL_CRYPTO_XM_TX_B1, 3);
    pfal_xm_out(BB_XM_TX_PAYLOAD_HEADER, pfal_bb_tx_payload_header(0, 0, 1));
    PFAL_CRYPTO_LoadAclTx(&rec);
    a0_5 = xm_read(PFAL_CRYPTO_XM_TX_A0 + 5, 1);
    PFAL_LC_Ctx.tx_gather_entries = 8;
    const uint32_t before = PFAL_DBG_GetFaultRecord()->count;
    ninth = PFAL_CRYPTO_AddDescriptor(4, BB_XM_TX_DATA);
    faults = PFAL_DBG_GetFaultRecord()->count - before;
  });
  EXPECT_EQ(b0_len, (Bytes{0x00, 100}));
  EXPECT_EQ(b1, (Bytes{0x00, static_cast<uint8_t>(5 | 0xB << 3), 0x02}));
  EXPECT_EQ(a0_5, Bytes{0x11});  // counter byte 5 with the empty-start flag
  EXPECT_EQ(ninth, 0u);
  EXPECT_EQ(faults, 1u);
  EXPECT_EQ(PFAL_LC_Ctx.tx_gather_entries, 8);
}

FW_TEST(PfalCrypto, SynchronousAndReceiveCounterBlocksFollowTheClock) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static Bytes tx_a1, rx_a1, rx_b0, want;
  host.component([] {
    PFAL_CRYPTO_BrRecord rec{};
    for (uint8_t i = 0; i < 8; ++i) rec.iv[i] = static_cast<uint8_t>(0x10 + i);
    for (uint8_t i = 0; i < 5; ++i) rec.rx_counter[i] = static_cast<uint8_t>(0x20 + i);
    PFAL_CRYPTO_EngineReset();
    const uint32_t c = (PFAL_LC_GetActivityClock() + 2) & 0x0FFFFFFF;
    PFAL_CRYPTO_LoadSyncTx(&rec);
    tx_a1 = xm_read(PFAL_CRYPTO_XM_TX_A1, 16);
    uint8_t pc[6] = {};
    PFAL_CRYPTO_PacketCounter(pc, c, rec.wrap.count);
    want = Bytes{0x01};
    want.insert(want.end(), pc + 1, pc + 6);
    want.insert(want.end(), rec.iv, rec.iv + 8);
    want.push_back(0);
    want.push_back(1);
    PFAL_CRYPTO_LoadRx(&rec);
    rx_a1 = xm_read(PFAL_CRYPTO_XM_RX_A1 + 6, 8);
    rx_b0 = xm_read(PFAL_CRYPTO_XM_RX_B0, 14);
  });
  EXPECT_EQ(tx_a1, want);  // flags, packet counter of the clock, IV, counter 1
  EXPECT_EQ(rx_a1, Bytes(want.begin() + 6, want.begin() + 14));
  EXPECT_EQ(rx_b0, hex("4920212223241011121314151617"));
}

namespace {

// The engine's set-up words as the hardware latched them.
struct EngineWords {
  uint32_t cipher, data, key, blocks, counter, config, mask, mode, control, reset_bits;
  auto tie() const { return std::tie(cipher, data, key, blocks, counter, config, mask, mode, control, reset_bits); }
  bool operator==(const EngineWords& o) const { return tie() == o.tie(); }
};
std::ostream& operator<<(std::ostream& o, const EngineWords& w) {
  return o << std::hex << "cipher " << w.cipher << " data " << w.data << " key " << w.key << " blocks " << w.blocks
           << " counter " << w.counter << " config " << w.config << " mask " << w.mask << " mode " << w.mode
           << " control " << w.control << " reset " << w.reset_bits;
}

constexpr uint32_t kUnset = 0x5A5A5A5A;

EngineWords engine_words() {
  const sim::BtBaseband& bb = sim::Chip::current().bt_baseband();
  return {bb.latch(0x048) & 0x0D, bb.latch(0x390), bb.latch(0x394), bb.latch(0x398), bb.latch(0x3A8),
          in_dword(PFAL_CRYPTO_CONFIG), in_dword(PFAL_CRYPTO_MASK), in_dword(PFAL_CRYPTO_MODE),
          in_dword(PFAL_CRYPTO_CONTROL), bb.latch(0x3A0) & 0xFF};
}

// Every word the set-ups write starts from a value none of them writes.
void preset_engine_words() {
  for (uint32_t off : {0x10u, 0x14u, 0x18u, 0x28u}) out_dword(PFAL_CRYPTO_DMA + off, kUnset);
  out_dword(0xFB3FF048, 0xFF);
  out_dword(0xFB3FF3A0, 0xFF);
  out_dword(PFAL_CRYPTO_CONFIG, kUnset);
  out_dword(PFAL_CRYPTO_MASK, kUnset);
}

void xm_fill(uint32_t off, uint32_t n, uint8_t v) {
  for (uint32_t i = 0; i < n; ++i) out_byte(PFAL_BB_EXCHANGE + off + i, v);
}

}  // namespace

// Each set-up resets the engine block (bits 0 and 2 of 0x3A0 end clear), picks CCM
// (12) or counter mode (4), points the DMA at its blocks and key, configures the
// engine and starts it: an encryption leaves mode 0x40002 and control 0x502,
// a decryption mode 0x41002 and control 0x102, the SCO/eSCO counter mode 0 and 0x482.
FW_TEST(PfalCrypto, SetUpsProgramTheEngineAndItsDma) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static std::vector<EngineWords> got;
  host.component([] {
    sim::Chip::current().bt_ccm().keep_busy(true);  // nothing runs: only the set-up is seen
    PFAL_CRYPTO_LeRecord le{};
    PFAL_CRYPTO_BrRecord br{};
    out_dword(0xFB3FF14C, 0x12345);  // the SCO/eSCO payload length register
    pfal_xm_out(BB_XM_TX_HEADER, pfal_bb_tx_header(3, 1, 4, 0, 0));
    pfal_xm_out(BB_XM_TX_PAYLOAD_HEADER, pfal_bb_tx_payload_header(27, 1, 2));
    const std::function<void()> ops[] = {
        [&] { PFAL_CRYPTO_StartTx(&le, 0x090F, 5); },
        [&] { PFAL_CRYPTO_StartRx(le.rx_counter); },
        [&] { PFAL_CRYPTO_LoadAclTx(&br); },
        [&] { PFAL_CRYPTO_LoadSyncTx(&br); },
        [&] { PFAL_CRYPTO_LoadRx(&br); },
    };
    for (const auto& op : ops) {
      preset_engine_words();
      op();
      got.push_back(engine_words());
    }
    sim::Chip::current().bt_ccm().keep_busy(false);
  });
  const uint32_t xm = PFAL_BB_EXCHANGE;
  const EngineWords want[] = {
      {12, 0x043C0005, xm + 0xED4, xm + 0xEE4, kUnset, 0x1007C, 0xFFFF, 0x40002, 0x502, 0xFA},
      {12, kUnset, xm + 0xED4, xm + 0xF14, kUnset, 0x1007C, 0xFFFF, 0x41002, 0x102, 0xFA},
      {12, 0x0440001B, xm + 0xED4, xm + 0xEE4, kUnset, 0x1007C, 0xFFFF, 0x40002, 0x502, 0xFA},
      {4, 0x043C2345, xm + 0xED4, xm + 0xF44, xm + 0xF44, 0x1007C, 0xFFFF, 0, 0x482, 0xFA},
      {12, kUnset, xm + 0xED4, xm + 0xF14, xm + 0xF54, 0x1007C, 0xFFFF, 0x41002, 0x102, 0xFA},
  };
  ASSERT_EQ(got.size(), 5u);
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]) << i;
}

// The configuration keeps the status bits of 0x3FCFFFF; the status latch keeps
// done and MIC failure; idle is none of 0x301; the MIC verdict of a received frame
// needs more than 4 payload bytes, done and no MIC failure.
FW_TEST(PfalCrypto, StatusWordsAndTheMicVerdict) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static uint32_t mic_failed, after_mic, configured, latched, after_latch, idle_clear, idle_busy[3];
  static uint32_t verdicts[6];
  host.component([] {
    out_dword(PFAL_CRYPTO_STATUS, 0x30006);
    PFAL_CRYPTO_EngineConfig();
    configured = in_dword(PFAL_CRYPTO_STATUS);
    idle_clear = PFAL_CRYPTO_IsIdle();
    const uint32_t busy_bits[3] = {0x100, 0x200, 0x1};
    for (uint32_t i = 0; i < 3; ++i) {
      sim::Chip::current().memory().hw_set(PFAL_CRYPTO_STATUS, busy_bits[i]);
      idle_busy[i] = PFAL_CRYPTO_IsIdle();
    }
    sim::Chip::current().memory().hw_set(PFAL_CRYPTO_STATUS, 0x86000006);
    PFAL_CRYPTO_LatchStatus();
    latched = PFAL_CRYPTO_resultWord;
    after_latch = in_dword(PFAL_CRYPTO_STATUS);
    sim::Chip::current().memory().hw_set(PFAL_CRYPTO_STATUS, 0x86000006);
    mic_failed = PFAL_CRYPTO_GetMicResult();
    after_mic = in_dword(PFAL_CRYPTO_STATUS);
    const struct {
      uint16_t length;
      uint32_t word;
    } rows[] = {{5, 2}, {4, 2}, {5, 0x2000002}, {5, 0}, {27, 0x6}, {5, 1}};
    for (size_t i = 0; i < 6; ++i) {
      SLC_frame.payload_length = rows[i].length;
      PFAL_CRYPTO_resultWord = rows[i].word;
      verdicts[i] = PFAL_CRYPTO_EngineBusyCheck();
    }
  });
  EXPECT_EQ(configured, 0x6u);
  EXPECT_EQ(idle_clear, 1u);
  EXPECT_EQ(idle_busy[0], 0u);  // bit 8
  EXPECT_EQ(idle_busy[1], 0u);  // bit 9
  EXPECT_EQ(idle_busy[2], 0u);  // bit 0
  EXPECT_EQ(latched, 0x2000002u);
  EXPECT_EQ(after_latch, 0x6u);
  EXPECT_EQ(mic_failed, 1u);
  EXPECT_EQ(after_mic, 0x6u);  // the verdict's bits are cleared
  EXPECT_EQ(std::vector<uint32_t>(verdicts, verdicts + 6), (std::vector<uint32_t>{1, 0, 0, 0, 1, 0}));
}

// Loading an LE link's keys writes the key and all six blocks afresh (template,
// counters, IV) and nothing past them; a start then writes the packet's counter,
// the length into B0 bytes 14-15 and the header less NESN, SN and MD into B1.
FW_TEST(PfalCrypto, LeKeysFillTheBlocksAndAStartWritesThePacket) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static Bytes key, tx, rx, a1, tx_started;
  host.component([] {
    sim::Chip::current().bt_ccm().keep_busy(true);
    PFAL_CRYPTO_LeRecord rec{};
    for (uint8_t i = 0; i < 5; ++i) rec.rx_counter[i] = static_cast<uint8_t>(0x20 + i);
    for (uint8_t i = 0; i < 5; ++i) rec.tx_counter[i] = static_cast<uint8_t>(0x30 + i);
    for (uint8_t i = 0; i < 8; ++i) rec.iv[i] = static_cast<uint8_t>(0x40 + i);
    for (uint8_t i = 0; i < 16; ++i) rec.key[i] = static_cast<uint8_t>(0x50 + i);
    xm_fill(PFAL_CRYPTO_XM_KEY, 0xF64 - PFAL_CRYPTO_XM_KEY, 0xEE);
    PFAL_CRYPTO_LoadLeKeys(&rec);
    key = xm_read(PFAL_CRYPTO_XM_KEY, 16);
    tx = xm_read(PFAL_CRYPTO_XM_TX_A0, 48);
    rx = xm_read(PFAL_CRYPTO_XM_RX_A0, 48);
    a1 = xm_read(PFAL_CRYPTO_XM_TX_A1, 32);
    xm_fill(PFAL_CRYPTO_XM_TX_B0 + 14, 2, 0xEE);
    rec.tx_counter[0] = 0x39;
    PFAL_CRYPTO_StartTx(&rec, 0x09FF, 5);
    tx_started = xm_read(PFAL_CRYPTO_XM_TX_A0, 48);
    sim::Chip::current().bt_ccm().keep_busy(false);
  });
  EXPECT_EQ(key, hex("505152535455565758595A5B5C5D5E5F"));
  EXPECT_EQ(tx, hex("01303132333440414243444546470000"
                    "49303132333440414243444546470000"
                    "00010000000000000000000000000000"));
  EXPECT_EQ(rx, hex("01202122232440414243444546470000"
                    "49202122232440414243444546470000"
                    "00010000000000000000000000000000"));
  EXPECT_EQ(a1, Bytes(32, 0xEE));  // the counter blocks A1 are not the LE key's
  EXPECT_EQ(tx_started, hex("01393132333440414243444546470000"
                            "49393132333440414243444546470005"
                            "0001E300000000000000000000000000"));
}

// A reset of the engine's blocks: the template in both A0/B0/B1 sets, the counter
// blocks A1 as its first block with counter 1, nothing past the Rx A1 block.
FW_TEST(PfalCrypto, EngineResetWritesTheTemplateBlocks) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static Bytes blocks;
  host.component([] {
    xm_fill(PFAL_CRYPTO_XM_KEY, 0xF74 - PFAL_CRYPTO_XM_KEY, 0xEE);
    PFAL_CRYPTO_EngineReset();
    blocks = xm_read(PFAL_CRYPTO_XM_KEY, 0xF74 - PFAL_CRYPTO_XM_KEY);
  });
  Bytes want(16, 0xEE);  // the key is left alone
  const Bytes tmpl = hex("01000000000000000000000000000000"
                         "49000000000000000000000000000000"
                         "00010000000000000000000000000000");
  const Bytes a1 = hex("01000000000000000000000000000001");
  for (const Bytes* part : {&tmpl, &tmpl, &a1, &a1}) want.insert(want.end(), part->begin(), part->end());
  want.insert(want.end(), 16, 0xEE);
  EXPECT_EQ(blocks, want);
}

namespace {

// The transmit data area and gather table after an encryption's set-up.
struct TxArea {
  uint32_t used, entries;
  std::vector<uint32_t> gather;  // the 8 entries and the word after them
  Bytes data;                    // the first 40 bytes of the data area
  bool operator==(const TxArea& o) const {
    return used == o.used && entries == o.entries && gather == o.gather && data == o.data;
  }
};
std::ostream& operator<<(std::ostream& o, const TxArea& a) {
  o << "used " << a.used << " entries " << a.entries << " gather";
  for (uint32_t g : a.gather) o << ' ' << std::hex << g << std::dec;
  o << " data";
  for (uint8_t b : a.data) o << ' ' << int{b};
  return o;
}

constexpr uint32_t kGatherUnset = 0xFFFFFFFF;

// `entries` descriptors already counted, `used` bytes of the data area taken.
void preset_tx_area(uint8_t entries, uint32_t used) {
  PFAL_LC_Ctx.tx_gather_entries = entries;
  pfal_xm_out(BB_XM_TX_USED, used);
  for (uint32_t i = 0; i <= 8; ++i) pfal_xm_out(BB_XM_TX_GATHER + 4 * i, kGatherUnset);
  xm_fill(BB_XM_TX_DATA, 40, 0xEE);
}

TxArea tx_area() {
  TxArea a{pfal_xm_in(BB_XM_TX_USED), PFAL_LC_Ctx.tx_gather_entries, {}, xm_read(BB_XM_TX_DATA, 40)};
  for (uint32_t i = 0; i <= 8; ++i) a.gather.push_back(pfal_xm_in(BB_XM_TX_GATHER + 4 * i));
  return a;
}

// The area as expected: descriptors {length, data offset} from entry `first` on,
// a zero entry after the last unless the table is full, payload bytes at `at`.
TxArea want_area(uint32_t used, uint8_t first, std::vector<std::pair<uint16_t, uint16_t>> descs, uint32_t at,
                 const Bytes& copied) {
  TxArea a{used, static_cast<uint32_t>(first + descs.size()), std::vector<uint32_t>(9, kGatherUnset), Bytes(40, 0xEE)};
  for (size_t i = 0; i < descs.size(); ++i)
    a.gather[first + i] = pfal_bb_gather_entry(descs[i].first, static_cast<uint16_t>(BB_XM_TX_DATA + descs[i].second));
  if (a.entries < 8) a.gather[a.entries] = 0;
  std::copy(copied.begin(), copied.end(), a.data.begin() + at);
  return a;
}

}  // namespace

// One buffer: descriptors for the whole length L (with the MIC) and for the L - 4
// payload bytes, both at the free end of the data area, the payload copied there
// and the area's use advanced by L - 4; a length below the MIC's 4, or one that would reach
// past the data area into the gather table, sets up nothing.
FW_TEST(PfalCrypto, EncryptBufferTakesTheFreeEndOfTheDataArea) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static std::vector<TxArea> got;
  host.component([] {
    sim::Chip::current().bt_ccm().keep_busy(true);
    PFAL_CRYPTO_LeRecord rec{};
    const uint8_t payload[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint32_t room = BB_XM_TX_GATHER - BB_XM_TX_DATA;
    const struct {
      uint8_t entries;
      uint32_t used;
      uint16_t length;
    } rows[] = {{2, 10, 9}, {2, 0, 3}, {6, 3, 6}, {2, room - 12, 12}, {2, room - 11, 12}};
    for (const auto& r : rows) {
      preset_tx_area(r.entries, r.used);
      PFAL_CRYPTO_EncryptBuffer(payload, static_cast<uint16_t>(r.length << 8 | 0x0F), &rec);
      TxArea a = tx_area();
      if (r.used > 40) a.data.clear();  // past the bytes compared
      got.push_back(a);
    }
    sim::Chip::current().bt_ccm().keep_busy(false);
  });
  const uint32_t room = BB_XM_TX_GATHER - BB_XM_TX_DATA;
  auto far = [](TxArea a) {
    a.data.clear();
    return a;
  };
  const TxArea want[] = {
      want_area(15, 2, {{9, 10}, {5, 10}}, 10, {1, 2, 3, 4, 5}),
      want_area(0, 2, {}, 0, {}),  // too short: nothing
      want_area(5, 6, {{6, 3}, {2, 3}}, 3, {1, 2}),  // the eighth entry ends the table
      far(want_area(room - 4, 2, {{12, static_cast<uint16_t>(room - 12)}, {8, static_cast<uint16_t>(room - 12)}}, 0, {})),
      far(want_area(room - 11, 2, {}, 0, {})),  // one byte too many: nothing
  };
  // Nothing set up leaves the table as it was, without a zero entry.
  TxArea untouched_short = want[1], untouched_far = want[4];
  untouched_short.gather[2] = untouched_far.gather[2] = kGatherUnset;
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0], want[0]);
  EXPECT_EQ(got[1], untouched_short);
  EXPECT_EQ(got[2], want[2]);
  EXPECT_EQ(got[3], want[3]);
  EXPECT_EQ(got[4], untouched_far);
}

// A chain: one descriptor for the whole length, then one per fragment copied in
// turn until L - 4 payload bytes are in (the last one cut to fit); a missing
// record, a length below 4 or one past the data area set up nothing.
FW_TEST(PfalCrypto, EncryptChainCopiesFragmentsUntilThePayloadIsIn) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static std::vector<TxArea> got;
  host.component([] {
    sim::Chip::current().bt_ccm().keep_busy(true);
    PFAL_CRYPTO_LeRecord rec{};
    const uint8_t a[3] = {1, 2, 3}, b[4] = {4, 5, 6, 7}, c[5] = {8, 9, 10, 11, 12};
    const PFAL_CRYPTO_Fragment f3 = {c, 5, nullptr}, f2 = {b, 4, &f3}, f1 = {a, 3, &f2};
    const uint32_t room = BB_XM_TX_GATHER - BB_XM_TX_DATA;
    const struct {
      uint32_t used;
      uint16_t length;
      bool record;
    } rows[] = {{7, 10, true}, {0, 4 + 12, true}, {0, 3, true}, {0, 10, false}, {room - 9, 10, true},
                {room - 10, 10, true}, {0, 12, true}};
    for (const auto& r : rows) {
      preset_tx_area(2, r.used);
      PFAL_CRYPTO_EncryptChain(&f1, static_cast<uint16_t>(r.length << 8 | 0x0F), r.record ? &rec : nullptr);
      TxArea t = tx_area();
      if (r.used > 40) t.data.clear();
      got.push_back(t);
    }
    sim::Chip::current().bt_ccm().keep_busy(false);
  });
  const uint32_t room = BB_XM_TX_GATHER - BB_XM_TX_DATA;
  TxArea untouched = want_area(0, 2, {}, 0, {});
  untouched.gather[2] = kGatherUnset;
  TxArea untouched_far = untouched;
  untouched_far.used = room - 9;
  untouched_far.data.clear();
  TxArea fits = want_area(room - 4, 2, {{10, room - 10}, {3, room - 10}, {3, room - 7}}, 0, {});
  fits.data.clear();
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got[5], fits);  // ends exactly at the gather table
  EXPECT_EQ(got[6], want_area(8, 2, {{12, 0}, {3, 0}, {4, 3}, {1, 7}}, 0, {1, 2, 3, 4, 5, 6, 7, 8}));  // one byte of the last
  EXPECT_EQ(got[0], want_area(13, 2, {{10, 7}, {3, 7}, {3, 10}}, 7, {1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(got[1], want_area(12, 2, {{16, 0}, {3, 0}, {4, 3}, {5, 7}}, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(got[2], untouched);
  EXPECT_EQ(got[3], untouched);
  EXPECT_EQ(got[4], untouched_far);
}
