// Synchronous links: the code maps, slot patterns, eSCO table and latency rule;
// the host's eSCO set-up over the scripted remote to Synchronous Connection
// Complete, coexistence and the removal; the peer's SCO request accepted,
// rejected and timed out; and the negotiation's rules (counter-proposals, the
// exchange limit, the deferred queue, the one-slot fallback, the security refusal).
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "bt_config.h"
#include "bt_hci_fixture.h"
#include "cxm.h"
#include "cxm_state.h"
#include "firmware_test.h"
#include "hif_server.h"
#include "llm_data.h"
#include "llm_hci_cmd.h"
#include "llm_jobs.h"
#include "llm_lmp_peer.h"
#include "llm_lmp_test_support.h"
#include "llm_lmp_tshark.h"
#include "llm_pending.h"
#include "llm_sec_proc.h"
#include "llm_sniff.h"
#include "llm_sync.h"
#include "llm_sync_test_support.h"
#include "llm_test_task.h"
#include "llm_windows.h"
#include "slc_dispatcher.h"
#include "slc_voice_jobs.h"
#include "sys_db.h"

using namespace lmp_test;
using bt_test::Bytes;
using sync_test::enhanced_setup_cmd;
using sync_test::setup_cmd;
using sync_test::sync_features;
using llm_test::of_code;
using llm_test::on_task;

namespace {
constexpr uint64_t kMs = bt_test::kMs;
LLM_LmRecord* g_conn;

void sync_link(sim::Chip& chip, bool master) {
  static bool m;
  m = master;
  on_task(chip, [] {
    g_conn = make_link(m, 1);
    if (!g_conn) return;
    g_conn->proc.poll_interval = 40;
    sync_features(g_conn->proc.remote_features);
    sync_features(LLM_localDevice.features);
    for (int i = 0; i < 6; ++i) g_conn->link->peer_addr[i] = static_cast<uint8_t>(0x10 + i);
  });
  ASSERT_NE(g_conn, nullptr);
}
std::vector<Bytes> events_of(sim::Chip& chip, bt_test::Bt& bt, uint8_t code, uint64_t ms = 10) {
  chip.run_for(ms * kMs);
  bt.host.collect();
  return of_code(bt.host.events, code);
}
// The Command Status events for an opcode.
std::vector<Bytes> statuses(bt_test::Bt& bt, uint16_t opcode) {
  bt.host.collect();
  std::vector<Bytes> out;
  for (const Bytes& e : of_code(bt.host.events, 0x0F))
    if (e.size() >= 6 && (e[4] | e[5] << 8) == opcode) out.push_back(e);
  return out;
}
Bytes addr_bytes() { return Bytes(g_conn->link->peer_addr, g_conn->link->peer_addr + 6); }
Bytes accept_cmd(uint32_t bandwidth) {
  Bytes b = {0x29, 0x04, 21};
  const Bytes a = addr_bytes();
  b.insert(b.end(), a.begin(), a.end());
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(bandwidth >> (8 * i)));
  b.insert(b.end(), {0xFF, 0xFF, 0x60, 0x00, 0xFF, 0x3F, 0x00});
  return b;
}
Bytes sync_complete(uint8_t status, uint8_t handle, uint8_t type, uint8_t t, uint8_t w, uint8_t len) {
  Bytes b = {0x2C, 17, status, handle, 0};
  const Bytes a = addr_bytes();
  b.insert(b.end(), a.begin(), a.end());
  if (status) b.insert(b.end(), {type, 0, 0, 0, 0, 0, 0, 0});
  else b.insert(b.end(), {type, t, w, len, 0, len, 0, 2});
  return b;
}
// Received PDUs delivered through the dispatcher, then the deferred work run.
std::vector<Pdu> deliver(sim::Chip& chip, const Pdu& p, bool notify = false) {
  static Pdu pdu;
  static bool note;
  static std::vector<Pdu> out;
  pdu = p;
  note = notify;
  on_task(chip, [] {
    rx(g_conn, pdu);
    LLM_syncRunDeferred();
    out = sent(g_conn, note);
  });
  return out;
}
std::vector<Pdu> drain(sim::Chip& chip, bool notify = false) {
  static std::vector<Pdu> out;
  static bool note;
  note = notify;
  chip.run_for(5 * kMs);
  on_task(chip, [] { out = sent(g_conn, note); });
  return out;
}
Pdu esco_req(uint8_t tid, uint8_t handle, uint8_t lt, uint8_t d, uint8_t t, uint8_t w, uint8_t ms, uint8_t sm,
             uint8_t len, uint8_t state) {
  return ext(12, tid, {handle, lt, 0, d, t, w, ms, sm, len, 0, len, 0, 2, state});
}
}  // namespace

