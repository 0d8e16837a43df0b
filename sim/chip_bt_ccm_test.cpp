// The baseband's CCM engine on its own (no packet programmed): the message gathered
// through up to eight {length, offset} descriptors in exchange memory, sealed or
// opened in place with AES-CCM (nonce from B0, additional data from B1, a 4-byte MIC
// after the last byte) or run through counter mode, done 20 us after the start, and
// the status word's busy, done and MIC-failure bits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bt_air_test_support.h"
#include "chip.h"
#include "chip_bt_ccm.h"
#include "clock_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using sim::BtCcm;

constexpr uint32_t X = sim::kBtExchangeBase;
constexpr uint32_t kKey = 0x2000, kBlocks = 0x2040, kCounter = 0x2080, kTable = 0x2100;

Bytes hex(const std::string& s) {
  Bytes out;
  for (size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
  return out;
}

struct Rig {
  sim::Chip chip;
  sim::AddressSpace& m = chip.memory();
  BtCcm& ccm = chip.bt_ccm();
  void bb(uint32_t off, uint32_t v) { m.write(sim::kBtBasebandRegBase + off, 4, v); }
  void put(uint32_t off, const Bytes& b) {
    for (size_t i = 0; i < b.size(); ++i) m.write(X + off + static_cast<uint32_t>(i), 1, b[i]);
  }
  Bytes get(uint32_t off, uint32_t n) {
    Bytes b(n);
    for (uint32_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(m.read(X + off + i, 1));
    return b;
  }
  uint32_t status() { return m.read(sim::kBtCcmStatus, 4); }
  void run(uint64_t ticks) { sim_test::run_events_for(chip.clock(), ticks); }
  // Key, nonce (B0 bytes 1-13) and additional data (B1: big-endian length, bytes).
  void keys(const Bytes& key, const Bytes& nonce, const Bytes& aad, uint32_t mode = 12) {
    put(kKey, key);
    Bytes blocks(48, 0);
    blocks[16] = 0x49;
    for (size_t i = 0; i < nonce.size(); ++i) blocks[17 + i] = nonce[i];
    blocks[32] = static_cast<uint8_t>(aad.size() >> 8);
    blocks[33] = static_cast<uint8_t>(aad.size());
    for (size_t i = 0; i < aad.size() && i < 14; ++i) blocks[34 + i] = aad[i];
    put(kBlocks, blocks);
    bb(0x048, mode);
    bb(0x394, X + kKey);
    bb(0x398, X + kBlocks);
    bb(0x3a8, X + kCounter);
  }
  // The descriptors {length, offset} and the message length.
  void message(const std::vector<std::pair<uint32_t, uint32_t>>& parts, uint32_t n) {
    for (size_t d = 0; d < parts.size(); ++d) {
      const uint32_t at = kTable + 4 * static_cast<uint32_t>(d);
      put(at, {static_cast<uint8_t>(parts[d].first), static_cast<uint8_t>(parts[d].first >> 8),
               static_cast<uint8_t>(parts[d].second), static_cast<uint8_t>(parts[d].second >> 8)});
    }
    bb(0x390, kTable << 16 | n);
  }
  void encrypt() { m.write(sim::kBtCcmControl, 4, 1u << 10); }
  void decrypt() { m.write(sim::kBtCcmMode, 4, 1u << 12); }
};

// The Core's LE sample: session key, IV 0xDEAFBABEBADCAB24, counter 0 from the master,
// LL_START_ENC_RSP (0x06) under the header 0x0F (masked 0x03): 9F and the MIC
// CD A7 F4 48. The descriptor's length past the message is cut to it, so the MIC
// follows the one byte; opened again, the byte is back and the MIC holds.
TEST(ChipBtCcm, SealsAndOpensTheCoresLeSample) {
  Rig r;
  const Bytes nonce = hex("000000008024ABDCBABEBAAFDE");
  r.keys(hex("99AD1B5226A37E3E058E3B8E27C2C666"), nonce, {0x03});
  r.put(0x2200, {0x06, 0xee, 0xee, 0xee, 0xee, 0xee});
  r.message({{0x20, 0x2200}}, 1);
  r.encrypt();
  EXPECT_EQ(r.status(), 1u) << "busy until done";
  EXPECT_EQ(r.ccm.operations(), 1u);
  EXPECT_EQ(r.ccm.last_length(), 1u);
  EXPECT_EQ(r.ccm.last_descriptors(), 1u);
  r.run(BtCcm::kDelayTicks - 1);
  EXPECT_EQ(r.status(), 1u);
  r.run(1);
  EXPECT_EQ(r.status(), BtCcm::kDone);
  EXPECT_EQ(r.get(0x2200, 6), hex("9FCDA7F448EE"));

  r.m.write(sim::kBtCcmStatus, 4, 0);
  EXPECT_EQ(r.status(), 0u);
  r.decrypt();
  EXPECT_EQ(r.status(), 1u);
  r.run(BtCcm::kDelayTicks);
  EXPECT_EQ(r.status(), BtCcm::kDone);
  EXPECT_EQ(r.get(0x2200, 5), hex("06CDA7F448"));
  EXPECT_EQ(r.ccm.operations(), 2u);

  // A MIC bit off, then a forced failure: done with bit 25.
  r.put(0x2200, hex("9FCDA7F449"));
  r.decrypt();
  r.run(BtCcm::kDelayTicks);
  EXPECT_EQ(r.status(), BtCcm::kDone | BtCcm::kMicFailure);
  r.put(0x2200, hex("9FCDA7F448"));
  r.ccm.force_mic_failure(true);
  r.decrypt();
  EXPECT_EQ(r.status(), 1u) << "a start clears done and MIC failure";
  r.run(BtCcm::kDelayTicks);
  EXPECT_EQ(r.status(), BtCcm::kDone | BtCcm::kMicFailure);
  // A forced failure spares encryptions.
  r.put(0x2200, {0x06});
  r.encrypt();
  EXPECT_EQ(r.status(), 1u);
  r.run(BtCcm::kDelayTicks);
  EXPECT_EQ(r.status(), BtCcm::kDone);
  EXPECT_EQ(r.get(0x2200, 5), hex("9FCDA7F448"));
}

// A message over three descriptors is one CCM message: its parts written back in
// place and the MIC after the last part (expected bytes from an independent AES-CCM
// with a 4-byte tag); additional data longer than B1 holds is cut to 14 bytes.
TEST(ChipBtCcm, GathersTheMessageThroughItsDescriptors) {
  struct Row {
    Bytes aad;
    uint16_t aad_length;  // as B1 says
    const char* sealed;
  };
  const Bytes msg = hex("303132333435363738393a3b3c3d3e3f40414243");
  const Row rows[] = {{{0x03, 0x5a}, 2, "a9283fbbc09f2d578147f5ddc9c3d948ded739bac1e83a36"},
                      {hex("0102030405060708090a0b0c0d0e"), 14, "a9283fbbc09f2d578147f5ddc9c3d948ded739ba3b94e91a"},
                      {hex("0102030405060708090a0b0c0d0e"), 15, "a9283fbbc09f2d578147f5ddc9c3d948ded739ba3b94e91a"}};
  for (const Row& row : rows) {
    Rig r;
    r.keys(hex("99AD1B5226A37E3E058E3B8E27C2C666"), hex("000000008024ABDCBABEBAAFDE"), row.aad);
    r.put(kBlocks + 32, {static_cast<uint8_t>(row.aad_length >> 8), static_cast<uint8_t>(row.aad_length)});
    r.put(0x2300, Bytes(msg.begin(), msg.begin() + 7));
    r.put(0x2400, Bytes(msg.begin() + 7, msg.begin() + 8));
    r.put(0x2500, Bytes(msg.begin() + 8, msg.end()));
    r.message({{7, 0x2300}, {1, 0x2400}, {40, 0x2500}}, 20);
    r.encrypt();
    r.run(BtCcm::kDelayTicks);
    EXPECT_EQ(r.status(), BtCcm::kDone) << row.aad_length;
    EXPECT_EQ(r.ccm.last_descriptors(), 3u);
    const Bytes sealed = hex(row.sealed);
    EXPECT_EQ(r.get(0x2300, 7), Bytes(sealed.begin(), sealed.begin() + 7)) << row.aad_length;
    EXPECT_EQ(r.get(0x2400, 1), Bytes(sealed.begin() + 7, sealed.begin() + 8)) << row.aad_length;
    EXPECT_EQ(r.get(0x2500, 16), Bytes(sealed.begin() + 8, sealed.end())) << row.aad_length;
    // Opened through one descriptor: the same message.
    r.put(0x2600, sealed);
    r.message({{20, 0x2600}}, 20);
    r.decrypt();
    r.run(BtCcm::kDelayTicks);
    EXPECT_EQ(r.status(), BtCcm::kDone) << row.aad_length;
    EXPECT_EQ(r.get(0x2600, 20), msg);
  }
}

// Counter mode (cipher mode 4) from the counter block, the 128-bit count carrying
// across bytes: SP 800-38A's CTR-AES128 vector, its two blocks over two descriptors.
TEST(ChipBtCcm, CounterModeRunsTheStandardsVector) {
  Rig r;
  r.keys(hex("2b7e151628aed2a6abf7158809cf4f3c"), Bytes(13, 0), {}, 4);
  r.put(kCounter, hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"));
  const Bytes plain = hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
  r.put(0x2300, Bytes(plain.begin(), plain.begin() + 10));
  r.put(0x2400, Bytes(plain.begin() + 10, plain.end()));
  r.put(0x2400 + 22, {0x55, 0x55, 0x55, 0x55});
  r.message({{10, 0x2300}, {22, 0x2400}}, 32);
  r.encrypt();
  r.run(BtCcm::kDelayTicks);
  EXPECT_EQ(r.status(), BtCcm::kDone);
  const Bytes cipher = hex("874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff");
  EXPECT_EQ(r.get(0x2300, 10), Bytes(cipher.begin(), cipher.begin() + 10));
  EXPECT_EQ(r.get(0x2400, 26), [&] {
    Bytes b(cipher.begin() + 10, cipher.end());
    b.insert(b.end(), 4, 0x55);  // no MIC in counter mode
    return b;
  }());
}

// What ends the operation as a failure (done with bit 25), the data untouched: a key,
// block or counter address outside exchange memory, a descriptor table or part (with
// room for the MIC) past its end, fewer bytes than the length after eight
// descriptors, no descriptor at all, another cipher mode. Mode bit 1 is not looked at.
TEST(ChipBtCcm, OutOfRangeOrShortInputsFail) {
  struct Row {
    const char* what;
    uint32_t key, blocks, counter, table, mode, n;
    std::vector<std::pair<uint32_t, uint32_t>> parts;
    bool good;
  };
  constexpr uint32_t kEnd = sim::kBtExchangeSize;
  const std::vector<Row> rows = {
      {"all in place", X + kKey, X + kBlocks, X + kCounter, kTable, 12, 4, {{4, 0x2300}}, true},
      {"mode bit 1 ignored", X + kKey, X + kBlocks, X + kCounter, kTable, 14, 4, {{4, 0x2300}}, true},
      {"key below the exchange", X - 16, X + kBlocks, X + kCounter, kTable, 12, 4, {{4, 0x2300}}, false},
      {"key across its end", X + kEnd - 15, X + kBlocks, X + kCounter, kTable, 12, 4, {{4, 0x2300}}, false},
      {"key at its end", X + kEnd - 16, X + kBlocks, X + kCounter, kTable, 12, 4, {{4, 0x2300}}, true},
      {"blocks across its end", X + kKey, X + kEnd - 47, X + kCounter, kTable, 12, 4, {{4, 0x2300}}, false},
      {"blocks at its end", X + kKey, X + kEnd - 48, X + kCounter, kTable, 12, 4, {{4, 0x2300}}, true},
      {"counter outside, counter mode", X + kKey, X + kBlocks, X + kEnd, kTable, 4, 4, {{4, 0x2300}}, false},
      {"counter outside, CCM", X + kKey, X + kBlocks, X + kEnd, kTable, 12, 4, {{4, 0x2300}}, true},
      {"counter mode", X + kKey, X + kBlocks, X + kCounter, kTable, 4, 4, {{4, 0x2300}}, true},
      {"table across its end", X + kKey, X + kBlocks, X + kCounter, kEnd - 3, 12, 4, {}, false},
      {"part and MIC at its end", X + kKey, X + kBlocks, X + kCounter, kTable, 12, 4, {{4, kEnd - 8}}, true},
      {"MIC past its end", X + kKey, X + kBlocks, X + kCounter, kTable, 12, 4, {{4, kEnd - 7}}, false},
      {"eight descriptors", X + kKey, X + kBlocks, X + kCounter, kTable, 12, 8,
       {{1, 0x2300}, {1, 0x2301}, {1, 0x2302}, {1, 0x2303}, {1, 0x2304}, {1, 0x2305}, {1, 0x2306}, {1, 0x2307}},
       true},
      {"nine needed", X + kKey, X + kBlocks, X + kCounter, kTable, 12, 9,
       {{1, 0x2300}, {1, 0x2301}, {1, 0x2302}, {1, 0x2303}, {1, 0x2304}, {1, 0x2305}, {1, 0x2306}, {1, 0x2307},
        {1, 0x2308}},
       false},
      {"length 0", X + kKey, X + kBlocks, X + kCounter, kTable, 12, 0, {{4, 0x2300}}, false},
      {"mode 8", X + kKey, X + kBlocks, X + kCounter, kTable, 8, 4, {{4, 0x2300}}, false},
      {"mode 0", X + kKey, X + kBlocks, X + kCounter, kTable, 0, 4, {{4, 0x2300}}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Rig r;
    r.keys(hex("99AD1B5226A37E3E058E3B8E27C2C666"), hex("000000008024ABDCBABEBAAFDE"), {0x03}, row.mode);
    r.bb(0x394, row.key);
    r.bb(0x398, row.blocks);
    r.bb(0x3a8, row.counter);
    r.message(row.parts, row.n);
    r.bb(0x390, row.table << 16 | row.n);
    r.put(0x2300, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    r.encrypt();
    r.run(BtCcm::kDelayTicks);
    EXPECT_EQ(r.status(), row.good ? BtCcm::kDone : BtCcm::kDone | BtCcm::kMicFailure);
    if (!row.good) {
      EXPECT_EQ(r.get(0x2300, 9), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    } else if (!row.parts.empty() && row.parts[0].second == 0x2300) {
      EXPECT_NE(r.get(0x2300, 4), (Bytes{1, 2, 3, 4})) << "processed in place";
    }
  }
}

// The status word: a write clears the result bits it does not keep (done, MIC
// failure and the other bits 25-31) and never sets or clears busy. Held busy, an
// operation never finishes.
TEST(ChipBtCcm, StatusWritesKeepBusyAndTheEngineCanBeHeld) {
  Rig r;
  r.m.write(sim::kBtCcmStatus, 4, 0xffffffffu);
  EXPECT_EQ(r.status(), 0xffffffffu & ~0xfe000000u & ~BtCcm::kBusy);
  r.m.write(sim::kBtCcmStatus, 4, 0);
  r.keys(hex("99AD1B5226A37E3E058E3B8E27C2C666"), hex("000000008024ABDCBABEBAAFDE"), {0x03});
  r.put(0x2200, {0x06});
  r.message({{1, 0x2200}}, 1);
  r.ccm.keep_busy(true);
  r.encrypt();
  r.m.write(sim::kBtCcmStatus, 4, 0x00000010);
  EXPECT_EQ(r.status(), 0x11u) << "busy stays through a write";
  r.run(10 * BtCcm::kDelayTicks);
  EXPECT_EQ(r.status(), 0x11u);
  EXPECT_EQ(r.get(0x2200, 1), Bytes{0x06});
  EXPECT_EQ(r.ccm.operations(), 1u);
  r.ccm.keep_busy(false);
  r.m.write(sim::kBtCcmControl, 4, ~(1u << 10));  // no start bit
  r.m.write(sim::kBtCcmMode, 4, ~(1u << 12));
  EXPECT_EQ(r.ccm.operations(), 1u);
  r.encrypt();
  r.run(BtCcm::kDelayTicks);
  EXPECT_EQ(r.status(), 0x10u | BtCcm::kDone);
  EXPECT_EQ(r.get(0x2200, 1), Bytes{0x9f});
}

// A BR/EDR ACL transmission with the engine armed: the payload the baseband sends is
// sealed with the key, the nonce of the blocks (bytes 1-13), the length of B0 bytes
// 14-15 (the data beyond it not sent) and the two bytes of B1 bytes 1-2 (expected
// bytes from an independent AES-CCM with a 4-byte tag); done with the packet.
TEST(ChipBtCcm, SealsABrEdrTransmissionAsItGoes) {
  for (uint32_t length : {20u, 12u}) {
    SCOPED_TRACE(length);
    bt_air_test::Air t;
    t.piconet(bt_air_test::kChipAddr);
    Bytes key(16), blocks(48, 0);
    for (int i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(i);
    for (int i = 0; i < 13; ++i) blocks[1 + i] = static_cast<uint8_t>(0xa0 + i);
    blocks[30] = static_cast<uint8_t>(length >> 8);
    blocks[31] = static_cast<uint8_t>(length);
    blocks[33] = 0x12;
    blocks[34] = 0x34;
    for (int i = 0; i < 16; ++i) t.mem.write(X + kKey + i, 1, key[i]);
    for (int i = 0; i < 48; ++i) t.mem.write(X + kBlocks + i, 1, blocks[i]);
    t.wr(0x048, 12);
    t.wr(0x394, X + kKey);
    t.wr(0x398, X + kBlocks);
    const Bytes data = bt_air_test::l2cap(20);
    const uint32_t clock = t.send(bt_air_test::kDh1, 0, 1, data);
    t.mem.write(sim::kBtCcmControl, 4, 1u << 10);
    EXPECT_EQ(t.mem.read(sim::kBtCcmStatus, 4), 1u);
    t.answer(clock);
    EXPECT_EQ(t.mem.read(sim::kBtCcmStatus, 4), BtCcm::kDone);
    EXPECT_EQ(t.chip.bt_ccm().last_length(), length);
    ASSERT_FALSE(t.bb.sent().empty());
    const sim::BtBaseband::SentPacket& p = t.bb.sent().back();
    EXPECT_TRUE(p.ccm);
    const Bytes sealed = hex(length == 20 ? "49ad00d473ab1ae74c9c9f73b8b41ce3249b9ec7ae931922"
                                          : "49ad00d473ab1ae74c9c9f732f9257a4");
    EXPECT_EQ(p.payload, Bytes(sealed.begin(), sealed.end() - 4));
    EXPECT_EQ(Bytes(p.mic.begin(), p.mic.end()), Bytes(sealed.end() - 4, sealed.end()));
  }
}

// With the key outside the exchange memory the armed operation fails at once.
TEST(ChipBtCcm, ABrEdrSealWithoutItsKeyFails) {
  bt_air_test::Air t;
  t.piconet(bt_air_test::kChipAddr);
  t.wr(0x048, 12);
  t.wr(0x394, X - 16);
  t.wr(0x398, X + kBlocks);
  const uint32_t clock = t.send(bt_air_test::kDh1, 0, 1, bt_air_test::l2cap(20));
  t.mem.write(sim::kBtCcmControl, 4, 1u << 10);
  EXPECT_EQ(t.mem.read(sim::kBtCcmStatus, 4), BtCcm::kDone | BtCcm::kMicFailure);
  t.answer(clock);
  ASSERT_FALSE(t.bb.sent().empty());
  EXPECT_FALSE(t.bb.sent().back().ccm);
}

}  // namespace
