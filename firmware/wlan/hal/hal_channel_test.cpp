// Channel change with its completion, and the join and link-state requests
// through "WLAN_CTRL", with the link manager's scripted set-channel answers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hal_ps_offload.h"
#include "firmware_test.h"
#include "chip_wlan.h"
#include "hal_channel.h"
#include "hal_link_msgs.h"
#include "hal_context.h"
#include "hal_internal.h"
#include "hal_slm_if.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "wlan_test_support.h"

namespace {

using wlan_test::hal_msg;
using wlan_test::Rig;

struct Completion {
  uint32_t count, status, context;
} g_done;

void on_done(tHalMacContext*, uint32_t context, uint32_t status, uint16_t) {
  ++g_done.count;
  g_done.status = status;
  g_done.context = context;
}

uint32_t sent_since(uint32_t from, uint16_t id) {
  uint32_t n = 0;
  for (uint32_t i = from; i < pending_hal_calls.slm_kept && i < PENDING_SLM_KEPT; ++i) n += pending_hal_calls.slm[i].id == id;
  return n;
}

// The MTU's backoff hold (bits 15..8) and its eight 3-bit backoff fields (1 in each
// field is the word 0x249249); the receive processor's channel control.
constexpr uint32_t kBkoffCtrl = 0xfb081464, kBkoffField = 0xfb081574, kRxpChannel = 0xfb08080c;
constexpr int64_t kAllOnes = 0x249249;

FW_TEST(HalChannel, ChangesCompleteOnceWithTheirStatus) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  struct Case {
    const char* what;
    uint8_t channel;
    uint32_t cb, force;
    bool self_on_iface1;
    uint32_t phy_status, slm_result;
    uint32_t result, completions, status, flushes, set_channel_msgs;
    int64_t backoff_fields;  // the word written to the eight backoff fields, -1: none written
  } cases[] = {
      {"first change", 6, 0, 0, false, 0, 0, 0, 1, 0, 0, 1, 0},
      {"same channel completes after the answer", 6, 0, 0, false, 0, 0, 0, 1, 0, 0, 1, -1},
      {"invalid pair", 36, 3, 0, false, 0, 0, 6, 0, 0, 0, 0, -1},
      {"2.4 to 5 GHz with a self station flushes queue 10", 36, 0, 0, true, 0, 0, 0, 1, 0, 1, 1, kAllOnes},
      {"1 to 11 stays in the band", 1, 0, 0, true, 0, 0, 0, 1, 0, 1, 1, 0},
      {"", 11, 0, 0, true, 0, 0, 0, 1, 0, 0, 1, 0},
      {"11 to 44 changes band", 44, 0, 0, false, 0, 0, 0, 1, 0, 1, 1, kAllOnes},
  };
  // What a change writes to the MTU: the backoff-field word, and whether all eight
  // backoffs were held at some point.
  std::vector<uint32_t> field_writes;
  bool all_held = false;
  auto& field = chip.memory().reg(kBkoffField);
  field.on_write = [&, old = field.on_write](uint32_t o, uint32_t w) {
    if (old) old(o, w);
    field_writes.push_back(w);
  };
  auto& hold = chip.memory().reg(kBkoffCtrl);
  hold.on_write = [&, old = hold.on_write](uint32_t o, uint32_t w) {
    if (old) old(o, w);
    all_held = all_held || (chip.memory().hw_value(kBkoffCtrl) >> 8 & 0xff) == 0xff;
  };
  for (const Case& c : cases) {
    field_writes.clear();
    all_held = false;
    // A flush of queue 10 reads that queue of the self station (index 1).
    auto flushes_of_q10 = [&] { return chip.wlan().bmu().station(1).reads[10]; };
    const uint32_t from = pending_hal_calls.slm_kept, flushes = flushes_of_q10();
    g_done = {};
    uint32_t r = 99;
    rig.host.component([&] {
      tHalMacContext* pMac = halGetMacContext();
      if (c.self_on_iface1) {
        const uint8_t mac[6] = {2, 0, 0, 0, 0, 9};
        halTable_AddSelfSta(pMac, 1, mac, 1);
      }
      r = halPhy_ChangeChannel(pMac, c.channel, c.force, c.cb, 1, on_done, 77, 0, 3, 4);
    });
    EXPECT_EQ(r, c.result) << c.what;
    EXPECT_EQ(g_done.count, c.completions) << c.what;
    EXPECT_EQ(g_done.status, c.status) << c.what;
    if (c.completions) {
      EXPECT_EQ(g_done.context, 77u) << c.what;
    }
    EXPECT_EQ(flushes_of_q10() - flushes, c.flushes) << c.what;
    EXPECT_EQ(sent_since(from, RWLANFW_HOST2FW_SET_CHANNEL_REQ), c.set_channel_msgs) << c.what;
    EXPECT_EQ(all_held, c.backoff_fields >= 0) << c.what;
    // The receive processor's channel field (bits 16..13) holds a 2.4 GHz channel's number.
    if (c.backoff_fields >= 0 && c.channel <= 14) {
      EXPECT_EQ(chip.memory().hw_value(kRxpChannel) >> 13 & 15, c.channel) << c.what;
    }
    if (c.backoff_fields >= 0) {
      ASSERT_FALSE(field_writes.empty()) << c.what;
      EXPECT_EQ(field_writes.size(), 8u) << c.what;  // one per backoff field
      EXPECT_EQ(field_writes.back(), static_cast<uint32_t>(c.backoff_fields)) << c.what;
    } else {
      EXPECT_TRUE(field_writes.empty()) << c.what;
    }
  }
  // The unchanged path's record carries requester code and word 0.
  const uint32_t from = pending_hal_calls.slm_kept;
  rig.host.component([] { halPhy_ChangeChannel(halGetMacContext(), 44, 0, 0, 1, on_done, 0, 0, 3, 4); });
  ASSERT_EQ(sent_since(from, RWLANFW_HOST2FW_SET_CHANNEL_REQ), 1u);
  const pending_slm_msg& m = pending_hal_calls.slm[from];
  EXPECT_EQ(m.length, SLM_SET_CHANNEL_LEN);
  // A zeroed record but for the channel and the 255 at 28.
  std::vector<uint8_t> expect(SLM_SET_CHANNEL_LEN - 8, 0);
  expect[0] = 44;
  expect[20] = 255;
  EXPECT_EQ(std::vector<uint8_t>(m.body + 8, m.body + SLM_SET_CHANNEL_LEN), expect);
  EXPECT_EQ(halGetMacContext()->hal.homeChannel, 44);
  // A real change's record: channel at 8, bonding state at 12, requester code at 16 and
  // word at 20, 0 at 24, 255 at 28; the home block takes channel, band and bonding.
  const uint32_t at = pending_hal_calls.slm_kept;
  rig.host.component([] { halPhy_ChangeChannel(halGetMacContext(), 36, 0, 1, 1, on_done, 0, 0, 0x5c, 0x01020304); });
  ASSERT_EQ(sent_since(at, RWLANFW_HOST2FW_SET_CHANNEL_REQ), 1u);
  const pending_slm_msg& b = pending_hal_calls.slm[at];
  std::vector<uint8_t> bonded(SLM_SET_CHANNEL_LEN - 8, 0);
  bonded[0] = 36;
  bonded[4] = 1;
  bonded[8] = 0x5c;
  bonded[12] = 4, bonded[13] = 3, bonded[14] = 2, bonded[15] = 1;
  bonded[20] = 255;
  EXPECT_EQ(std::vector<uint8_t>(b.body + 8, b.body + SLM_SET_CHANNEL_LEN), bonded);
  EXPECT_EQ(halGetMacContext()->hal.homeChannel, 36);
  EXPECT_EQ(halGetMacContext()->hal.band, 2);
  EXPECT_EQ(halGetMacContext()->hal.cbState, 1u);
  // The same channel again with no home channel recorded: the unchanged path records it.
  rig.host.component([] {
    tHalMacContext* pMac = halGetMacContext();
    pMac->hal.homeChannel = 0;
    pMac->hal.band = 0;
    pMac->hal.cbState = 0;
    halPhy_ChangeChannel(pMac, 36, 0, 1, 1, on_done, 0, 0, 0, 0);
  });
  EXPECT_EQ(halGetMacContext()->hal.homeChannel, 36);
  EXPECT_EQ(halGetMacContext()->hal.band, 2);
  EXPECT_EQ(halGetMacContext()->hal.cbState, 1u);
}

