// The encrypted-data test through "WLAN_CTRL" with the CCMP test vector of IEEE Std
// 802.11 (annex "CCMP test vectors"; its encrypted MPDU was also recomputed with
// python3-cryptography's AES-CCM): the frame through the firmware's transmit path and
// the chip's encryption unit, the response's frame and CRC-32 against zlib, the
// refusals and the clean-up.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "firmware_test.h"
#include "hal_chmove_test_support.h"
#include "hal_disa.h"
#include "wlan_pal.h"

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

// The request: the frame's header in the record from byte 8 (frame control with its
// two bytes exchanged), the payload at 288.
Msg encrypt_req(const uint8_t* pn, uint16_t payload = 20, uint8_t tid = 0, uint8_t keySlot = 0) {
  Msg m = hal_msg(294, 288 + (payload > 20 ? payload : 20));
  m[8] = kHeader[1];
  m[9] = kHeader[0];
  std::memcpy(m.data() + 10, kHeader + 2, 22);
  m[39] = tid;
  m[51] = keySlot;
  std::memcpy(m.data() + 76, kKey, 16);
  std::memcpy(m.data() + 280, pn, 6);
  st16(m.data() + 286, payload);
  std::memcpy(m.data() + 288, kPlain, 20);
  return m;
}

Msg short_req() {
  Msg m = encrypt_req(kPn);
  m.resize(287);
  return m;
}

// The frame goes through the transmit path and the chip's encryption unit and comes
// back as the standard's encrypted MPDU.
FW_TEST(HalDisa, CcmpVectorComesBackWithItsCrc) {
  ChRig S(chip);
  // Stale bytes in every counter record: the entry of the test's TID is rebuilt whole.
  tHalDpuState& d = S.pMac->hal.dpu;
  for (uint32_t i = 0; i < d.count; ++i) std::memset(d.replayCounters[i].entries[0], 0xaa, 16);
  const tHalDisaState before = gHalDisa;
  const uint32_t encrypted = chip.wlan().dpu().encrypted_frames();
  ASSERT_EQ(S.status(encrypt_req(kPn), 295, 1614), 0u);
  EXPECT_EQ(chip.wlan().dpu().encrypted_frames() - encrypted, 1u);
  const Msg& r = S.last;
  ASSERT_EQ(ld16(r.data() + 12), sizeof kEncrypted + 4);
  EXPECT_EQ(std::vector<uint8_t>(r.data() + 14, r.data() + 14 + sizeof kEncrypted),
            std::vector<uint8_t>(kEncrypted, kEncrypted + sizeof kEncrypted));
  const uint32_t zcrc = static_cast<uint32_t>(crc32(0L, kEncrypted, sizeof kEncrypted));
  EXPECT_EQ(ld32(r.data() + 14 + sizeof kEncrypted), zcrc);
  EXPECT_EQ(halDisa_Crc32(sizeof kEncrypted, kEncrypted), zcrc);
  // The answer's frame and CRC are logged in lines of four words, the last one ending
  // with the CRC.
  char last[96];
  std::snprintf(last, sizeof last, "0x%x 0x%x 0x%x 0x%x", ld32(kEncrypted + 48), ld32(kEncrypted + 52),
                ld32(kEncrypted + 56), zcrc);
  EXPECT_TRUE(wlan_test::logged(last, WLAN_LOG_RING_IRQ)) << last;  // answered from the transmit interrupt
  // The counter entry: the 48-bit number before the requested one, the rest 0.
  const uint8_t counter[16] = {0x0b, 0xe7, 0x76, 0x97, 0x03, 0xb5};
  uint32_t entries = 0;
  for (uint32_t i = 0; i < d.count; ++i) entries += std::memcmp(d.replayCounters[i].entries[0], counter, 16) == 0;
  EXPECT_EQ(entries, 1u);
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

  // A packet number ending in 0x0100 goes out as that number (the counter held the
  // one before, decremented across the byte boundary); key slot 1 is the key id.
  const uint8_t pn100[6] = {0x00, 0x01, 0, 0, 0, 0};
  ASSERT_EQ(S.status(encrypt_req(pn100, 20, 0, 1), 295, 1614), 0u);
  const uint8_t ccmpHdr[8] = {0x00, 0x01, 0x00, 0x60, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(S.last.data() + 14 + 24, S.last.data() + 14 + 32),
            std::vector<uint8_t>(ccmpHdr, ccmpHdr + 8));
}

