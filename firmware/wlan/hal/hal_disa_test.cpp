// The encrypted-data test through "WLAN_CTRL" with the CCMP test vector of IEEE Std
// 802.11 (annex "CCMP test vectors"; its encrypted MPDU was also recomputed with
// python3-cryptography's AES-CCM): the DPU programmed as the chip model decodes it,
// the response's frame and CRC-32 against zlib, the refusals and the clean-up.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

#include "firmware_test.h"
#include "hal_chmove_test_support.h"
#include "hal_disa.h"
#include "hal_stats_pending_stubs.h"

namespace {

using namespace chmove_test;
using hal_bytes::ld16;

const uint8_t kKey[16] = {0xc9, 0x7c, 0x1f, 0x67, 0xce, 0x37, 0x11, 0x85,
                          0x51, 0x4a, 0x8a, 0x19, 0xf2, 0xbd, 0xd5, 0x2f};
const uint8_t kPn[6] = {0x0c, 0xe7, 0x76, 0x97, 0x03, 0xb5};  // PN 0xB5039776E70C, low byte first
const uint8_t kHeader[24] = {0x08, 0x48, 0xc3, 0x2c, 0x0f, 0xd2, 0xe1, 0x28, 0xa5, 0x7c, 0x50, 0x30,
                             0xf1, 0x84, 0x44, 0x08, 0xab, 0xae, 0xa5, 0xb8, 0xfc, 0xba, 0x80, 0x33};
const uint8_t kPlain[20] = {0xf8, 0xba, 0x1a, 0x55, 0xd0, 0x2f, 0x85, 0xae, 0x96, 0x7b,
                            0xb6, 0x2f, 0xb6, 0xcd, 0xa8, 0xeb, 0x7e, 0x78, 0xa0, 0x50};
const uint8_t kEncrypted[60] = {
    0x08, 0x48, 0xc3, 0x2c, 0x0f, 0xd2, 0xe1, 0x28, 0xa5, 0x7c, 0x50, 0x30, 0xf1, 0x84, 0x44,
    0x08, 0xab, 0xae, 0xa5, 0xb8, 0xfc, 0xba, 0x80, 0x33, 0x0c, 0xe7, 0x00, 0x20, 0x76, 0x97,
    0x03, 0xb5, 0xf3, 0xd0, 0xa2, 0xfe, 0x9a, 0x3d, 0xbf, 0x23, 0x42, 0xa6, 0x43, 0xe4, 0x32,
    0x46, 0xe8, 0x0c, 0x3c, 0x04, 0xd0, 0x19, 0x78, 0x45, 0xce, 0x0b, 0x16, 0xf9, 0x76, 0x23};

Msg encrypt_req(const uint8_t* pn, uint16_t payload = 20, uint8_t tid = 3, uint8_t keySlot = 1) {
  Msg m = hal_msg(294, 288 + 24 + 20);
  m[39] = tid;
  m[51] = keySlot;
  std::memcpy(m.data() + 76, kKey, 16);
  std::memcpy(m.data() + 280, pn, 6);
  st16(m.data() + 286, payload);
  std::memcpy(m.data() + 288, kHeader, 24);
  std::memcpy(m.data() + 312, kPlain, 20);
  return m;
}

void steer(const uint8_t* frame, uint32_t len, void (*cb)(void)) {
  pending_stats_steer.disa_frame = frame;
  pending_stats_steer.disa_length = len;
  pending_stats_steer.on_disa_transmit = cb;
}

Msg short_req() {
  Msg m = encrypt_req(kPn);
  m.resize(287);
  return m;
}

// What the DPU model shows while the frame is in the transmit path.
struct DpuSeen {
  bool seen;
  uint8_t mode, keySlot;
  std::vector<uint8_t> key, replay;
};
DpuSeen g_seen;
sim::Chip* g_chip;
uint8_t g_tid;

void look_at_dpu() {
  tHalMacContext* pMac = halGetMacContext();
  const tHalDisaState& s = gHalDisa;
  const tHalDpuRcRecord& rc = pMac->hal.dpu.replayCounters[s.rcId];
  sim::DpuModel& dpu = g_chip->wlan().dpu();
  sim::DpuModel::Descriptor d = dpu.descriptor(s.dpuIdx);
  g_seen = {true, d.encrypt_mode, d.key_slot, dpu.key(d.key_index[d.key_slot]),
            dpu.replay_entry(rc.page, d.replay_slot[g_tid])};
}

FW_TEST(HalDisa, CcmpVectorComesBackWithItsCrc) {
  ChRig S(chip);
  g_chip = &chip;
  pending_stats_calls = {};
  steer(kEncrypted, sizeof kEncrypted, look_at_dpu);
  const tHalDisaState before = gHalDisa;
  g_tid = 3;
  g_seen = {};
  ASSERT_EQ(S.status(encrypt_req(kPn), 295, 1614), 0u);
  const Msg& r = S.last;
  EXPECT_EQ(ld16(r.data() + 12), sizeof kEncrypted + 4);
  EXPECT_EQ(std::memcmp(r.data() + 14, kEncrypted, sizeof kEncrypted), 0);
  const uint32_t zcrc = static_cast<uint32_t>(crc32(0L, kEncrypted, sizeof kEncrypted));
  EXPECT_EQ(ld32(r.data() + 14 + sizeof kEncrypted), zcrc);
  EXPECT_EQ(halDisa_Crc32(sizeof kEncrypted, kEncrypted), zcrc);
  // The DPU held the key, CCMP and the key slot, and the TID's counter one below the PN.
  ASSERT_TRUE(g_seen.seen);
  EXPECT_EQ(g_seen.mode, 4);
  EXPECT_EQ(g_seen.keySlot, 1);
  // The unit's key descriptor holds the key as big-endian words.
  std::vector<uint8_t> swapped(16);
  for (uint32_t i = 0; i < 16; ++i) swapped[i] = kKey[4 * (i / 4) + 3 - i % 4];
  EXPECT_EQ(g_seen.key, swapped);
  const uint8_t counter[6] = {0x0b, 0xe7, 0x76, 0x97, 0x03, 0xb5};
  EXPECT_EQ(std::vector<uint8_t>(g_seen.replay.begin(), g_seen.replay.begin() + 6),
            std::vector<uint8_t>(counter, counter + 6));
  // The record reached the transmit path from offset 8.
  EXPECT_EQ(pending_stats_calls.disa_transmits, 1u);
  EXPECT_EQ(std::memcmp(pending_stats_calls.disa_record + 68, kKey, 16), 0);
  // One input and one output; the resources are free again.
  EXPECT_EQ(gHalDisa.disa_input - before.disa_input, 1u);
  EXPECT_EQ(gHalDisa.disa_output - before.disa_output, 1u);
  EXPECT_EQ(gHalDisa.disa_error, before.disa_error);
  EXPECT_EQ(gHalDisa.dpuIdx, 255);
  EXPECT_EQ(gHalDisa.keyId, 255);
  EXPECT_EQ(gHalDisa.rcId, 255);
  tHalMacContext* pMac = S.pMac;
  for (uint32_t i = 1; i < pMac->hal.dpu.count; ++i) {
    EXPECT_EQ(pMac->hal.dpu.descriptors[i].inUse, 0) << i;
    EXPECT_EQ(pMac->hal.dpu.keys[i].inUse, 0) << i;
  }
  // No key byte reached the logs.
  const WLAN_LogRing& ring = gWlanLogRings[WLAN_LOG_RING_TASK];
  const std::string all(reinterpret_cast<const char*>(ring.bytes), ring.size);
  for (const char* word : {"671f7cc9", "851137ce", "198a4a51", "2fd5bdf2"}) EXPECT_EQ(all.find(word), std::string::npos);

  // A packet number ending in 0x0100 is decremented across the byte boundary.
  const uint8_t pn100[6] = {0x00, 0x01, 0, 0, 0, 0};
  g_tid = 0;
  ASSERT_EQ(S.status(encrypt_req(pn100, 20, 0, 0), 295, 1614), 0u);
  EXPECT_EQ(g_seen.replay[0], 0xff);
  EXPECT_EQ(g_seen.replay[1], 0x00);
  steer(nullptr, 0, nullptr);
}

FW_TEST(HalDisa, RefusalsAnswerTheFailureResponse) {
  ChRig S(chip);
  EXPECT_EQ(halDisa_Crc32(9, reinterpret_cast<const uint8_t*>("123456789")), 0xCBF43926u);
  pending_stats_calls = {};
  static uint8_t big[1600];
  struct Case {
    const char* what;
    Msg req;
    const uint8_t* frame;
    uint32_t frameLen, transmits;
  } cases[] = {
      {"payload 1601", encrypt_req(kPn, 1601), kEncrypted, sizeof kEncrypted, 0},
      {"a request under 288 bytes", short_req(), kEncrypted, sizeof kEncrypted, 0},
      {"the transmit path fails", encrypt_req(kPn), nullptr, 0, 1},
      {"encrypted output past the room", encrypt_req(kPn), big, 1597, 1},
  };
  for (Case& c : cases) {
    st32(c.req.data() + 4, static_cast<uint32_t>(c.req.size()));
    steer(c.frame, c.frameLen, nullptr);
    const uint32_t transmits = pending_stats_calls.disa_transmits;
    EXPECT_EQ(S.status(c.req, 295, 1614), 5u) << c.what;
    EXPECT_EQ(ld16(S.last.data() + 12), 0) << c.what;
    EXPECT_EQ(pending_stats_calls.disa_transmits - transmits, c.transmits) << c.what;
    EXPECT_EQ(S.pMac->hal.dpu.encryptRspPending, 0) << c.what;
    EXPECT_EQ(gHalDisa.dpuIdx, 255) << c.what;
  }
  // A request while a test runs is refused and leaves the running test alone.
  S.pMac->hal.dpu.encryptRspPending = 1;
  gHalDisa.dpuIdx = 7;
  steer(kEncrypted, sizeof kEncrypted, nullptr);
  EXPECT_EQ(S.status(encrypt_req(kPn), 295, 1614), 5u);
  EXPECT_EQ(S.pMac->hal.dpu.encryptRspPending, 1);
  EXPECT_EQ(gHalDisa.dpuIdx, 7);
  S.pMac->hal.dpu.encryptRspPending = 0;
  gHalDisa.dpuIdx = 255;
  steer(nullptr, 0, nullptr);
}

}  // namespace