std::vector<uint8_t> link_req(uint32_t len, uint32_t state, uint8_t bssid_last) {
  std::vector<uint8_t> m = hal_msg(44, len);
  if (len >= 24) {
    const uint8_t bssid[6] = {0x02, 0xaa, 0, 0, 0, bssid_last};
    std::memcpy(m.data() + 8, bssid, 6);
    for (int i = 0; i < 4; ++i) m[14 + i] = static_cast<uint8_t>(state >> (8 * i));
  }
  return m;
}

std::vector<uint8_t> join_req(uint32_t len, uint32_t state, uint8_t channel) {
  std::vector<uint8_t> m = hal_msg(20, len);
  const uint8_t bssid[6] = {0x02, 0xbb, 0, 0, 0, 1};
  std::memcpy(m.data() + 8, bssid, 6);
  m[14] = channel;
  if (len >= 31)
    for (int i = 0; i < 4; ++i) m[26 + i] = static_cast<uint8_t>(state >> (8 * i));
  return m;
}

FW_TEST(HalLinkState, JoinAndLinkStatesAnswerAndNotifyTheLinkManager) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  const uint32_t p2p_before = pending_stats_calls.p2p_msgs;
  struct Case {
    const char* what;
    std::vector<uint8_t> msg;
    uint8_t rsp_type;
    uint32_t rsp_len, status;
    std::vector<uint16_t> slm;  // link-manager messages, in order
    uint8_t bss;                // the BSS index of the last one
  } cases[] = {
      {"join with state 2", join_req(31, 2, 6), 21, 13, 5, {}, 0},
      {"old join, state 1", join_req(30, 0, 6), 21, 13, 0, {RWLANFW_HOST2FW_SET_CHANNEL_REQ, RWLANFW_CONN_STATUS_1}, 0},
      {"23 bytes", link_req(23, 2, 1), 45, 12, 5, {}, 0},
      {"25 bytes", link_req(25, 2, 1), 45, 12, 5, {}, 0},
      {"pre-assoc takes a BSS", link_req(24, 1, 1), 45, 12, 0, {}, 0},
      // The join took BSS 0, so this BSSID has BSS 1.
      {"post-assoc", link_req(24, 2, 1), 45, 12, 0, {RWLANFW_CONN_STATUS_2}, 1},
      {"first P2P state", link_req(24, 14, 1), 45, 12, 0, {RWLANFW_CONN_STATUS_14}, 1},
      {"second P2P state", link_req(24, 15, 1), 45, 12, 0, {RWLANFW_CONN_STATUS_15}, 1},
      {"P2P state, unknown BSSID", link_req(24, 14, 9), 45, 12, 0, {RWLANFW_CONN_STATUS_14}, 0},
      {"idle, unknown BSSID", link_req(24, 0, 9), 45, 12, 0, {RWLANFW_CONN_STATUS_0}, 0xff},
      {"idle", link_req(24, 0, 1), 45, 12, 0, {RWLANFW_CONN_STATUS_0}, 1},
  };
  for (const Case& c : cases) {
    const uint32_t from = pending_hal_calls.slm_kept;
    rig.send(c.msg);
    auto rsp = rig.apps.read_packets(rig.wlan);
    chip.run_until_idle();
    ASSERT_EQ(rsp.size(), 1u) << c.what;
    EXPECT_EQ(rsp[0][0], c.rsp_type) << c.what;
    EXPECT_EQ(rsp[0].size(), c.rsp_len) << c.what;
    EXPECT_EQ(rsp[0][8], c.status) << c.what;
    if (c.rsp_type == 21 && c.status != 0) {
      EXPECT_EQ(rsp[0][12], 0) << c.what;  // a refusal carries no power
    }
    std::vector<uint16_t> ids;
    for (uint32_t i = from; i < pending_hal_calls.slm_kept; ++i)
      if (pending_hal_calls.slm[i].id != RWLANFW_HAL_REQ) ids.push_back(pending_hal_calls.slm[i].id);
    EXPECT_EQ(ids, c.slm) << c.what;
    if (!ids.empty() && ids.back() != RWLANFW_CONN_STATUS_1) {
      EXPECT_EQ(pending_hal_calls.slm[pending_hal_calls.slm_kept - 1].body[8], c.bss) << c.what;
    }
  }
  EXPECT_TRUE(wlan_test::logged("Invalid BSSID"));
  EXPECT_TRUE(wlan_test::logged("Old Message used by Host."));  // the 30-byte join
  EXPECT_EQ(pending_stats_calls.p2p_msgs - p2p_before, 3u);
  // The P2P states' message to the link manager: kind 1 and no data.
  EXPECT_EQ(pending_stats_calls.p2p_msg[0] | pending_stats_calls.p2p_msg[1] << 8, 1);
  EXPECT_EQ(pending_stats_calls.p2p_msg[2] | pending_stats_calls.p2p_msg[3] << 8, 0);
  // States outside the table change nothing and tell nobody.
  for (uint32_t state : {8u, 9u, 11u, 12u, 13u, 16u}) {
    const uint32_t from = pending_hal_calls.slm_kept;
    rig.send(link_req(24, state, 1));
    EXPECT_EQ(rig.apps.read_packets(rig.wlan).size(), 1u);
    EXPECT_EQ(pending_hal_calls.slm_kept, from) << state;
  }
  // The scan and WMI layers hand the BSS index themselves: for the P2P states an index
  // of 2 or more is sent as BSS 0.
  for (uint8_t idx : {uint8_t{2}, uint8_t{7}}) {
    const uint8_t bssid[6] = {0x02, 0xaa, 0, 0, 0, 1};
    uint32_t r = 9;
    pending_hal_calls.slm_kept = 0;
    rig.host.component([&] { r = halMsg_handleBssLinkState(halGetMacContext(), 15, bssid, idx, 255); });
    chip.run_until_idle();
    EXPECT_EQ(r, 0u);
    ASSERT_EQ(pending_hal_calls.slm_kept, 1u) << int{idx};
    EXPECT_EQ(pending_hal_calls.slm[0].id, RWLANFW_CONN_STATUS_15);
    EXPECT_EQ(pending_hal_calls.slm[0].body[8], 0) << int{idx};
  }
  EXPECT_TRUE(wlan_test::logged("Invalid state 16"));
  EXPECT_TRUE(wlan_test::pools_full());
}

