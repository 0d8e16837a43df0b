// The encryption unit and the keys on the chip model: the start, the descriptor
// table, the key descriptors the key operations write, the replay-counter
// placement, and the error interrupt's MIC-failure indication and packet errors.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "chip_wlan.h"
#include "firmware_test.h"
#include "hal_context.h"
#include "hal_dpu.h"
#include "hal_internal.h"
#include "hal_mem_map.h"
#include "hal_slm_if.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_units_test_support.h"
#include "hwunits_callees.h"
#include "wlan_test_support.h"
#include "wlan_util_io.h"

namespace {

using wlan_test::Rig;

uint32_t word(const std::vector<uint8_t>& b, uint32_t w) { return hal_bytes::ld32(&b[4 * w]); }

FW_TEST(HalDpu, StartDescriptorTableAndFragmentThreshold) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  sim::AddressSpace& m = chip.memory();
  EXPECT_EQ(m.hw_value(0xfb080f34) & 0xffff, 128u);  // the BMU's CMEM BDs
  // Bit 5 cleared by the link manager's start (the firmware's routing hold off).
  EXPECT_EQ(m.hw_value(HAL_DPU_CONTROL), 0x40001596u);
  EXPECT_EQ(m.hw_value(HAL_DPU_ERR_MASK), 0x9fffffu);
  EXPECT_EQ(m.hw_value(HAL_DPU_CFG_1878), 0xfff80001u);
  EXPECT_EQ(pMac->hal.dpu.shadow1878, 0xfff80001u);
  // The start's other registers, as it leaves them.
  const struct {
    uint32_t reg, mask, want;
  } regs[] = {
      {0xfb081874, 0xffffffff, 0xff08}, {0xfb0818e8, 0x4, 0x4},       {0xfb0818f0, 0x80, 0x80},
      {0xfb0818f8, 0xffffffff, 24},     {0xfb081828, 0x4c, 0x4c},     {0xfb080070, 0xffffffff, 0x809},
  };
  for (const auto& r : regs) EXPECT_EQ(m.hw_value(r.reg) & r.mask, r.want) << std::hex << r.reg;
  for (uint32_t r = 0xfb081920; r <= 0xfb08193c; r += 4) EXPECT_EQ(m.hw_value(r), 256u) << std::hex << r;
  // The memory map's entries: 2 BSSs and the 12 stations the start settled on.
  const uint32_t n = pMac->hal.dpu.count;
  EXPECT_EQ(n, 2u + halMemMap_Get(pMac, MEMMAP_MAX_STA));
  EXPECT_EQ(pMac->hal.dpu.descriptors[0].inUse, 1);
  uint32_t full = 0, wep = 0;
  uint8_t sig[10] = {}, sig_after_twice = 0;
  uint8_t idx = 0;
  rig.host.component([&] {
    for (uint32_t i = 1; i < n; ++i) ASSERT_EQ(halDpu_AllocId(pMac, &idx), 0u);
    full = halDpu_AllocId(pMac, &idx);
    // Releasing twice advances the signature once; eight releases wrap it.
    halDpu_GetSignature(pMac, 5, &sig[0]);
    halDpu_ReleaseDescriptor(pMac, 5);
    EXPECT_EQ(halDpu_ReleaseDescriptor(pMac, 5), 0u);
    halDpu_AllocId(pMac, &idx);
    halDpu_GetSignature(pMac, 5, &sig_after_twice);
    for (int i = 0; i < 7; ++i) {
      halDpu_ReleaseDescriptor(pMac, 5);
      halDpu_AllocId(pMac, &idx);
    }
    halDpu_GetSignature(pMac, 5, &sig[1]);
    // CCMP: 20 bytes stay (below the 44-byte allowance), 2346 loses it.
    halDpu_SetDescriptorAttributes(pMac, 6, eSIR_ED_CCMP, 255, 255, 255, 255, 0, 0, 0, 0);
    halDpu_SetFragThreshold(pMac, 6, 20);
    sig[2] = static_cast<uint8_t>(chip.wlan().dpu().descriptor(6).frag_threshold_4b);
    halDpu_SetFragThreshold(pMac, 6, 2346);
    // A WEP descriptor carries its key id in all four slots.
    wep = halDpu_SetDescriptorAttributes(pMac, 7, eSIR_ED_WEP40, 9, 255, 255, 255, 0, 0, 0, 0);
  });
  EXPECT_EQ(full, 8u);
  EXPECT_TRUE(wlan_test::logged("DPU descriptor table full"));
  EXPECT_EQ(sig_after_twice, (sig[0] + 1) & 7);
  EXPECT_EQ(sig[1], sig[0]);
  EXPECT_EQ(sig[2], 5);
  EXPECT_EQ(chip.wlan().dpu().descriptor(6).frag_threshold_4b, 575);
  EXPECT_EQ(wep, 0u);
  const auto d7 = chip.wlan().dpu().descriptor(7);
  for (int s = 0; s < 4; ++s) EXPECT_EQ(d7.key_index[s], 9) << s;
  EXPECT_EQ(d7.encrypt_mode, 1);
  uint16_t seq = 0;
  uint32_t bad_tid = 0;
  rig.host.component([&] { bad_tid = halDpu_GetSequence(pMac, 6, 16, &seq); });
  EXPECT_EQ(bad_tid, 19u);
}