FW_TEST(SyncTables, CodeMapsPatternsTableAndLatency) {
  // Air modes, HV codes and eSCO type codes both ways.
  EXPECT_EQ(LLM_scoAirModeToLmp(0), 2);
  EXPECT_EQ(LLM_scoAirModeToLmp(3), 3);
  EXPECT_EQ(LLM_scoAirModeFromLmp(1), 2);
  EXPECT_EQ(LLM_scoAirModeFromLmp(9), 0);
  EXPECT_EQ(LLM_scoHvMaskToLmp(6), 1);
  EXPECT_EQ(LLM_scoHvMaskToLmp(0), 1);
  EXPECT_EQ(LLM_scoLmpToHvMask(2), 4);
  EXPECT_EQ(LLM_scoInputFormat(3), 2);
  EXPECT_EQ(LLM_scoInputFormat(4), 1);
  EXPECT_EQ(LLM_escoTypeToLmp(0x3F8, LLM_SYNC_EV4 | LLM_SYNC_EV5), 0x0D);
  EXPECT_EQ(LLM_escoTypeToLmp(LLM_SYNC_EV4, LLM_SYNC_EV4 | LLM_SYNC_EV5), 0x0C);
  EXPECT_EQ(LLM_scoPacketTypeBit(0x3D), LLM_SYNC_3EV5);
  EXPECT_EQ(LLM_scoPacketTypeCode(3, 6), 0x26);
  EXPECT_EQ(LLM_scoPacketTypeCode(2, 6), 0);
  const uint8_t features[8] = {0, 0x38, 0x01, 0x80, 0x03, 0xE0, 0, 0};
  EXPECT_EQ(LLM_syncTypesFromFeatures(features), 0x3FF);
  EXPECT_TRUE(LLM_airModeSupported(2, features));
  EXPECT_FALSE(LLM_airModeSupported(0, features));

  // Two SCO links share Tsco: after (6, 0) only (6, 2) and (6, 4); both back: all free.
  uint32_t mask = 0x3F;
  ASSERT_TRUE(LLM_scoPatternReserve(&mask, 6, 0));
  EXPECT_EQ(mask, 0x06u);
  EXPECT_FALSE(LLM_scoPatternReserve(&mask, 4, 0));
  ASSERT_TRUE(LLM_scoPatternReserve(&mask, 6, 2));
  EXPECT_EQ(mask, 0x04u);
  LLM_scoPatternRelease(&mask, 6, 2);
  EXPECT_EQ(mask, 0x06u);
  LLM_scoPatternRelease(&mask, 6, 0);
  EXPECT_EQ(mask, 0x3Fu) << "the whole Tsco-6 set back";
  // HV1 (Tsco 2) leaves nothing.
  ASSERT_TRUE(LLM_scoPatternReserve(&mask, 2, 0));
  EXPECT_EQ(mask, 0u);
  EXPECT_FALSE(LLM_scoPatternReserve(&mask, 6, 2));
  EXPECT_EQ(LLM_scoPatternOf(6, 3), 0u) << "no pattern";
  uint32_t candidates = 0x12;
  uint8_t hv = 0, t = 0, d = 0;
  ASSERT_TRUE(LLM_scoNextPattern(&candidates, &hv, &t, &d));
  EXPECT_EQ((std::vector<int>{hv, t, d}), (std::vector<int>{4, 6, 2}));
  EXPECT_EQ(candidates, 0x10u);

  // The eSCO table: 50 rows, spot rows, the preference rows' ends.
  const LLM_EscoEntry& e0 = LLM_escoTable[0];
  EXPECT_EQ((std::vector<int>{e0.tesco, e0.wesco, e0.types, e0.length, e0.latency}),
            (std::vector<int>{6, 0, LLM_SYNC_EV3, 30, 5}));
  const LLM_EscoEntry& e9 = LLM_escoTable[9];
  EXPECT_EQ((std::vector<int>{e9.tesco, e9.wesco, e9.types, e9.length, e9.latency}),
            (std::vector<int>{18, 6, LLM_SYNC_EV4, 90, 19}));
  const LLM_EscoEntry& e36 = LLM_escoTable[36];
  EXPECT_EQ((std::vector<int>{e36.tesco, e36.wesco, e36.types, e36.length, e36.latency}),
            (std::vector<int>{12, 4, LLM_SYNC_3EV3, 60, 12}));
  const LLM_EscoEntry& e49 = LLM_escoTable[49];
  EXPECT_EQ((std::vector<int>{e49.tesco, e49.wesco, e49.types, e49.length, e49.latency}),
            (std::vector<int>{18, 6, LLM_SYNC_3EV5, 90, 19}));
  EXPECT_EQ(LLM_escoPreferences[3][14], 0);
  EXPECT_EQ(LLM_escoPreferences[3][15], -1);
  EXPECT_EQ(LLM_escoDescriptor(8000, 0)->transparent, 0);
  EXPECT_EQ(LLM_escoDescriptor(8000, 3)->transparent, 1);
  EXPECT_EQ(LLM_escoDescriptor(16000, 0), nullptr);

  // Latency: Tesco 6, Wesco 0, EV3 both ways = 8 slots = 5 ms; EV5 both ways at 18/6: 30 slots.
  const uint8_t pdu[18] = {1, 16, 0xFE, 12, 1, 1, 0, 0, 6, 0, 0x07, 0x07, 30, 0, 30, 0, 2, 0};
  EXPECT_EQ(LLM_escoLatencyMs(pdu), 5);
  const uint8_t pdu5[18] = {1, 16, 0xFE, 12, 1, 1, 0, 0, 18, 6, 0x0D, 0x0D, 90, 0, 90, 0, 2, 0};
  EXPECT_EQ(LLM_escoLatencyMs(pdu5), 19);
  // The offset search: none when Tesco is not above the start.
  EXPECT_EQ(LLM_escoFirstDesco(LLM_escoTable[0], 6, nullptr), -1);
  EXPECT_EQ(LLM_escoFirstDesco(LLM_escoTable[0], 4, nullptr), 4);
}