// Each link state programs its receive filter mode for the BSS and is stored in the
// BSS entry; idle (last) clears the entry.
FW_TEST(HalLinkState, EachStateProgramsItsReceiveMode) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  // The first pre-assoc takes the BSS after its mode is programmed.
  rig.send(link_req(24, 1, 1));
  ASSERT_EQ(rig.apps.read_packets(rig.wlan).size(), 1u);
  chip.run_until_idle();
  const struct {
    uint32_t state, mode;
  } cases[] = {{2, 0x4},     {3, 0x8},  {4, 0x80},     {5, 0x100}, {6, 0x200},
               {7, 0x400},   {10, 0x1},    {14, 0x8000}, {15, 0x10000}, {1, 0x2}};
  for (const auto& c : cases) {
    rig.send(link_req(24, c.state, 1));
    auto rsp = rig.apps.read_packets(rig.wlan);
    chip.run_until_idle();
    ASSERT_EQ(rsp.size(), 1u) << c.state;
    EXPECT_EQ(rsp[0][8], 0) << c.state;
    uint32_t mode = 0, stored = 0;
    rig.host.component([&] {
      mode = hal_table::g_bss[0].rxpModeWord;
      stored = hal_table::g_bss[0].linkState;
    });
    EXPECT_EQ(mode, c.mode) << c.state;
    EXPECT_EQ(stored, c.state) << c.state;
  }
  rig.send(link_req(24, 0, 1));
  EXPECT_EQ(rig.apps.read_packets(rig.wlan).size(), 1u);
  chip.run_until_idle();
  bool valid = true;
  rig.host.component([&] { valid = hal_table::bss_valid(halGetMacContext(), 0); });
  EXPECT_FALSE(valid);
}