// Every key uses its own replay-counter entries: CCMP keys on all N descriptors,
// and in a second round WPI keys on as many as fit (four units each: N / 4).
FW_TEST(HalDpu, ReplayCountersOfAllKeysAreDistinct) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  const uint8_t key[32] = {0x10, 0x20, 0x30};
  const uint8_t start[16] = {};
  const uint32_t n = pMac->hal.dpu.count;
  struct Round {
    uint32_t type, expected;
  } rounds[] = {{eSIR_ED_CCMP, n}, {eSIR_ED_WPI, n / 4}, {eSIR_ED_CCMP, n}};
  // The third round fits all N again: the WPI install that found no replay counters
  // gave back the key and MIC key it had taken.
  for (const Round& r : rounds) {
    uint32_t installed = 0, next = 0;
    rig.host.component([&] {
      for (uint8_t i = 1; i < n; ++i) {
        uint8_t idx = 0;
        halDpu_AllocId(pMac, &idx);
      }
      for (uint8_t i = 0; i < n; ++i) {
        const uint32_t s = halSetPerStaKey(pMac, i, 1, r.type, 1, 0, start, 0, key, 0, 0);
        if (s != 0) {
          next = s;
          break;
        }
        ++installed;
      }
    });
    EXPECT_EQ(installed, r.expected) << r.type;
    if (r.expected < n) {
      EXPECT_EQ(next, 11u);
    }
    std::set<std::pair<uint32_t, uint32_t>> used;
    const uint32_t per_tid = r.type == eSIR_ED_WPI ? 4 : 1;
    for (uint32_t i = 0; i < installed; ++i) {
      const auto d = chip.wlan().dpu().descriptor(i);
      EXPECT_EQ(d.encrypt_mode, r.type == eSIR_ED_WPI ? 5 : 4);
      for (uint32_t t = 0; t < 16; ++t)
        for (uint32_t k = 0; k < per_tid; ++k)
          EXPECT_TRUE(used.insert({d.replay_set, d.replay_slot[t] + k}).second) << i << " tid " << t;
      // The entry the descriptor names holds what the key set-up wrote.
      const auto e = chip.wlan().dpu().replay_entry(d.replay_set, d.replay_slot[0]);
      if (r.type == eSIR_ED_CCMP) {
        EXPECT_EQ(e[13] & 3, 2) << i;  // replay check on
      } else {
        EXPECT_EQ(e[0], 0x36) << i;  // the WPI transmit packet number
      }
    }
    rig.host.component([&] {
      for (uint8_t i = 1; i < n; ++i) halDpu_ReleaseDescriptor(pMac, i);
      halSetPerStaKey(pMac, 0, 1, eSIR_ED_NONE, 0, 0, start, 0, key, 0, 0);
    });
  }
}

FW_TEST(HalDpu, KeyOperations) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  const sim::DpuModel& dpu = chip.wlan().dpu();
  uint8_t bss = 9;
  const uint8_t start[16] = {};
  const uint8_t wep40[5] = {0x01, 0x02, 0x03, 0x04, 0x05};
  uint8_t tkip[32];
  for (int i = 0; i < 32; ++i) tkip[i] = static_cast<uint8_t>(0xa0 + i);
  uint32_t bss_ccmp = 9, empty_slot = 0, wep_desc5 = 9;
  std::vector<uint8_t> mic_role1, mic_role0;
  rig.host.component([&] {
    const uint8_t bssid[6] = {0x02, 0xaa, 0, 0, 0, 1};
    halTable_GetBssIndex(pMac, bssid, &bss);
    // A BSS key of type 4 records the type and leaves the slot empty.
    bss_ccmp = halKey_SetBssKeyDesc(pMac, bss, eSIR_ED_CCMP, 1, tkip);
    ASSERT_EQ(units_test::add_peer(pMac, 3, bss, 255, 255), 0u);
    empty_slot = halKey_SetStaWepKeys(pMac, 3, eSIR_ED_WEP40, 1);
    ASSERT_EQ(halKey_SetBssKeyDesc(pMac, bss, eSIR_ED_WEP40, 0, wep40), 0u);
    // TKIP with PAE roles 1 and 0.
    uint8_t d1 = 0, d2 = 0;
    halDpu_AllocId(pMac, &d1);
    halDpu_AllocId(pMac, &d2);
    ASSERT_EQ(halSetPerStaKey(pMac, d1, 1, eSIR_ED_TKIP, 1, 0, start, 0, tkip, 1, 0), 0u);
    ASSERT_EQ(halSetPerStaKey(pMac, d2, 2, eSIR_ED_TKIP, 1, 0, start, 0, tkip, 0, 0), 0u);
    mic_role1 = dpu.mic_key(pMac->hal.dpu.descriptors[d1].micKeyId);
    mic_role0 = dpu.mic_key(pMac->hal.dpu.descriptors[d2].micKeyId);
  });
  EXPECT_EQ(bss_ccmp, 0u);
  EXPECT_EQ(halBssTableGetBssInfo(bss)->keyIds[1], 255);
  EXPECT_EQ(halBssTableGetBssInfo(bss)->encType, eSIR_ED_WEP40);
  EXPECT_EQ(empty_slot, 19u);
  const uint8_t wep_id = halBssTableGetBssInfo(bss)->keyIds[0];
  const auto wk = dpu.key(wep_id);
  EXPECT_EQ(word(wk, 0), 0u);
  EXPECT_EQ(word(wk, 1), 0u);
  EXPECT_EQ(word(wk, 2), 0x00000001u);
  EXPECT_EQ(word(wk, 3), 0x02030405u);
  ASSERT_EQ(mic_role1.size(), 16u);
  EXPECT_EQ(std::vector<uint8_t>(mic_role1.begin(), mic_role1.begin() + 8),
            std::vector<uint8_t>(mic_role0.begin() + 8, mic_role0.end()));
  EXPECT_EQ(std::vector<uint8_t>(mic_role1.begin() + 8, mic_role1.end()),
            std::vector<uint8_t>(mic_role0.begin(), mic_role0.begin() + 8));
  EXPECT_EQ(word(mic_role1, 0), hal_bytes::ld32(tkip + 16 + 4));

  // Type 0 leaves mode 0 and no records; repeated AES-CMAC installs reuse the
  // tables; a WEP key in key descriptor 5 is taken by the station's descriptor.
  std::vector<uint8_t> keys_after_first, keys_after_100;
  uint8_t d = 0;
  uint32_t none = 9;
  rig.host.component([&] {
    halDpu_AllocId(pMac, &d);
    auto snapshot = [&] {
      std::vector<uint8_t> in_use;
      for (uint32_t i = 0; i < pMac->hal.dpu.count; ++i) in_use.push_back(pMac->hal.dpu.keys[i].inUse);
      return in_use;
    };
    for (int i = 0; i < 100; ++i) {
      ASSERT_EQ(halSetPerStaKey(pMac, d, 4, eSIR_ED_AES_128_CMAC, 0, 0, start, 0, tkip, 0, 4), 0u) << i;
      if (i == 0) keys_after_first = snapshot();
    }
    keys_after_100 = snapshot();
    none = halSetPerStaKey(pMac, d, 4, eSIR_ED_NONE, 0, 0, start, 0, tkip, 0, 0);
    uint8_t ids[4] = {255, 255, 255, 255};
    while (pMac->hal.dpu.keys[5].inUse == 0) {
      uint8_t k = 0;
      halDpu_AllocKeyId(pMac, &k);
    }
    ids[2] = 5;
    wep_desc5 = halDpu_SetWepKeys(pMac, d, eSIR_ED_WEP40, 2, ids);
  });
  EXPECT_EQ(keys_after_first, keys_after_100);
  EXPECT_EQ(none, 0u);
  const tHalDpuDescRecord& rec = pMac->hal.dpu.descriptors[d];
  EXPECT_EQ(wep_desc5, 0u);
  EXPECT_EQ(dpu.descriptor(d).key_index[2], 5);
  EXPECT_EQ(dpu.descriptor(d).key_slot, 2);
  EXPECT_EQ(rec.keyId, 5);

  // With the key table full, the call fails with 11 and frees what it allocated.
  uint32_t table_full = 0;
  uint8_t in_use_after = 1;
  rig.host.component([&] {
    uint8_t k = 0;
    while (halDpu_AllocKeyId(pMac, &k) == 0) {
    }
    ASSERT_EQ(units_test::add_peer(pMac, 8, bss, 255, 255), 0u);
    table_full = halSetPerStaKey(pMac, 255, 8, eSIR_ED_CCMP, 0, 0, start, 0, tkip, 0, 0);
    // The descriptor the call took is the lowest free one.
    uint8_t probe = 0;
    halDpu_AllocId(pMac, &probe);
    in_use_after = static_cast<uint8_t>(probe);
    halDpu_ReleaseDescriptor(pMac, probe);
  });
  EXPECT_EQ(table_full, 11u);
  EXPECT_EQ(in_use_after, d + 1);  // the one the failed call held is free again
  // The BSS default keys live in the BSS entry: clearing the BSS releases them.
  uint8_t wep_in_use[2] = {};
  rig.host.component([&] {
    wep_in_use[0] = pMac->hal.dpu.keys[wep_id].inUse;
    halTable_ClearBss(pMac, bss);
    wep_in_use[1] = pMac->hal.dpu.keys[wep_id].inUse;
  });
  EXPECT_EQ(wep_in_use[0], 1);
  EXPECT_EQ(wep_in_use[1], 0);
  // No key byte reaches a log line: the TKIP key's bytes a0 a1 a2 never appear.
  for (uint32_t ring : {WLAN_LOG_RING_TASK, WLAN_LOG_RING_IRQ}) {
    EXPECT_FALSE(wlan_test::logged("a0 a1 a2", ring));
    EXPECT_FALSE(wlan_test::logged("a0a1a2", ring));
    EXPECT_FALSE(wlan_test::logged("a0:a1:a2", ring));
  }
}