// Every row of the code maps: packet-type codes by mode and nibble, HV masks and
// codes, air modes both ways, coding and PCM formats, and the air-mode features.
FW_TEST(SyncTables, EachCodeMapRowAndItsOthers) {
  const struct {
    uint8_t mode, nibble, code;
  } kTypeCodes[] = {{2, 7, 0x07}, {2, 12, 0x0C}, {2, 13, 0x0D}, {2, 8, 0},     {2, 14, 0},    {3, 6, 0x26},
                    {3, 7, 0x37}, {3, 12, 0x2C}, {3, 13, 0x3D}, {3, 8, 0},     {1, 7, 0},     {4, 12, 0}};
  for (const auto& c : kTypeCodes)
    EXPECT_EQ(LLM_scoPacketTypeCode(c.mode, c.nibble), c.code) << int{c.mode} << " " << int{c.nibble};
  using Map = uint8_t (*)(uint8_t);
  const struct {
    const char* what;
    Map map;
    std::vector<std::pair<uint8_t, uint8_t>> rows;  // {in, out}
  } kMaps[] = {
      {"HV mask to LMP", LLM_scoHvMaskToLmp, {{1, 0}, {7, 0}, {2, 1}, {6, 1}, {4, 2}, {0, 1}, {8, 1}}},
      {"LMP to HV mask", LLM_scoLmpToHvMask, {{0, 1}, {1, 2}, {2, 4}, {3, 4}}},
      {"air mode to LMP", LLM_scoAirModeToLmp, {{1, 0}, {2, 1}, {3, 3}, {0, 2}, {4, 2}}},
      {"air mode from LMP", LLM_scoAirModeFromLmp, {{0, 1}, {1, 2}, {3, 3}, {2, 0}, {4, 0}}},
      {"air mode to codec", LLM_scoAirModeToCodec, {{0, 1}, {1, 2}, {3, 3}, {2, 0}, {4, 0}}},
      {"coding format", LLM_scoCodingFormat, {{0, 1}, {1, 2}, {2, 0}, {3, 0}}},
      {"PCM input format", LLM_scoInputFormat, {{1, 0}, {3, 2}, {0, 1}, {2, 1}, {4, 1}}},
  };
  for (const auto& m : kMaps)
    for (const auto& [in, out] : m.rows) EXPECT_EQ(m.map(in), out) << m.what << " " << int{in};
  // Each air mode needs its own feature bit: u-law byte 1 bit 6, A-law byte 1 bit 7,
  // CVSD byte 2 bit 0, transparent byte 2 bit 3; an unknown mode none.
  const struct {
    uint8_t mode, byte, bit;
  } kAirBits[] = {{0, 1, 6}, {1, 1, 7}, {2, 2, 0}, {3, 2, 3}};
  for (const auto& a : kAirBits) {
    uint8_t only[8] = {}, all_but[8];
    only[a.byte] = static_cast<uint8_t>(1u << a.bit);
    std::memset(all_but, 0xFF, sizeof all_but);
    all_but[a.byte] = static_cast<uint8_t>(~(1u << a.bit));
    EXPECT_TRUE(LLM_airModeSupported(a.mode, only)) << int{a.mode};
    EXPECT_FALSE(LLM_airModeSupported(a.mode, all_but)) << int{a.mode};
  }
  uint8_t every[8];
  std::memset(every, 0xFF, sizeof every);
  EXPECT_FALSE(LLM_airModeSupported(4, every));
}

// The eSCO parameter table row by row, and the four preference rows, as the
// negotiation's table lists them.
FW_TEST(SyncTables, TheWholeEscoTableAndItsPreferenceRows) {
  constexpr uint16_t E2 = LLM_SYNC_2EV3, E3 = LLM_SYNC_3EV3;
  const struct {
    int first, tesco;
    std::vector<int> wesco;
    std::vector<uint16_t> types;
    int length;
    std::vector<int> latency;
  } kGroups[] = {
      {0, 6, {0, 2, 4}, {LLM_SYNC_EV3, LLM_SYNC_EV3, LLM_SYNC_EV3}, 30, {5, 7, 8}},
      {3, 16, {0, 0, 6, 6}, {LLM_SYNC_EV4, LLM_SYNC_EV5, LLM_SYNC_EV4, LLM_SYNC_EV5}, 80, {14, 14, 18, 18}},
      {7, 18, {0, 0, 6, 6}, {LLM_SYNC_EV4, LLM_SYNC_EV5, LLM_SYNC_EV4, LLM_SYNC_EV5}, 90, {15, 15, 19, 19}},
      {11, 6, {0, 0, 2, 2, 4, 4}, {E2, E3, E2, E3, E2, E3}, 30, {5, 5, 7, 7, 8, 8}},
      {17, 8, {0, 0, 2, 2, 4, 4}, {E2, E3, E2, E3, E2, E3}, 40, {7, 7, 8, 8, 9, 9}},
      {23, 10, {0, 0, 2, 2, 4, 4}, {E2, E3, E2, E3, E2, E3}, 50, {8, 8, 9, 9, 10, 10}},
      {29, 12, {0, 0, 2, 2, 2, 2, 4, 4}, {E2, E3, E2, E3, E2, E3, E2, E3}, 60, {9, 9, 10, 10, 10, 10, 12, 12}},
      {37, 14, {0, 2, 4}, {E3, E3, E3}, 70, {10, 12, 13}},
      {40, 16, {0, 2, 4}, {E3, E3, E3}, 80, {12, 13, 14}},
      {43, 18, {0, 2, 4}, {E3, E3, E3}, 90, {13, 14, 15}},
      {46, 18, {0, 0, 6, 6}, {LLM_SYNC_2EV5, LLM_SYNC_3EV5, LLM_SYNC_2EV5, LLM_SYNC_3EV5}, 90, {15, 15, 19, 19}},
  };
  int rows = 0;
  for (const auto& g : kGroups)
    for (size_t i = 0; i < g.wesco.size(); ++i, ++rows) {
      const LLM_EscoEntry& e = LLM_escoTable[g.first + i];
      EXPECT_EQ((std::vector<int>{e.tesco, e.wesco, e.types, e.length, e.latency}),
                (std::vector<int>{g.tesco, g.wesco[i], g.types[i], g.length, g.latency[i]}))
          << "row " << g.first + i;
    }
  EXPECT_EQ(rows, LLM_ESCO_ENTRIES);
  const std::vector<int> kPreferences[4] = {{30, 29, 12, 11, 0},
                                            {32, 31, 14, 13, 1},
                                            {36, 35, 16, 15, 2},
                                            {36, 35, 32, 31, 30, 29, 16, 15, 2, 14, 13, 1, 12, 11, 0}};
  for (int r = 0; r < 4; ++r) {
    std::vector<int> row;
    for (int i = 0; i < 30 && LLM_escoPreferences[r][i] >= 0; ++i) row.push_back(LLM_escoPreferences[r][i]);
    EXPECT_EQ(row, kPreferences[r]) << "preference row " << r;
  }
}

// The types a feature page offers, one feature at a time: HV2 and HV3 only with
// the SCO link, the 3-slot EDR eSCO bit only with a rate.
FW_TEST(SyncTables, TypesFromEachFeatureBit) {
  const struct {
    uint8_t byte, bits;
    uint16_t types;
  } kRows[] = {
      {1, 0x08, LLM_SYNC_HV1},
      {1, 0x01, 0},
      {1, 0x09, LLM_SYNC_HV1},
      {3, 0x7F, 0},
      {5, 0x1F, 0},
      {1, 0x18, LLM_SYNC_HV1 | LLM_SYNC_HV2},
      {1, 0x28, LLM_SYNC_HV1 | LLM_SYNC_HV3},
      {1, 0x30, 0},
      {3, 0x80, LLM_SYNC_EV3},
      {4, 0x01, LLM_SYNC_EV4},
      {4, 0x02, LLM_SYNC_EV5},
      {5, 0x20, LLM_SYNC_2EV3},
      {5, 0xA0, LLM_SYNC_2EV3 | LLM_SYNC_2EV5},
      {5, 0x40, LLM_SYNC_3EV3},
      {5, 0xC0, LLM_SYNC_3EV3 | LLM_SYNC_3EV5},
      {5, 0x80, 0},
  };
  for (const auto& r : kRows) {
    uint8_t f[8] = {};
    f[r.byte] = r.bits;
    EXPECT_EQ(LLM_syncTypesFromFeatures(f), r.types) << int{r.byte} << " " << std::hex << int{r.bits};
  }
}