// The band of a channel number: 0 for channel 0, 1 for channels 1 to 14, 2 for the rest.
// The set-channel record a change sends: channel +8, bonding +12, requester code +16
// and word +20, then 0 and 255. The coexistence query reads the channels of BSS
// entries 0 and 1 when they are valid.
FW_TEST(HalChannel, SetChannelRecordAndTheCoexistenceChannels) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  const uint32_t from = pending_hal_calls.slm_kept;
  rig.host.component([&] { halPhy_ChangeChannel(halGetMacContext(), 11, 1, 0, 1, on_done, 0, 0, 3, 0x01020304); });
  const pending_slm_msg* sent = nullptr;
  for (uint32_t i = from; i < pending_hal_calls.slm_kept && i < PENDING_SLM_KEPT; ++i)
    if (pending_hal_calls.slm[i].id == RWLANFW_HOST2FW_SET_CHANNEL_REQ) sent = &pending_hal_calls.slm[i];
  ASSERT_NE(sent, nullptr);
  auto word = [&](uint32_t at) { return hal_bytes::ld32(sent->body + at); };
  EXPECT_EQ(word(8), 11u);
  EXPECT_EQ(word(12), 0u);
  EXPECT_EQ(sent->body[16], 3);
  EXPECT_EQ(word(20), 0x01020304u);
  EXPECT_EQ(word(24), 0u);
  EXPECT_EQ(word(28), 255u);

  tHalMacContext* pMac = halGetMacContext();
  const tHalBssEntry kept[2] = {hal_table::g_bss[0], hal_table::g_bss[1]};
  hal_table::g_bss[0].channel = 6;
  hal_table::g_bss[1].channel = 44;
  struct Row {
    uint8_t valid0, valid1;
    uint32_t first, second;
  } rows[] = {{1, 1, 6, 44}, {1, 0, 6, 0}, {0, 1, 0, 44}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << int{r.valid0} << int{r.valid1});
    hal_table::g_bss[0].flags = static_cast<uint8_t>((kept[0].flags & ~1u) | r.valid0);
    hal_table::g_bss[1].flags = static_cast<uint8_t>((kept[1].flags & ~1u) | r.valid1);
    ASSERT_EQ(hal_table::bss_valid(pMac, 0), r.valid0 != 0);
    uint32_t first = 99, second = 99;
    EXPECT_EQ(halGetCoexChannelInfo(&first, &second), 0);
    EXPECT_EQ(first, r.first);
    EXPECT_EQ(second, r.second);
  }
  EXPECT_EQ(halGetCoexChannelInfo(nullptr, nullptr), 0);
  hal_table::g_bss[0] = kept[0];
  hal_table::g_bss[1] = kept[1];
}

TEST(HalChannelBand, ZeroTheTwoFourGigahertzChannelsAndTheRest) {
  const struct {
    uint32_t channel;
    uint8_t band;
  } cases[] = {{0, 0}, {1, 1}, {14, 1}, {15, 2}, {36, 2}, {165, 2}, {255, 2}};
  for (const auto& c : cases) EXPECT_EQ(halUtil_ClassifyChannel(c.channel), c.band) << c.channel;
}

}  // namespace