// Clearing the encryption mode of a keyed descriptor succeeds and clears bits 0-2 of
// byte 12; a descriptor whose mode is already 0 is left alone with 0.
FW_TEST(HalDpu, ClearEncryptModeOfAKeyedDescriptor) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  const uint8_t start[16] = {};
  uint8_t tkip[32];
  for (int i = 0; i < 32; ++i) tkip[i] = static_cast<uint8_t>(0x30 + i);
  uint32_t r[2] = {9, 9};
  uint8_t mode[2] = {9, 9};
  uint32_t released = 0xffff;
  rig.host.component([&] {
    uint8_t d = 0;
    ASSERT_EQ(halDpu_AllocId(pMac, &d), 0u);
    ASSERT_EQ(halSetPerStaKey(pMac, d, 1, eSIR_ED_TKIP, 1, 0, start, 0, tkip, 1, 0), 0u);
    mode[0] = pMac->hal.dpu.descriptors[d].desc[12] & 7;
    r[0] = halDpu_ClearEncryptMode(pMac, d);
    mode[1] = pMac->hal.dpu.descriptors[d].desc[12] & 7;
    r[1] = halDpu_ClearEncryptMode(pMac, d);
    // Releasing keeps only the signature (bits 6-8 of bytes 0-1): the WPI sub-field
    // in bits 0-2 goes with the rest.
    pMac->hal.dpu.descriptors[d].desc[0] |= 0x07;
    halDpu_ReleaseDescriptor(pMac, d);
    released = hal_bytes::ld16(pMac->hal.dpu.descriptors[d].desc);
  });
  EXPECT_EQ(released & ~0x1c0u, 0u);
  EXPECT_NE(mode[0], 0);
  EXPECT_EQ(r[0], 0u);
  EXPECT_EQ(mode[1], 0);
  EXPECT_EQ(r[1], 0u);
  // A WPI MIC key goes to its own 16-byte slot as four words, most significant byte
  // first; its neighbour keeps its bytes; an id past the table is refused with 6.
  const sim::DpuModel& dpu = chip.wlan().dpu();
  uint8_t mic[16];
  for (int i = 0; i < 16; ++i) mic[i] = static_cast<uint8_t>(0x40 + i);
  std::vector<uint8_t> before0, after0, after1;
  uint32_t w[2] = {9, 9};
  rig.host.component([&] {
    before0 = dpu.mic_key(0);
    w[0] = halDpu_SetWPIMicKeyDescriptor(pMac, 1, mic);
    w[1] = halDpu_SetWPIMicKeyDescriptor(pMac, static_cast<uint8_t>(pMac->hal.dpu.count), mic);
    after0 = dpu.mic_key(0);
    after1 = dpu.mic_key(1);
  });
  EXPECT_EQ(w[0], 0u);
  EXPECT_EQ(w[1], 6u);
  EXPECT_EQ(after0, before0);
  std::vector<uint8_t> want;
  for (int k = 0; k < 4; ++k)
    for (int j = 3; j >= 0; --j) want.push_back(mic[4 * k + j]);
  EXPECT_EQ(after1, want);
}