FW_TEST(SyncLinks, HostEscoSetupOverTheScriptedRemoteToCompleteCoexistenceAndRemoval) {
  bt_test::Bt bt(chip);
  sync_link(chip, true);
  ScriptedPeer peer(::testing::TempDir() + "esco_main");
  peer.on(0x7F00 | 12, ext(1, 0, {127, 12}));
  peer.on(0x7F00 | 13, ext(1, 0, {127, 13}));
  static ScriptedPeer* p;
  p = &peer;
  auto carry_until = [&](uint8_t code, size_t n) {
    for (int round = 0; round < 40 && events_of(chip, bt, code).size() < n; ++round)
      on_task(chip, [] { (void)p->carry(); });
    return events_of(chip, bt, code);
  };
  bt.host.events.clear();
  // The synchronous job priority is item 79 bytes 4-5 below load level 3, bytes 6-7 at it.
  on_task(chip, [] {
    uint8_t* item = BT_CFG_ItemForWrite(79);
    item[4] = 21;
    item[5] = 0;
    item[6] = 33;
    item[7] = 0;
  });
  // 8000 bytes/s, latency 10 ms, retransmission row 1, EV3 only (EDR types forbidden).
  (void)bt.host.command(setup_cmd(1, 8000, 0x000A, 1, 0x03C8));
  const auto completes = carry_until(0x2C, 1);
  ASSERT_EQ(statuses(bt, 0x0428).size(), 1u);
  EXPECT_EQ(statuses(bt, 0x0428)[0][2], 0) << "Command Status 0";
  ASSERT_EQ(completes.size(), 1u);
  // Row 1 with EV3 only: entry 1 (Tesco 6, Wesco 2, 30 bytes, 7 ms).
  EXPECT_EQ(completes[0], sync_complete(0, 2, 2, 6, 2, 30));
  ASSERT_FALSE(peer.transmitted().empty());
  EXPECT_EQ(peer.transmitted()[0], esco_req(0, 2, 2, 0, 6, 2, 0x07, 0x07, 30, 0)) << "our preference row's entry";
  static SLC_DispatchJob* job;
  static uint8_t kind, activity;
  static uint32_t timing_interval, timing_window;
  static bool voice_channel;
  static SLC_VoiceJobParams block;
  on_task(chip, [] {
    LLM_ScoRecord* r = LLM_scoAtIndex(2);
    job = r ? r->job : nullptr;
    kind = job ? job->kind : 0;
    if (r && r->job2) std::memcpy(&block, SLC_JobBuf(r->job2), sizeof block);
    timing_interval = r ? r->timing.interval : 0;
    timing_window = r ? r->timing.offset : 0;
    activity = LLM_controllerActivityFlags & 3;
    voice_channel = r && PFAL_VOICE_Ctx.active == &r->voice_slot.channel;
  });
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(kind, 34);
  EXPECT_EQ(job->priority, 21) << "load level 1 (one Tesco-6 link): item 79 bytes 4-5";
  EXPECT_EQ(block.mark, SLC_VOICE_PARAMS_MARK);
  EXPECT_EQ(block.radio_b, 12) << "the voice interval in half slots, 2 x Tesco";
  EXPECT_EQ((std::vector<int>{block.tx_type, block.rx_type}), (std::vector<int>{7, 7})) << "EV3 both ways";
  EXPECT_EQ((job->instant & 0x07FFFFFF) % 12, 0u) << "at Desco 0 of Tesco 6 (half slots)";
  EXPECT_EQ(activity, 0) << "one eSCO link at Tesco 6";
  EXPECT_EQ(timing_interval, 12u) << "2 x Tesco";
  EXPECT_EQ(timing_window, 4u) << "2 x (Wesco + two EV3 slots - 2)";
  EXPECT_NE(CxM_State.btState & BT_SCO, 0u) << "xSCOStart reached the coexistence manager";
  EXPECT_EQ(CxM_State.sco.handle, 2u);
  EXPECT_TRUE(voice_channel) << "the record holds the voice path's channel";

  // Disconnect of the synchronous handle: LMP_remove_eSCO_link_req; the peer's
  // accept posts the removal job, whose run brings Disconnection Complete.
  bt.host.events.clear();
  (void)bt.host.command({0x06, 0x04, 3, 2, 0, 0x13});
  (void)events_of(chip, bt, 0x0F);
  on_task(chip, [] { (void)p->carry(); });
  chip.run_for(10 * kMs);
  ASSERT_EQ(statuses(bt, 0x0406).size(), 1u);
  EXPECT_EQ(statuses(bt, 0x0406)[0][2], 0);
  EXPECT_EQ(peer.transmitted().back(), ext(13, 0, {2, 0x13}));
  on_task(chip, [] { LLM_syncRemoveJobRan(2, 0x16); });
  const auto disc = events_of(chip, bt, 0x05);
  ASSERT_EQ(disc.size(), 1u);
  EXPECT_EQ(disc[0], (Bytes{0x05, 4, 0, 2, 0, 0x16}));
  EXPECT_EQ(PFAL_VOICE_Buffers.state, PFAL_VOICE_NO_CHANNEL) << "the voice channel is freed";
  EXPECT_EQ(PFAL_VOICE_vote, PFAL_VOICE_VOTE_RELEASED);
  EXPECT_EQ(CxM_State.btState & BT_SCO, 0u);
  peer.save();
  std::string malformed;
  const auto lines = decode_lmp(peer.tx_path(), &malformed);
  EXPECT_EQ(malformed, "");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "127,0x00,12,,");
  EXPECT_EQ(lines[1], "127,0x00,13,,19") << "reason 0x13";
}