// A QoS frame of TID 3 with TID 3 in the request: its replay counter is the TID's, at
// the counter block's base slot plus 3, so the frame goes out with the requested number.
FW_TEST(HalDisa, QosFrameUsesItsTidsCounter) {
  ChRig S(chip);
  for (const uint8_t tid : {3, 9}) {
    SCOPED_TRACE(static_cast<int>(tid));
    const uint8_t pn[6] = {0x00, 0x01, 0, 0, 0, 0};
    Msg m = encrypt_req(pn, 20, tid);
    m[9] = 0x88;  // QoS data
    m[32] = tid;  // QoS control, TID bits 0-3
    m[33] = 0;
    ASSERT_EQ(S.status(m, 295, 1614), 0u);
    ASSERT_EQ(ld16(S.last.data() + 12), 26 + 8 + 20 + 8 + 4);
    const uint8_t ccmpHdr[8] = {0x00, 0x01, 0x00, 0x20, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(S.last.data() + 14 + 26, S.last.data() + 14 + 34),
              std::vector<uint8_t>(ccmpHdr, ccmpHdr + 8));
  }
}

// A full table of descriptors, keys or replay counters fails the test: the failure
// response, nothing transmitted, what was taken before the full table given back. The
// last counter unit (base slot 16 x its index) serves the frame.
FW_TEST(HalDisa, FullTablesFailAndCounterPages) {
  ChRig S(chip);
  tHalDpuState& d = S.pMac->hal.dpu;
  auto in_use = [&] {
    uint32_t n = 0;
    for (uint32_t i = 0; i < d.count; ++i) n += d.descriptors[i].inUse + d.keys[i].inUse + d.replayCounters[i].inUse;
    return n;
  };
  for (int table = 0; table < 3; ++table) {  // descriptors, keys, replay counters
    SCOPED_TRACE(table);
    std::vector<uint8_t> saved;
    for (uint32_t i = 0; i < d.count; ++i) {
      uint8_t& u = table == 0 ? d.descriptors[i].inUse : table == 1 ? d.keys[i].inUse : d.replayCounters[i].inUse;
      saved.push_back(u);
      u = 1;
    }
    const uint32_t taken = in_use();
    const uint32_t before = chip.wlan().dpu().encrypted_frames();
    EXPECT_EQ(S.status(encrypt_req(kPn), 295, 1614), 5u);
    EXPECT_EQ(ld16(S.last.data() + 12), 0);
    EXPECT_EQ(chip.wlan().dpu().encrypted_frames(), before);
    EXPECT_EQ(in_use(), taken);
    EXPECT_EQ(d.encryptRspPending, 0);
    // The preparation alone gives back what it took and answers the table's status.
    uint32_t r = 0;
    S.rig.host.component([&] { r = halPrepareHWForDisa(S.pMac, 4, kKey, 0, kPn, 0); });
    EXPECT_EQ(r, table == 0 ? 8u : 11u);
    EXPECT_EQ(in_use(), taken);
    EXPECT_EQ(gHalDisa.dpuIdx, 255);
    EXPECT_EQ(gHalDisa.keyId, 255);
    EXPECT_EQ(gHalDisa.rcId, 255);
    for (uint32_t i = 0; i < d.count; ++i) {
      uint8_t& u = table == 0 ? d.descriptors[i].inUse : table == 1 ? d.keys[i].inUse : d.replayCounters[i].inUse;
      u = saved[i];
    }
  }
  ASSERT_GT(d.count, 1u);
  const uint32_t lastUnit = d.count - 1u;
  std::vector<uint8_t> saved;
  for (uint32_t i = 0; i < lastUnit; ++i) {
    saved.push_back(d.replayCounters[i].inUse);
    d.replayCounters[i].inUse = 1;
  }
  const uint8_t pn[6] = {0x05, 0x04, 0x03, 0x02, 0x01, 0x00};
  ASSERT_EQ(S.status(encrypt_req(pn), 295, 1614), 0u);
  const uint8_t ccmpHdr[8] = {0x05, 0x04, 0x00, 0x20, 0x03, 0x02, 0x01, 0x00};
  EXPECT_EQ(std::vector<uint8_t>(S.last.data() + 14 + 24, S.last.data() + 14 + 32),
            std::vector<uint8_t>(ccmpHdr, ccmpHdr + 8));
  for (uint32_t i = 0; i < lastUnit; ++i) d.replayCounters[i].inUse = saved[i];
}