// A BD on the error work queue with a protected data frame (ToDS and FromDS set).
uint32_t push_error_bd(sim::Chip& chip, uint16_t fc, const uint8_t addr[4][6], uint8_t sta) {
  sim::BmuModel& bmu = chip.wlan().bmu();
  const uint32_t bd = bmu.hw_pop(0);
  uint8_t* b = bmu.bd_bytes(bd);
  std::memset(b, 0, 128);
  constexpr uint32_t kHdr = 76, kSec = 106;
  hal_bytes::st32(b + 12, kHdr << 16 | 30u << 24 | kSec << 7);
  hal_bytes::st32(b + 20, static_cast<uint32_t>(sta) << 8);
  uint8_t* h = b + kHdr;
  hal_bytes::st16(h, fc);
  for (int a = 0; a < 3; ++a) std::memcpy(h + 4 + 6 * a, addr[a], 6);
  std::memcpy(h + 24, addr[3], 6);
  const uint8_t ccmp[8] = {0x11, 0x22, 0x00, 0x80 | 0x20, 0x44, 0x55, 0x66, 0x77};  // key id 2
  std::memcpy(b + kSec, ccmp, 8);
  bmu.hw_push(8, bd);
  return bd;
}

FW_TEST(HalDpu, MicFailureReachesTheHostWithTheAddressFieldTable) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  const uint8_t addr[4][6] = {{0x01, 0, 0, 0, 0, 1}, {0x02, 0, 0, 0, 0, 2}, {0x02, 0, 0, 0, 0, 3},
                              {0x02, 0, 0, 0, 0, 4}};
  ASSERT_EQ(units_test::add_peer(halGetMacContext(), 5, 0, 255, 0), 0u);
  struct Case {
    uint8_t flags;  // ToDS 1, FromDS 2
    int da, sa;     // address numbers 1-4
  } cases[] = {{0, 1, 2}, {1, 3, 2}, {2, 1, 3}, {3, 3, 4}};
  for (const Case& c : cases) {
    push_error_bd(chip, static_cast<uint16_t>(0x4088 | c.flags << 8), addr, 5);
    chip.wlan().dpu().inject_error(1u << 23);
    chip.run_until_idle();
    const auto packets = rig.apps.read_packets(rig.wlan);
    chip.run_until_idle();
    ASSERT_EQ(packets.size(), 1u) << int(c.flags);
    const std::vector<uint8_t>& m = packets[0];
    ASSERT_EQ(m.size(), HAL_MIC_FAILURE_IND_LEN);
    EXPECT_EQ(hal_bytes::ld16(&m[0]), HAL_MIC_FAILURE_IND);
    EXPECT_EQ(hal_bytes::ld32(&m[4]), HAL_MIC_FAILURE_IND_LEN);
    EXPECT_EQ(std::memcmp(&m[8], addr[1], 6), 0);   // BSSID = transmitter (not an access point)
    EXPECT_EQ(std::memcmp(&m[14], addr[c.sa - 1], 6), 0) << int(c.flags);
    EXPECT_EQ(std::memcmp(&m[20], addr[1], 6), 0);
    EXPECT_EQ(std::memcmp(&m[26], addr[c.da - 1], 6), 0) << int(c.flags);
    EXPECT_EQ(m[32], c.da == 1 ? 1 : 0);  // address 1 is a group address here
    EXPECT_EQ(m[33], 0x22);  // security header byte 1
    EXPECT_EQ(m[34], 2);
    EXPECT_EQ(std::vector<uint8_t>(m.begin() + 35, m.begin() + 41),
              (std::vector<uint8_t>{0x77, 0x66, 0x55, 0x44, 0x11, 0x00}));
    EXPECT_EQ(std::memcmp(&m[41], addr[0], 6), 0);
    EXPECT_EQ(chip.wlan().bmu().check_ownership(), "");
    EXPECT_EQ(chip.wlan().bmu().wq(8).nr, 0u);
  }
  EXPECT_EQ(halGetMacContext()->hal.dpu.micErrors, 4u);
  EXPECT_FALSE(wlan_test::logged("dpuMicErr Int Received"));
}

FW_TEST(HalDpu, PacketErrorsOfTheMessage177PeerGoToTheHostQueue) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  const uint8_t addr[4][6] = {{0x02, 0, 0, 0, 0, 1}, {0x02, 0, 0, 0, 0, 2}, {0x02, 0, 0, 0, 0, 3},
                              {0x02, 0, 0, 0, 0, 4}};
  std::memcpy(pMac->hal.rxp.peerAddr, addr[1], 6);  // host message 177's peer (its handler is later)
  push_error_bd(chip, 0x0108, addr, 5);
  chip.wlan().dpu().inject_error(1u << 15);
  chip.run_until_idle();
  const auto to_host = chip.wlan().bmu().take_host_frames();
  ASSERT_EQ(to_host.size(), 1u);
  EXPECT_EQ(to_host[0].queue, 24u);
  // From another address the BD is released.
  const uint8_t other[4][6] = {{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}, {0x02, 0, 0, 0, 0, 9}, {0x02, 0, 0, 0, 0, 3},
                               {0x02, 0, 0, 0, 0, 4}};
  const uint32_t traced = push_error_bd(chip, 0x0108, other, 5);
  {
    // Words 2, 4 and 5 of this BD carry values in every field the trace keeps.
    uint8_t* b = chip.wlan().bmu().bd_bytes(traced);
    hal_bytes::st32(b + 8, 0x12345678);
    hal_bytes::st32(b + 16, 0xbeef0a00);
    hal_bytes::st32(b + 20, 0xa53c0580);  // station 5 in bits 8-15 as before
  }
  chip.wlan().dpu().inject_error(1u << 15);
  chip.run_until_idle();
  EXPECT_TRUE(chip.wlan().bmu().take_host_frames().empty());
  {
    const tHalDpuTraceRecord& t = pMac->hal.dpu.trace[1];
    const uint32_t got[13] = {t.w3hi, t.w3b2, t.w4nib, t.w5hi, t.w5b2, t.w5bits, t.w3lo,
                              t.w2hi, t.w2lo, t.w3mid, t.w4hi, t.bd,  t.w0bit7};
    const uint32_t want[13] = {30, 76, 0xa, 0xa5, 0x3c, 0xb, 0, 0x1234, 0x5678, 106, 0xbeef, traced, 0};
    for (int i = 0; i < 13; ++i) EXPECT_EQ(got[i], want[i]) << "trace field " << i;
  }
  EXPECT_TRUE(wlan_test::logged("Addr1 2:11:22:33:44:55, Addr2= 2:0:0:0:0:9"));
  EXPECT_EQ(chip.wlan().bmu().check_ownership(), "");
  EXPECT_EQ(pMac->hal.dpu.pktErrors, 2u);
  EXPECT_EQ(pMac->hal.dpu.traceIndex, 2u);
  // The counters log at the 4096th error only.
  pMac->hal.dpu.pktErrors = 4095;
  push_error_bd(chip, 0x0108, other, 5);
  chip.wlan().dpu().inject_error(1u << 15);
  chip.run_until_idle();
  EXPECT_TRUE(wlan_test::logged("dpuPktErr Int Received 4096 times"));
  // A watchdog error (bit 27), once unmasked, is counted and its BD released.
  chip.memory().hw_set(HAL_DPU_ERR_MASK, chip.memory().hw_value(HAL_DPU_ERR_MASK) | 1u << 27);
  push_error_bd(chip, 0x0108, other, 5);
  chip.wlan().dpu().inject_error(1u << 27);
  chip.run_until_idle();
  EXPECT_EQ(pMac->hal.dpu.watchdogErrors, 1u);
  EXPECT_EQ(chip.wlan().bmu().check_ownership(), "");
  EXPECT_EQ(chip.wlan().bmu().wq(8).nr, 0u);
  EXPECT_EQ(chip.memory().hw_value(HAL_DPU_ERR_STATUS), 0u);  // cleared by the write-back
}

}  // namespace