// A completed link is announced to the coexistence manager with its interval and
// a window of Wesco + 2 slots, except in local loopback; its removal withdraws it.
FW_TEST(SyncLinks, CompletionStartsCoexistenceUnlessInLocalLoopback) {
  bt_test::Bt bt(chip);
  sync_link(chip, true);
  const struct {
    uint8_t loopback;
    bool announced;
  } kRows[] = {{0, true}, {1, false}, {2, true}};
  for (const auto& row : kRows) {
    SCOPED_TRACE(testing::Message() << "loopback mode " << int{row.loopback});
    static uint8_t mode, handle;
    mode = row.loopback;
    on_task(chip, [] {
      hif_loopback_mode = mode;
      LLM_ScoRecord* r = LLM_escoAllocLink(g_conn->link, LLM_SYNC_EV3);
      ASSERT_NE(r, nullptr);
      r->params.t = 12;
      r->params.w = 4;
      handle = r->link_index;
      LLM_scoReportComplete(g_conn->link, r, 2, 0, false);
    });
    chip.run_for(5 * kMs);
    EXPECT_EQ((CxM_State.btState & BT_SCO) != 0, row.announced);
    if (row.announced) {
      EXPECT_EQ(CxM_State.sco.handle, handle);
      EXPECT_EQ(CxM_State.sco.intervalUs, 12 * 625) << "Tsco 12";
      EXPECT_EQ(CxM_State.sco.windowUs, (4 + 2) * 625) << "Wesco 4 + 2 slots";
    }
    on_task(chip, [] {
      LLM_scoDisconnect(LLM_scoAtIndex(handle), 0x13, false);
      hif_loopback_mode = 0;
    });
    chip.run_for(5 * kMs);
    EXPECT_EQ(CxM_State.btState & BT_SCO, 0u);
  }
}

// Activity flag bit 0: one link alone, of eSCO kind, with Tesco above 6 slots;
// bit 1: two synchronous links, whatever they are.
FW_TEST(SyncLinks, ActivityFlagsCountTheSynchronousLinks) {
  bt_test::Bt bt(chip);
  sync_link(chip, true);
  const struct {
    std::vector<std::pair<uint8_t, uint8_t>> links;  // {kind, Tesco}
    uint8_t flags;
  } kRows[] = {
      {{}, 0},
      {{{LLM_SYNC_KIND_ESCO, 6}}, 0},
      {{{LLM_SYNC_KIND_ESCO, 8}}, 1},
      {{{LLM_SYNC_KIND_ESCO_EDR, 12}}, 1},
      {{{LLM_SYNC_KIND_SCO, 8}}, 0},
      {{{LLM_SYNC_KIND_ESCO, 6}, {LLM_SYNC_KIND_SCO, 6}}, 2},
      {{{LLM_SYNC_KIND_ESCO, 12}, {LLM_SYNC_KIND_ESCO, 12}}, 2},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(testing::Message() << row.links.size() << " links, flags " << int{row.flags});
    static const std::vector<std::pair<uint8_t, uint8_t>>* links;
    static uint8_t flags;
    links = &row.links;
    on_task(chip, [] {
      LLM_controllerActivityFlags = 0xFC;
      std::vector<LLM_ScoRecord*> made;
      for (const auto& [kind, t] : *links) {
        LLM_ScoRecord* r = LLM_syncAllocLink(kind, g_conn->link, LLM_SYNC_EV3 | LLM_SYNC_HV3, false);
        ASSERT_NE(r, nullptr);
        r->kind = kind;
        r->params.t = t;
        made.push_back(r);
      }
      LLM_updateSyncFlags();
      flags = LLM_controllerActivityFlags;
      for (LLM_ScoRecord* r : made) LLM_scoFreeRecord(r);
      LLM_controllerActivityFlags = 0;
    });
    EXPECT_EQ(flags, 0xFC | row.flags) << "the other bits are kept";
  }
}

FW_TEST(SyncLinks, PeerScoRequestAcceptedRejectedAndTimedOut) {
  bt_test::Bt bt(chip);
  sync_link(chip, false);
  const Pdu request = op(43, 0, {5, 0, 0, 6, 2, 2});  // handle 5, Dsco 0, Tsco 6, HV3, CVSD

  // Accepted: Connection Request (link type SCO), LMP_accepted, then the completion
  // when the baseband reports its acknowledgement.
  bt.host.events.clear();
  EXPECT_TRUE(deliver(chip, request).empty());
  auto requests = events_of(chip, bt, 0x04);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].back(), 0) << "link type SCO";
  (void)bt.host.command(accept_cmd(8000));
  EXPECT_EQ(drain(chip, true), (std::vector<Pdu>{op(3, 0, {43})}));
  auto completes = events_of(chip, bt, 0x2C);
  ASSERT_EQ(completes.size(), 1u);
  EXPECT_EQ(completes[0], sync_complete(0, 2, 0, 6, 0, 30));
  EXPECT_EQ(LLM_scoFreePatterns, 0x06u) << "only (6, 2) and (6, 4) are left";

  // Rejected with 0x0D: LMP_not_accepted with the host's reason and a failed completion.
  bt.host.events.clear();
  EXPECT_TRUE(deliver(chip, op(43, 0, {6, 0, 2, 6, 2, 2})).empty());
  ASSERT_EQ(events_of(chip, bt, 0x04).size(), 1u);
  Bytes reject = {0x2A, 0x04, 7};
  for (uint8_t b : addr_bytes()) reject.push_back(b);
  reject.push_back(0x0D);
  (void)bt.host.command(reject);
  EXPECT_EQ(drain(chip), (std::vector<Pdu>{op(4, 0, {43, 0x0D})}));
  completes = events_of(chip, bt, 0x2C);
  ASSERT_EQ(completes.size(), 1u);
  EXPECT_EQ(completes[0], sync_complete(0x0D, 3, 0, 0, 0, 0));

  // No answer within the accept timeout: 0x10 to the host and to the peer.
  bt.host.events.clear();
  EXPECT_TRUE(deliver(chip, op(43, 0, {7, 0, 4, 6, 2, 2})).empty());
  ASSERT_EQ(events_of(chip, bt, 0x04).size(), 1u);
  completes = events_of(chip, bt, 0x2C, 5100);
  ASSERT_EQ(completes.size(), 1u);
  EXPECT_EQ(completes[0][2], 0x10);
  EXPECT_EQ(drain(chip), (std::vector<Pdu>{op(4, 0, {43, 0x10})}));

  // The peer removes the first link: accepted, and its removal job's run ends it.
  EXPECT_EQ(deliver(chip, op(44, 0, {5, 0})), (std::vector<Pdu>{op(3, 0, {44})}));
  on_task(chip, [] { LLM_syncRemoveJobRan(2, 0x13); });
  EXPECT_EQ(LLM_scoFreePatterns, 0x3Fu) << "the pattern is back";
  EXPECT_EQ(deliver(chip, op(44, 0, {9, 0})), (std::vector<Pdu>{op(4, 0, {44, 0x1A})})) << "unknown handle";
}