FW_TEST(HalDisa, RefusalsAnswerTheFailureResponse) {
  ChRig S(chip);
  EXPECT_EQ(halDisa_Crc32(9, reinterpret_cast<const uint8_t*>("123456789")), 0xCBF43926u);
  Msg cut = encrypt_req(kPn, 100);
  cut.resize(288 + 99);
  struct Case {
    const char* what;
    Msg req;
    uint32_t encrypted;  // frames through the encryption unit
  } cases[] = {
      {"payload 1601", encrypt_req(kPn, 1601), 0},
      {"a request under 288 bytes", short_req(), 0},
      {"a request shorter than its payload", cut, 0},
      {"encrypted output past the room", encrypt_req(kPn, 1600), 1},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    st32(c.req.data() + 4, static_cast<uint32_t>(c.req.size()));
    const uint32_t before = chip.wlan().dpu().encrypted_frames();
    EXPECT_EQ(S.status(c.req, 295, 1614), 5u) << c.what;
    EXPECT_EQ(ld16(S.last.data() + 12), 0) << c.what;
    EXPECT_EQ(chip.wlan().dpu().encrypted_frames() - before, c.encrypted) << c.what;
    EXPECT_EQ(S.pMac->hal.dpu.encryptRspPending, 0) << c.what;
    EXPECT_EQ(gHalDisa.dpuIdx, 255) << c.what;
    EXPECT_TRUE(wlan_test::pools_full());  // the request went back to its pool
  }
  // A request while a test runs is refused and leaves the running test alone. Its
  // answer carries nothing but the header and status, though a frame answered just
  // before left its bytes in the pool's buffers.
  ASSERT_EQ(S.status(encrypt_req(kPn), 295, 1614), 0u);
  S.pMac->hal.dpu.encryptRspPending = 1;
  gHalDisa.dpuIdx = 7;
  EXPECT_EQ(S.status(encrypt_req(kPn), 295, 1614), 5u);
  ASSERT_EQ(S.last.size(), 1614u);
  EXPECT_EQ(std::vector<uint8_t>(S.last.begin() + 12, S.last.end()), std::vector<uint8_t>(1614 - 12, 0));
  EXPECT_TRUE(wlan_test::pools_full());
  EXPECT_EQ(S.pMac->hal.dpu.encryptRspPending, 1);
  EXPECT_EQ(gHalDisa.dpuIdx, 7);
  S.pMac->hal.dpu.encryptRspPending = 0;
  gHalDisa.dpuIdx = 255;
}

// The key goes only to the encryption unit: the request's copy of it is wiped before
// the request goes back to its pool, whichever way the request ends.
FW_TEST(HalDisa, TheRequestsKeyIsWipedBeforeItsBufferIsFreed) {
  ChRig S(chip);
  struct Case {
    const char* what;
    Msg req;
    bool pending;
  } cases[] = {{"encrypted", encrypt_req(kPn), false},
               {"payload 1601", encrypt_req(kPn, 1601), false},
               {"while a test runs", encrypt_req(kPn), true}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t len = static_cast<uint32_t>(c.req.size());
    st32(c.req.data() + 4, len);
    S.pMac->hal.dpu.encryptRspPending = c.pending ? 1 : 0;
    uint8_t* buffer = nullptr;  // the pool's slot: still readable after it is freed
    S.rig.host.component([&] {
      void* mem = nullptr;
      ASSERT_EQ(palAllocateCommandBuff(&mem, len), 0u);
      buffer = static_cast<uint8_t*>(mem);
      std::memcpy(buffer, c.req.data(), len);
      halMsg_EncryptDataReq(S.pMac, buffer, len);
    });
    ASSERT_NE(buffer, nullptr);
    chip.run_until_idle();
    S.rig.apps.read_packets(S.rig.wlan);
    chip.run_until_idle();
    EXPECT_EQ(std::vector<uint8_t>(buffer + 76, buffer + 92), std::vector<uint8_t>(16, 0));
    S.pMac->hal.dpu.encryptRspPending = 0;
  }
}

}  // namespace