namespace {

// Invalidating a BSS's WEP key zeroes its key descriptor; a slot of 4 or more answers 6
// and a type other than WEP changes nothing.
FW_TEST(HalDpu, BssWepKeyInvalidation) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  const sim::DpuModel& dpu = chip.wlan().dpu();
  const uint8_t wep104[13] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  uint8_t bss = 9;
  uint32_t slot4 = 9, ccmp = 9, wep = 9;
  std::vector<uint8_t> before, kept, after;
  rig.host.component([&] {
    const uint8_t bssid[6] = {0x02, 0xaa, 0, 0, 0, 1};
    halTable_GetBssIndex(pMac, bssid, &bss);
    ASSERT_EQ(halKey_SetBssKeyDesc(pMac, bss, eSIR_ED_WEP104, 2, wep104), 0u);
    const uint8_t id = halBssTableGetBssInfo(bss)->keyIds[2];
    before = dpu.key(id);
    slot4 = halInvalidateBssWepKey(pMac, bss, eSIR_ED_WEP104, 4);
    ccmp = halInvalidateBssWepKey(pMac, bss, eSIR_ED_CCMP, 2);
    kept = dpu.key(id);
    wep = halInvalidateBssWepKey(pMac, bss, eSIR_ED_WEP104, 2);
    after = dpu.key(id);
  });
  EXPECT_EQ(slot4, 6u);
  EXPECT_EQ(ccmp, 0u);
  EXPECT_EQ(wep, 0u);
  EXPECT_NE(before, std::vector<uint8_t>(before.size(), 0));
  EXPECT_EQ(kept, before);
  EXPECT_EQ(after, std::vector<uint8_t>(after.size(), 0));
  // A slot set again gives its key back first: a long run of sets never runs out; a
  // fifth slot is refused with 6.
  std::vector<uint32_t> sets;
  uint32_t slot4set = 9;
  rig.host.component([&] {
    for (uint32_t i = 0; i < pMac->hal.dpu.count + 2u; ++i)
      sets.push_back(halKey_SetBssKeyDesc(pMac, bss, eSIR_ED_WEP104, 1, wep104));
    slot4set = halKey_SetBssKeyDesc(pMac, bss, eSIR_ED_WEP104, 4, wep104);
  });
  for (size_t i = 0; i < sets.size(); ++i) EXPECT_EQ(sets[i], 0u) << i;
  EXPECT_EQ(slot4set, 6u);
}

// The WPI packet-number images of a key: a group key (DPU index given) ends its
// receive image with 0x36; a pairwise key of a nonzero PAE role ends the transmit
// image with 0x37 and the receive image with 0x36; otherwise both stay as built.
FW_TEST(HalDpu, WpiPacketNumbersByKeyKindAndRole) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  uint8_t key[32] = {0x10, 0x20, 0x30};
  for (int i = 16; i < 32; ++i) key[i] = static_cast<uint8_t>(0x40 + i);  // the MIC key
  const uint8_t start[16] = {};
  rig.host.component([&] {
    for (int i = 0; i < 3; ++i) {
      uint8_t idx = 0;
      halDpu_AllocId(pMac, &idx);
    }
    ASSERT_EQ(units_test::add_peer(pMac, 3, 0, 255, 2), 0u);
  });
  struct Case {
    const char* what;
    uint8_t dpuIdx;
    uint32_t paeRole;
    uint8_t tx15, rx15;
  } cases[] = {
      {"group key", 1, 1, 0x5c, 0x36},
      {"pairwise, PAE role 1", 255, 1, 0x37, 0x36},
      {"pairwise, PAE role 0", 255, 0, 0x5c, 0x5c},
  };
  for (const Case& c : cases) {
    uint32_t r = 9;
    rig.host.component([&] { r = halSetPerStaKey(pMac, c.dpuIdx, 3, eSIR_ED_WPI, 1, 0, start, 0, key, c.paeRole, 0); });
    ASSERT_EQ(r, 0u) << c.what;
    const auto d = chip.wlan().dpu().descriptor(c.dpuIdx == 255 ? 2 : c.dpuIdx);
    // The images fill the entry's first two 16-byte units: transmit, then receive.
    auto e = chip.wlan().dpu().replay_entry(d.replay_set, d.replay_slot[0]);
    const auto rx = chip.wlan().dpu().replay_entry(d.replay_set, d.replay_slot[0] + 1);
    e.insert(e.end(), rx.begin(), rx.end());
    ASSERT_EQ(e.size(), 32u) << c.what;
    for (int i = 0; i < 15; ++i) {
      EXPECT_EQ(e[i], i % 2 ? 0x5c : 0x36) << c.what << " tx " << i;
      EXPECT_EQ(e[16 + i], i == 0 ? 0x37 : i % 2 ? 0x5c : 0x36) << c.what << " rx " << i;
    }
    EXPECT_EQ(e[15], c.tx15) << c.what;
    EXPECT_EQ(e[31], c.rx15) << c.what;
    // The MIC key is key bytes 16-31, most significant first in each word.
    const uint8_t mic = pMac->hal.dpu.descriptors[c.dpuIdx == 255 ? 2 : c.dpuIdx].micKeyId;
    ASSERT_LT(mic, pMac->hal.dpu.count) << c.what;
    for (int w = 0; w < 4; ++w) {
      const uint8_t* k = key + 16 + 4 * w;
      EXPECT_EQ(hal_bytes::ld32(pMac->hal.dpu.micKeys[mic].desc + 4 * w),
                static_cast<uint32_t>(k[0]) << 24 | k[1] << 16 | k[2] << 8 | k[3])
          << c.what << " word " << w;
    }
  }
}