FW_TEST(SyncLinks, NegotiationRules) {
  bt_test::Bt bt(chip);
  sync_link(chip, true);
  static uint16_t acl_types;
  auto acl = [&] {
    on_task(chip, [] { acl_types = LLM_syncAclPacketTypes(g_conn->link); });
    return acl_types;
  };
  EXPECT_EQ(acl(), 0xFF1E);

  // Bandwidth other than 8000: no descriptor; Command Status 0, then the completion with 0x12.
  bt.host.events.clear();
  (void)bt.host.command(setup_cmd(1, 16000, 0x000A, 1, 0x03C8));
  chip.run_for(10 * kMs);
  EXPECT_EQ(drain(chip), std::vector<Pdu>{});
  ASSERT_EQ(statuses(bt, 0x0428).size(), 1u);
  EXPECT_EQ(statuses(bt, 0x0428)[0][2], 0);
  EXPECT_EQ(events_of(chip, bt, 0x2C), (std::vector<Bytes>{sync_complete(0x12, 0, 2, 0, 0, 0)})) << "eSCO (EV3)";

  // An SCO set-up (HV2 and HV3): (6, 0) first; the peer rejects the interval and
  // the Tsco-6 patterns are dropped before the next proposal (4, 0).
  bt.host.events.clear();
  (void)bt.host.command(setup_cmd(1, 8000, 0xFFFF, 0xFF, 0x03C6));
  chip.run_for(10 * kMs);
  EXPECT_EQ(drain(chip), (std::vector<Pdu>{op(43, 0, {2, 0, 0, 6, 2, 2})}));
  EXPECT_EQ(acl(), 0x001E) << "one-slot ACL packets as soon as a negotiation starts";
  // A second set-up meanwhile waits in the deferred queue; its Command Status comes at once.
  (void)bt.host.command(setup_cmd(1, 8000, 0x000A, 1, 0x03C8));
  chip.run_for(10 * kMs);
  ASSERT_EQ(statuses(bt, 0x0428).size(), 2u);
  EXPECT_EQ(statuses(bt, 0x0428)[1][2], 0);
  EXPECT_TRUE(drain(chip).empty()) << "no proposal of its own yet";
  EXPECT_EQ(deliver(chip, op(4, 0, {43, 0x1C})), (std::vector<Pdu>{op(43, 0, {2, 0, 0, 4, 1, 2})}));
  // The peer takes it: the SCO link is complete and the waiting set-up runs (an eSCO proposal).
  bt.host.events.clear();
  const auto proposal = deliver(chip, op(3, 0, {43}));
  chip.run_for(10 * kMs);
  const auto completes = events_of(chip, bt, 0x2C);
  ASSERT_EQ(completes.size(), 1u);
  EXPECT_EQ(completes[0], sync_complete(0, 2, 0, 4, 0, 20));
  EXPECT_TRUE(statuses(bt, 0x0428).empty()) << "the waiting set-up was answered when it came";
  ASSERT_EQ(proposal.size(), 1u) << "the waiting set-up ran";
  EXPECT_EQ(proposal[0][1], 12) << "LMP_eSCO_link_req";

  // An asymmetric counter-proposal is answered with our preferred entry, state 4.
  auto answer = deliver(chip, esco_req(0, 3, 2, 0, 6, 2, 0x07, 0x0C, 30, 1));
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0].back(), 4);
  EXPECT_EQ(answer[0][6], 6) << "our Tesco";
  // The 50th exchange is refused with 0x20.
  on_task(chip, [] { LLM_scoNeg.exchanges = 50; });
  answer = deliver(chip, esco_req(0, 3, 2, 0, 6, 2, 0x07, 0x0C, 30, 1));
  EXPECT_EQ(answer, (std::vector<Pdu>{ext(2, 0, {127, 12, 0x20})}));
  const auto failed = events_of(chip, bt, 0x2C);
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_EQ(failed[1][2], 0x20);
  EXPECT_EQ(acl(), 0xFF1E) << "the SCO link runs on this link itself";

  // Change Connection Packet Type on the SCO handle: HV2 and HV3 keep the pattern in
  // use and change at once; HV3 alone needs a Tsco-6 pattern, which the peer takes.
  bt.host.events.clear();
  (void)bt.host.command({0x0F, 0x04, 4, 2, 0, 0xC0, 0x00});
  EXPECT_TRUE(drain(chip).empty());
  auto changed = events_of(chip, bt, 0x2D);
  ASSERT_EQ(statuses(bt, 0x040F).size(), 1u);
  EXPECT_EQ(statuses(bt, 0x040F)[0][2], 0);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0], (Bytes{0x2D, 9, 0, 2, 0, 4, 0, 20, 0, 20, 0}));
  (void)bt.host.command({0x0F, 0x04, 4, 2, 0, 0x80, 0x00});
  EXPECT_EQ(drain(chip), (std::vector<Pdu>{op(43, 0, {2, 0, 0, 6, 2, 2})}));
  (void)deliver(chip, op(3, 0, {43}));
  changed = events_of(chip, bt, 0x2D);
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_EQ(changed[1], (Bytes{0x2D, 9, 0, 2, 0, 6, 0, 30, 0, 30, 0}));
  EXPECT_EQ(LLM_scoFreePatterns, 0x06u) << "(4, 0) released, (6, 0) reserved";
}