// Installing a key again on the same descriptor gives back what the last install
// took first (its key, MIC key, CMAC subkey and replay counters): every install of a
// long run succeeds, whatever the type before.
FW_TEST(HalDpu, RepeatedInstallsOnOneDescriptorReuseTheirRecords) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  const uint8_t key[32] = {0x10, 0x20, 0x30};
  const uint8_t start[16] = {};
  const uint32_t types[] = {eSIR_ED_TKIP, eSIR_ED_TKIP, eSIR_ED_AES_128_CMAC, eSIR_ED_AES_128_CMAC,
                            eSIR_ED_WPI,  eSIR_ED_CCMP, eSIR_ED_TKIP,         eSIR_ED_NONE};
  const uint32_t n = pMac->hal.dpu.count;
  std::vector<uint32_t> results;
  // Each key takes a replay-counter record; TKIP and WPI keys a MIC key as well.
  std::vector<std::pair<bool, bool>> records, want;
  rig.host.component([&] {
    for (int round = 0; round < static_cast<int>(n) + 2; ++round)
      for (uint32_t t : types) {
        results.push_back(halSetPerStaKey(pMac, 0, 1, t, 1, 0, start, 0, key, 1, 0));
        const tHalDpuDescRecord& d = pMac->hal.dpu.descriptors[0];
        records.emplace_back(d.rcId != 255, d.micKeyId != 255);
        want.emplace_back(t != eSIR_ED_NONE, t == eSIR_ED_TKIP || t == eSIR_ED_WPI);
      }
  });
  for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], 0u) << i;
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].first, want[i].first) << "replay counter, install " << i;
    EXPECT_EQ(records[i].second, want[i].second) << "MIC key, install " << i;
  }
  // A descriptor index past the table is refused with 6.
  uint32_t past = 9;
  rig.host.component([&] {
    past = halSetPerStaKey(pMac, static_cast<uint8_t>(n), 1, eSIR_ED_CCMP, 1, 0, start, 0, key, 1, 0);
  });
  EXPECT_EQ(past, 6u);
}

// An AES-CMAC key in slot 4 or 5: the key descriptor in that slot and its CMAC
// subkey K1 (the 128-bit test key of the CMAC standard gives fbeed618 35713366
// 7c85e08f 7236a8de) in the slot's second index, stored as a CCMP key of K1 is.
FW_TEST(HalDpu, CmacKeyAndItsSubkeyInSlotsFourAndFive) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  const sim::DpuModel& dpu = chip.wlan().dpu();
  const uint8_t key[32] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                           0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
  const uint8_t k1[32] = {0xfb, 0xee, 0xd6, 0x18, 0x35, 0x71, 0x33, 0x66,
                          0x7c, 0x85, 0xe0, 0x8f, 0x72, 0x36, 0xa8, 0xde};
  const uint8_t start[16] = {};
  uint32_t r[3] = {9, 9, 9};
  rig.host.component([&] {
    for (int i = 0; i < 3; ++i) {
      uint8_t idx = 0;
      halDpu_AllocId(pMac, &idx);
    }
    r[0] = halSetPerStaKey(pMac, 0, 1, eSIR_ED_AES_128_CMAC, 1, 0, start, 0, key, 0, 4);
    r[1] = halSetPerStaKey(pMac, 1, 1, eSIR_ED_AES_128_CMAC, 1, 0, start, 0, key, 0, 5);
    r[2] = halSetPerStaKey(pMac, 2, 1, eSIR_ED_CCMP, 1, 0, start, 0, k1, 0, 0);
  });
  for (uint32_t v : r) ASSERT_EQ(v, 0u);
  const tHalDpuDescRecord* recs = pMac->hal.dpu.descriptors;
  const auto d4 = dpu.descriptor(0), d5 = dpu.descriptor(1);
  EXPECT_EQ(d4.key_slot, 4);
  EXPECT_EQ(d4.key_index[4], recs[0].keyId);
  EXPECT_EQ(d4.key_index_second[0], recs[0].keyId2);
  EXPECT_EQ(d4.key_index_second[1], 0);
  EXPECT_EQ(d5.key_slot, 5);
  EXPECT_EQ(d5.key_index[5], recs[1].keyId);
  EXPECT_EQ(d5.key_index_second[1], recs[1].keyId2);
  EXPECT_EQ(d5.key_index_second[0], 0);
  EXPECT_EQ(dpu.key(recs[0].keyId2), dpu.key(recs[2].keyId));
  EXPECT_EQ(dpu.key(recs[1].keyId2), dpu.key(recs[2].keyId));
  // The replay-check bit (bit 0 of byte 13) of one TID's entry, set and cleared;
  // refused for TID 16 and for a descriptor without replay counters.
  uint32_t rc[4] = {9, 9, 9, 9}, attr[3] = {9, 9, 9};
  sim::DpuModel::Descriptor wep_desc{};
  std::vector<uint8_t> set, cleared;
  const auto d2 = dpu.descriptor(2);
  rig.host.component([&] {
    uint8_t bare = 0;
    halDpu_AllocId(pMac, &bare);
    rc[0] = halDpu_SetRcCheckBit(pMac, 2, 3);
    set = dpu.replay_entry(d2.replay_set, d2.replay_slot[3]);
    rc[1] = halDpu_ClearRcCheckBit(pMac, 2, 3);
    cleared = dpu.replay_entry(d2.replay_set, d2.replay_slot[3]);
    rc[2] = halDpu_SetRcCheckBit(pMac, 2, 16);
    rc[3] = halDpu_SetRcCheckBit(pMac, bare, 0);
    // Attributes need a descriptor in use; WEP keys give each TID its own entry.
    uint8_t freed = 0;
    halDpu_AllocId(pMac, &freed);
    halDpu_ReleaseDescriptor(pMac, freed);
    attr[0] = halDpu_SetDescriptorAttributes(pMac, freed, eSIR_ED_CCMP, 1, 255, 255, 255, 0, 0, 0, 0);
    attr[1] = halDpu_SetDescriptorAttributes(pMac, static_cast<uint8_t>(pMac->hal.dpu.count), eSIR_ED_CCMP, 1, 255,
                                             255, 255, 0, 0, 0, 0);
    uint8_t wep = 255;
    halDpu_AllocKeyId(pMac, &wep);
    const uint8_t ids[4] = {wep, 255, 255, 255};
    attr[2] = halDpu_SetWepKeys(pMac, bare, eSIR_ED_WEP40, 0, ids);
    wep_desc = dpu.descriptor(bare);
  });
  EXPECT_EQ(attr[0], 19u);
  EXPECT_EQ(attr[1], 6u);
  EXPECT_EQ(attr[2], 0u);
  for (uint32_t t = 1; t < 16; ++t) EXPECT_EQ(wep_desc.replay_slot[t], wep_desc.replay_slot[0] + t) << t;
  EXPECT_EQ(rc[0], 0u);
  EXPECT_EQ(rc[1], 0u);
  EXPECT_EQ(rc[2], 6u);
  EXPECT_EQ(rc[3], 5u);
  ASSERT_EQ(set.size(), 16u);
  ASSERT_EQ(cleared.size(), 16u);
  EXPECT_EQ(set[13] & 1, 1);
  EXPECT_EQ(cleared[13] & 1, 0);
}