// A counter-proposal that matches an entry we allow but is later than the host's
// maximum latency is answered with our own parameters and negotiation state 3.
FW_TEST(SyncLinks, ACountedCounterProposalOverTheLatencyGetsState3) {
  bt_test::Bt bt(chip);
  sync_link(chip, true);
  // Row 1, EV3 only, at most 7 ms: entry 1 (Tesco 6, Wesco 2: 10 slots, 7 ms).
  (void)bt.host.command(setup_cmd(1, 8000, 0x0007, 1, 0x03C8));
  chip.run_for(10 * kMs);
  EXPECT_EQ(drain(chip), (std::vector<Pdu>{esco_req(0, 2, 2, 0, 6, 2, 0x07, 0x07, 30, 0)}));
  // Wesco 4 is row 2's EV3 entry (rows 1 and 2 look in each other): 12 slots, 8 ms.
  EXPECT_EQ(deliver(chip, esco_req(0, 2, 2, 0, 6, 4, 0x07, 0x07, 30, 1)),
            (std::vector<Pdu>{esco_req(0, 2, 2, 0, 6, 2, 0x07, 0x07, 30, 3)}));
}

FW_TEST(SyncLinks, HostAcceptOnAnEncryptedSecureConnectionsLinkIsRefused) {
  bt_test::Bt bt(chip);
  sync_link(chip, false);
  bt.host.events.clear();
  EXPECT_TRUE(deliver(chip, op(43, 0, {5, 0, 0, 6, 2, 2})).empty());
  ASSERT_EQ(events_of(chip, bt, 0x04).size(), 1u);
  // Secure Connections comes into use with encryption on before the host answers.
  on_task(chip, [] {
    LLM_localDevice.features[6] |= 0x18;
    LLM_localDevice.page2[1] |= 0x01;
    LLM_localDevice.host_features |= 0x08;
    g_conn->proc.remote_page2[1] |= 0x01;
    g_conn->proc.link_flags |= 0x2000 | 0x1000 | 1;
    g_conn->proc.remote_features[6] |= 0x08;
    LLM_localDevice.features[6] |= 0x08;
    LLM_hciSettings.ssp_mode = 1;
    std::memset(SYS_DB_masks[0], 0xFF, 8);
  });
  static bool sc;
  on_task(chip, [] { sc = LLM_SecureConnectionsBoth(g_conn); });
  ASSERT_TRUE(sc) << "the fixture link counts as Secure Connections";
  (void)bt.host.command(accept_cmd(8000));
  EXPECT_EQ(drain(chip), (std::vector<Pdu>{op(4, 0, {43, 0x0E})}));
  const auto completes = events_of(chip, bt, 0x2C);
  ASSERT_EQ(completes.size(), 1u);
  EXPECT_EQ(completes[0][2], 0x0E);
  // The peer's own request on such a link is refused at once.
  EXPECT_EQ(deliver(chip, op(43, 0, {6, 0, 0, 6, 2, 2})), (std::vector<Pdu>{op(4, 0, {43, 0x0E})}));
}

FW_TEST(SyncLinks, SniffAnchorsKeepClearOfAnEscoReservation) {
  bt_test::Bt bt(chip);
  sync_link(chip, true);
  static uint8_t ok, collides;
  static uint16_t dsniff;
  on_task(chip, [] {
    LLM_LmRecord* other = make_link(true, 3);
    ASSERT_NE(other, nullptr);
    // Tesco 6, Desco 0, Wesco 2, EV3 both ways: slots 0-3 of every 6 are taken.
    LLM_ScoRecord* r = LLM_escoAllocLink(g_conn->link, LLM_SYNC_EV3);
    ASSERT_NE(r, nullptr);
    LLM_SyncParamBlock b = {};
    b.t = 6;
    b.w = 2;
    b.tx_type = b.rx_type = 0x07;
    LLM_postEscoJob(r, b, r->voice);
    LLM_SniffParams s = {};
    s.tsniff = 24;
    s.attempt = 1;
    ok = LLM_sniffChooseOffset(other, &s);
    dsniff = s.dsniff;
    collides = LLM_windowsCollide(24, s.dsniff, LLM_sniffWindowSlots(other, &s), 6, 0, 4);
    LLM_escoFreeRecord(r);
  });
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(collides, 0) << "Dsniff " << dsniff;
}

// A set-up while the link's security procedure runs (an authentication waiting for the
// host's link key): both forms get Command Status 0 at once, and the negotiation starts
// only when the procedure has ended; a set-up on a handle that names no link is 0x02 at once.
FW_TEST(SyncLinks, ASetUpDuringASecurityProcedureIsAnsweredAtOnce) {
  bt_test::Bt bt(chip);
  sync_link(chip, true);
  const struct {
    Bytes cmd;
    uint16_t opcode;
  } forms[] = {{setup_cmd(1, 8000, 0xFFFF, 0xFF, 0x03C6), 0x0428}, {enhanced_setup_cmd(1, 0xFFFF, 0x03C6, 0xFF), 0x043D}};
  for (const auto& f : forms) {
    SCOPED_TRACE(f.opcode);
    on_task(chip, [] { g_conn->proc.security_state = 3; });
    bt.host.events.clear();
    (void)bt.host.command(f.cmd);
    chip.run_for(10 * kMs);
    ASSERT_EQ(statuses(bt, f.opcode).size(), 1u) << "answered while the procedure runs";
    EXPECT_EQ(statuses(bt, f.opcode)[0][2], 0);
    EXPECT_TRUE(drain(chip).empty()) << "the set-up waits for the procedure";
    on_task(chip, [] {
      g_conn->proc.security_state = 0;
      LLM_syncRunDeferred();
    });
    EXPECT_EQ(drain(chip), (std::vector<Pdu>{op(43, 0, {2, 0, 0, 6, 2, 2})})) << "its proposal";
    (void)deliver(chip, op(4, 0, {43, 0x1F}));
    EXPECT_EQ(statuses(bt, f.opcode).size(), 1u) << "one Command Status only";
    const auto failed = events_of(chip, bt, 0x2C);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0][2], 0x1F) << "the peer's refusal in the completion";
  }
  bt.host.events.clear();
  Bytes unknown = setup_cmd(9, 8000, 0xFFFF, 0xFF, 0x03C6);
  (void)bt.host.command(unknown);
  chip.run_for(10 * kMs);
  ASSERT_EQ(statuses(bt, 0x0428).size(), 1u);
  EXPECT_EQ(statuses(bt, 0x0428)[0][2], 0x02);
  EXPECT_TRUE(events_of(chip, bt, 0x2C).empty());
}

FW_TEST(SyncLinks, AnHv1LinkLeavesNoPatternForASecondScoLink) {
  bt_test::Bt bt(chip);
  sync_link(chip, true);
  bt.host.events.clear();
  (void)bt.host.command(setup_cmd(1, 8000, 0xFFFF, 0xFF, 0x03C1));  // HV1 only
  chip.run_for(10 * kMs);
  EXPECT_EQ(drain(chip), (std::vector<Pdu>{op(43, 0, {2, 0, 0, 2, 0, 2})})) << "Tsco 2, HV1";
  (void)deliver(chip, op(3, 0, {43}));
  const auto completes = events_of(chip, bt, 0x2C);
  ASSERT_EQ(completes.size(), 1u);
  EXPECT_EQ(completes[0], sync_complete(0, 2, 0, 2, 0, 10));
  EXPECT_EQ(LLM_scoFreePatterns, 0u);
  // A second SCO link finds no pattern: refused, its record given back.
  (void)bt.host.command(setup_cmd(1, 8000, 0xFFFF, 0xFF, 0x03C7));
  chip.run_for(10 * kMs);
  EXPECT_TRUE(drain(chip).empty());
  const auto status = statuses(bt, 0x0428);
  ASSERT_EQ(status.size(), 2u);
  EXPECT_EQ(status[1][2], 0);
  const auto refused = events_of(chip, bt, 0x2C);
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_EQ(refused[1], sync_complete(0x0D, 0, 0, 0, 0, 0)) << "SCO refused: no pattern";
  EXPECT_EQ(LLM_scoAtIndex(3), nullptr);
}

FW_TEST(SyncLinks, AddScoIsReportedWithTheLegacyConnectionComplete) {
  bt_test::Bt bt(chip);
  sync_link(chip, true);
  bt.host.events.clear();
  (void)bt.host.command({0x07, 0x04, 4, 1, 0, 0x80, 0x00});  // HV3
  chip.run_for(10 * kMs);
  EXPECT_EQ(drain(chip), (std::vector<Pdu>{op(43, 0, {2, 0, 0, 6, 2, 2})}));
  ASSERT_EQ(statuses(bt, 0x0407).size(), 1u);
  EXPECT_EQ(statuses(bt, 0x0407)[0][2], 0);
  (void)deliver(chip, op(3, 0, {43}));
  const auto completes = events_of(chip, bt, 0x03);
  ASSERT_EQ(completes.size(), 1u);
  EXPECT_EQ(completes[0][2], 0);
  EXPECT_EQ(completes[0][3] | completes[0][4] << 8, 2) << "the SCO handle";
  EXPECT_EQ(completes[0][11], 0) << "link type SCO";
  EXPECT_TRUE(events_of(chip, bt, 0x2C).empty());
  // On a handle that is no connection: 0x02 at once.
  (void)bt.host.command({0x07, 0x04, 4, 9, 0, 0x80, 0x00});
  chip.run_for(10 * kMs);
  ASSERT_EQ(statuses(bt, 0x0407).size(), 2u);
  EXPECT_EQ(statuses(bt, 0x0407)[1][2], 0x02);
}

FW_TEST(SyncLinks, ChannelQualityChangeOfTheEscoTypes) {
  bt_test::Bt bt(chip);
  sync_link(chip, true);
  static LLM_ScoRecord* r;
  static std::vector<Pdu> out;
  static uint8_t kind;
  static uint16_t types;
  on_task(chip, [] {
    r = LLM_escoAllocLink(g_conn->link, LLM_SYNC_EV3 | LLM_SYNC_2EV3);
    LLM_SyncParamBlock b = {};
    b.t = 6;
    b.w = 2;
    b.tx_type = b.rx_type = 0x07;
    b.tx_length = b.rx_length = 30;
    LLM_postEscoJob(r, b, r->voice);
    LLM_SyncQualityChange q = {LMP_PROCeEDR_ESCO_CQDDR_CHANGE, g_conn->link->link_index, r, LLM_SYNC_2EV3};
    (void)LLM_syncProcedure(g_conn->link, LMP_PROCeEDR_ESCO_CQDDR_CHANGE, reinterpret_cast<uint8_t*>(&q));
    out = sent(g_conn);
  });
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(out, (std::vector<Pdu>{esco_req(0, 2, 2, 0, 6, 2, 0x26, 0x26, 30, 0)}));
  // Refused: the old parameters stay. Accepted: the new types are reserved.
  (void)deliver(chip, ext(2, 0, {127, 12, 0x1F}));
  EXPECT_EQ(r->params.tx_type, 0x07);
  EXPECT_EQ(LLM_scoNeg.state, 0);
  on_task(chip, [] {
    LLM_SyncQualityChange q = {LMP_PROCeEDR_ESCO_CQDDR_CHANGE, g_conn->link->link_index, r, LLM_SYNC_2EV3};
    (void)LLM_syncProcedure(g_conn->link, LMP_PROCeEDR_ESCO_CQDDR_CHANGE, reinterpret_cast<uint8_t*>(&q));
    (void)sent(g_conn);
  });
  (void)deliver(chip, ext(1, 0, {127, 12}));
  on_task(chip, [] {
    kind = r->kind;
    types = r->allowed_types;
  });
  EXPECT_EQ(r->params.tx_type, 0x26);
  EXPECT_EQ(kind, LLM_SYNC_KIND_ESCO_EDR);
  EXPECT_EQ(types, LLM_SYNC_2EV3);
  EXPECT_TRUE(events_of(chip, bt, 0x2D).empty()) << "no report to the host";
}