// A stop with the tables in place clears every record of the four tables, those in
// use included.
FW_TEST(HalDpu, StopClearsEveryRecordTable) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  uint32_t stopped = 9;
  rig.host.component([&] {
    uint8_t id = 255, key = 255, mic = 255, rc = 255;
    ASSERT_EQ(halDpu_AllocId(pMac, &id), 0u);
    ASSERT_EQ(halDpu_AllocKeyId(pMac, &key), 0u);
    ASSERT_EQ(halDpu_AllocMicKeyId(pMac, &mic, key), 0u);
    ASSERT_EQ(halDpu_AllocRCId(pMac, eSIR_ED_CCMP, &rc), 0u);
    stopped = halDpu_Stop(pMac, nullptr);
  });
  EXPECT_EQ(stopped, 0u);
  const tHalDpuState& d = pMac->hal.dpu;
  const struct {
    const char* what;
    const void* table;
    size_t bytes;
  } tables[] = {
      {"descriptors", d.descriptors, HAL_DPU_MAX * sizeof(tHalDpuDescRecord)},
      {"keys", d.keys, HAL_DPU_MAX * sizeof(tHalDpuKeyRecord)},
      {"MIC keys", d.micKeys, HAL_DPU_MAX * sizeof(tHalDpuKeyRecord)},
      {"replay counters", d.replayCounters, HAL_DPU_MAX * sizeof(tHalDpuRcRecord)},
  };
  for (const auto& t : tables) {
    ASSERT_NE(t.table, nullptr) << t.what;
    const auto* b = static_cast<const uint8_t*>(t.table);
    size_t nonzero = 0;
    for (size_t i = 0; i < t.bytes; ++i) nonzero += b[i] != 0;
    EXPECT_EQ(nonzero, 0u) << t.what;
  }
}

// A stop before the tables exist has nothing to do; an allocated descriptor starts
// without an encryption mode (byte 12 bits 0-2); the attributes set the mode and the
// key slot (bits 5-7) and leave bits 3-4 of byte 12 as they were.
FW_TEST(HalDpu, StopWithoutTablesAllocationAndByte12OfTheAttributes) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  uint32_t stopped = 9, attrs = 9, counters_ok = 9, counters_bad = 9;
  uint8_t first = 255, again = 255, mode_after_alloc = 0xff, byte12 = 0;
  rig.host.component([&] {
    tHalDpuDescRecord* tables = pMac->hal.dpu.descriptors;
    pMac->hal.dpu.descriptors = nullptr;
    stopped = halDpu_Stop(pMac, nullptr);
    pMac->hal.dpu.descriptors = tables;
    ASSERT_EQ(halDpu_AllocId(pMac, &first), 0u);
    halDpu_ReleaseDescriptor(pMac, first);
    tables[first].desc[12] = 0xff;
    ASSERT_EQ(halDpu_AllocId(pMac, &again), 0u);
    mode_after_alloc = tables[again].desc[12] & 7;
    tables[again].desc[12] = 0xff;
    attrs = halDpu_SetDescriptorAttributes(pMac, again, 2, 255, 255, 255, 255, 0, 1, 0, 0);
    byte12 = tables[again].desc[12];
    uint8_t counters[36];
    counters_ok = halDpu_GetDescriptorCounters(pMac, again, counters);
    counters_bad = halDpu_GetDescriptorCounters(pMac, static_cast<uint8_t>(pMac->hal.dpu.count), counters);
  });
  EXPECT_EQ(counters_ok, 0u);
  EXPECT_EQ(counters_bad, 6u);
  // Control bit 15 of 0xfb081878: the value written last, and kept as the shadow, is
  // the register ANDed with 0xfff80001. The WEP keys refuse a bad index and key id 4.
  uint32_t shadow = 0, reg = 0, wep_bad_index = 9, wep_bad_key = 9;
  rig.host.component([&] {
    WLAN_Util_RegWrite(HAL_DPU_CFG_1878, 0xffffffffu);
    halDpu_SetControlBit15(pMac, 1);
    shadow = pMac->hal.dpu.shadow1878;
    reg = WLAN_Util_RegRead(HAL_DPU_CFG_1878);
    const uint8_t ids[4] = {1, 2, 3, 4};
    wep_bad_index = halDpu_SetWepKeys(pMac, static_cast<uint8_t>(pMac->hal.dpu.count), 1, 0, ids);
    wep_bad_key = halDpu_SetWepKeys(pMac, again, 1, 4, ids);
  });
  EXPECT_EQ(shadow, 0xfff80001u);
  EXPECT_EQ(reg, 0xfff80001u);
  EXPECT_EQ(wep_bad_index, 6u);
  EXPECT_EQ(wep_bad_key, 19u);
  EXPECT_EQ(stopped, 0u);
  EXPECT_EQ(again, first);
  EXPECT_EQ(mode_after_alloc, 0);
  EXPECT_EQ(attrs, 0u);
  EXPECT_EQ(byte12, 2u | 0x18 | 1u << 5);
}
// How many key descriptors, MIC key descriptors and replay-counter records are in use.
std::vector<uint32_t> records_in_use(tHalMacContext* pMac) {
  std::vector<uint32_t> n(3, 0);
  for (uint32_t i = 0; i < pMac->hal.dpu.count; ++i) {
    n[0] += pMac->hal.dpu.keys[i].inUse;
    n[1] += pMac->hal.dpu.micKeys[i].inUse;
    n[2] += pMac->hal.dpu.replayCounters[i].inUse;
  }
  return n;
}

// A key descriptor the device refuses to take: a BSS WEP key fails with 5, leaves its
// slot empty and gives its key descriptor back; a station key fails with 5 and gives
// back every record it took. Invalidating a key of a BSS that is not in use names no
// key descriptor and fails with 6, setting one fails with 7; default key 4 is refused
// with 19.
FW_TEST(HalDpu, RefusedKeyWritesGiveTheirRecordsBack) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  const uint8_t key[32] = {0x10, 0x20, 0x30, 0x40, 0x50};
  const uint8_t start[16] = {};
  uint8_t bss = 9, d = 0;
  std::vector<uint32_t> before;
  rig.host.component([&] {
    const uint8_t bssid[6] = {0x02, 0xaa, 0, 0, 0, 1};
    halTable_GetBssIndex(pMac, bssid, &bss);
    ASSERT_EQ(units_test::add_peer(pMac, 3, bss, 255, 255), 0u);
    halDpu_AllocId(pMac, &d);
    before = records_in_use(pMac);
  });
  const uint32_t keys_at = halMemMap_Get(pMac, MEMMAP_KEY_DESC);
  uint32_t r[6] = {9, 9, 9, 9, 9, 9};
  std::vector<uint32_t> after_bss, after_sta;
  units_test::with_failing(rig, pMac, false, keys_at, keys_at + HAL_DPU_KEY_DESC * pMac->hal.dpu.count, [&] {
    r[0] = halKey_SetBssKeyDesc(pMac, bss, eSIR_ED_WEP40, 0, key);
    after_bss = records_in_use(pMac);
    r[1] = halSetPerStaKey(pMac, d, 3, eSIR_ED_TKIP, 1, 0, start, 0, key, 0, 0);
    after_sta = records_in_use(pMac);
    r[2] = halInvalidateStaKey(pMac, 0, eSIR_ED_CCMP);
  });
  EXPECT_EQ(r[0], 5u);
  EXPECT_EQ(halBssTableGetBssInfo(bss)->keyIds[0], 255);
  EXPECT_EQ(after_bss, before);
  EXPECT_EQ(r[1], 5u);
  EXPECT_EQ(after_sta, before);
  EXPECT_EQ(pMac->hal.dpu.descriptors[d].keyId, 255);
  EXPECT_EQ(r[2], 5u);
  EXPECT_TRUE(wlan_test::logged("Unable to invalidate buffer"));
  // Key descriptor 0 in use and filled: invalidating through a BSS not in use leaves it.
  std::vector<uint8_t> key0_before, key0_after;
  rig.host.component([&] {
    ASSERT_EQ(halKey_SetBssKeyDesc(pMac, bss, eSIR_ED_WEP40, 0, key), 0u);
    key0_before = chip.wlan().dpu().key(0);
    r[3] = halInvalidateBssWepKey(pMac, static_cast<uint8_t>(bss + 1), eSIR_ED_WEP40, 0);
    r[2] = halKey_SetBssKeyDesc(pMac, static_cast<uint8_t>(bss + 1), eSIR_ED_WEP40, 0, key);
    key0_after = chip.wlan().dpu().key(0);
    r[4] = halKey_SetStaWepKeys(pMac, 3, eSIR_ED_WEP40, 4);
    halTable_SetStaDpuIdx(pMac, 3, d);
    r[5] = halKey_SetStaWepKeys(pMac, 3, eSIR_ED_WEP40, 0);
  });
  EXPECT_EQ(halBssTableGetBssInfo(bss)->keyIds[0], 0);
  EXPECT_EQ(r[3], 6u);
  EXPECT_EQ(r[2], 7u);
  EXPECT_NE(key0_before, std::vector<uint8_t>(key0_before.size(), 0));
  EXPECT_EQ(key0_after, key0_before);
  EXPECT_EQ(r[4], 19u);
  EXPECT_EQ(r[5], 0u);
  // The station's descriptor names key 0 in slot 0 and no key in the empty slots.
  const auto wd = chip.wlan().dpu().descriptor(d);
  EXPECT_EQ(wd.key_index[0], 0);
  for (int k = 1; k < 4; ++k) EXPECT_EQ(wd.key_index[k], 255) << k;
  EXPECT_EQ(wd.encrypt_mode, 1);
}

// The unprotected-frame header copy: the first 76 BD bytes and the 32 header bytes at
// the offset of word 3 bits 16-23, refused when those 32 bytes pass the 128-byte BD.
TEST(HalDpuHeader, UnprotectedHeaderCopyStaysInsideTheBd) {
  for (uint32_t offset : {76u, 96u, 97u, 120u}) {
    uint8_t bd[128];
    for (uint32_t i = 0; i < 128; ++i) bd[i] = static_cast<uint8_t>(i ^ 0x5a);
    hal_bytes::st32(bd + 12, offset << 16);
    uint8_t copy[108];
    std::memset(copy, 0xee, sizeof copy);
    const uint32_t r = halDpu_GetUnprotHeader(bd, copy);
    SCOPED_TRACE(offset);
    if (offset + 32 > 128) {
      EXPECT_EQ(r, 5u);
      continue;
    }
    EXPECT_EQ(r, 0u);
    EXPECT_EQ(std::memcmp(copy, bd, 76), 0);
    EXPECT_EQ(std::memcmp(copy + 76, bd + offset, 32), 0);
  }
}

}  // namespace
