// Periodic timing selection over its cases; the connectionless slave broadcast,
// its data intake and synchronization train through the test host; the broadcast's
// AFH notice; and the triggered clock capture driven by frame-sync pulses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "bt_hci_fixture.h"
#include "firmware_test.h"
#include "llm_csb.h"
#include "llm_data.h"
#include "llm_lmp_test_support.h"
#include "llm_packet_types.h"
#include "llm_pending.h"
#include "llm_sync_timing.h"
#include "llm_test_support.h"
#include "llm_test_task.h"
#include "slc_dispatcher.h"

using bt_test::Bytes;
using llm_test::of_code;
using llm_test::on_task;

namespace {
constexpr uint64_t kMs = bt_test::kMs;
constexpr uint64_t kTick = 6000;  // chip ticks per Bluetooth clock tick (312.5 us)

LLM_SyncActivityList list_of(std::vector<LLM_SyncActivity> v) {
  LLM_SyncActivityList l = {};
  for (const LLM_SyncActivity& a : v) l.entries[l.count++] = a;
  return l;
}
Bytes command(uint16_t opcode, Bytes params) {
  Bytes b = {static_cast<uint8_t>(opcode), static_cast<uint8_t>(opcode >> 8), static_cast<uint8_t>(params.size())};
  for (uint8_t v : params) b.push_back(v);
  return b;
}
// The return bytes of the Command Complete (from the status) or the Command Status' status.
Bytes answer(bt_test::Bt& bt, uint16_t opcode, Bytes params) {
  const auto events = bt_test::exchange(bt, command(opcode, std::move(params)));
  for (const Bytes& e : events) {
    if (e[0] == 0x0E && (e[3] | e[4] << 8) == opcode) return Bytes(e.begin() + 5, e.end());
    if (e[0] == 0x0F && (e[4] | e[5] << 8) == opcode) return Bytes{e[2]};
  }
  return {};
}
Bytes data_fragment(uint8_t fragment, uint8_t length, uint8_t fill = 0x5A) {
  Bytes p = {1, fragment, length};
  for (uint8_t i = 0; i < length; ++i) p.push_back(static_cast<uint8_t>(fill + i));
  return p;
}
uint32_t total_capacity() {
  uint32_t c = 0;
  for (uint16_t v : LLM_csb.capacity) c += v;
  return c;
}
}  // namespace

FW_TEST(SyncTiming, TheCasesOfTheSelection) {
  struct Case {
    const char* name;
    uint16_t low, high;
    std::vector<LLM_SyncActivity> activities;
    uint8_t found;
    LLM_SyncTiming timing;
  };
  const std::vector<Case> cases = {
      // 40 frames: neither 36 nor 39 lies in the range.
      {"no activity at 80..80 slots", 40, 40, {}, 1, {2, 40, 4}},
      {"no activity at 60..80 slots: a multiple of 6", 30, 40, {}, 1, {2, 36, 4}},
      // 40 is coprime with 3: no free run; the relaxation fixes 40 and drops the SCO link.
      {"an SCO link at Tsco 6 and 80..80 slots", 40, 40, {{0, 3, 1}}, 0, {2, 40, 4}},
      {"one activity every 4 frames", 8, 8, {{0, 4, 1}}, 1, {1, 8, 3}},
      // A run of 11 frames from frame 1: offset moved by a quarter, window cut to 4.
      {"a long free run", 12, 12, {{0, 12, 1}}, 1, {3, 12, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LLM_SyncActivityList l = list_of(c.activities);
    LLM_SyncTiming t = {};
    EXPECT_EQ(LLM_syncChooseTiming(c.low, c.high, &l, &t), c.found);
    EXPECT_EQ((std::vector<int>{t.offset, t.interval, t.window}),
              (std::vector<int>{c.timing.offset, c.timing.interval, c.timing.window}));
  }
  // Searches that relax (expected values from an independent model of the choice):
  // the list left behind holds the activities kept, their durations cut to D.
  const struct {
    const char* name;
    uint16_t low, high;
    std::vector<LLM_SyncActivity> activities;
    LLM_SyncTiming timing;
    std::vector<LLM_SyncActivity> kept;
  } kRelaxed[] = {
      {"two coprime activities dropped at 36", 36, 36, {{9, 20, 3}, {8, 11, 1}, {3, 7, 3}}, {0, 36, 1}, {{9, 20, 3}}},
      {"a range of 26..31 frames", 26, 31, {{11, 15, 4}, {2, 16, 3}, {2, 11, 1}}, {1, 30, 1}, {{11, 15, 1}, {2, 16, 1}}},
  };
  for (const auto& c : kRelaxed) {
    SCOPED_TRACE(c.name);
    LLM_SyncActivityList l = list_of(c.activities);
    LLM_SyncTiming t = {};
    EXPECT_EQ(LLM_syncChooseTiming(c.low, c.high, &l, &t), 0);
    EXPECT_EQ((std::vector<int>{t.offset, t.interval, t.window}),
              (std::vector<int>{c.timing.offset, c.timing.interval, c.timing.window}));
    std::vector<int> kept, want;
    for (uint32_t k = 0; k < l.count; ++k) kept.insert(kept.end(), {l.entries[k].offset, l.entries[k].interval, l.entries[k].duration});
    for (const auto& a : c.kept) want.insert(want.end(), {a.offset, a.interval, a.duration});
    EXPECT_EQ(kept, want);
  }
  // Intervals sharing a factor with every activity that are no multiple of 3 still give a timing.
  LLM_SyncActivityList l = list_of({{1, 4, 1}, {3, 8, 2}});
  LLM_SyncTiming t = {};
  (void)LLM_syncChooseTiming(10, 11, &l, &t);
  EXPECT_EQ(t.interval, 10);
  EXPECT_LT(t.offset, t.interval);
  EXPECT_EQ(LLM_gcd(12, 0), 12);
  EXPECT_EQ(LLM_lcm(4, 6), 12);
}

namespace {
// An independent model of the periodic timing choice, written from its rules: the
// candidate search over one pattern of the activities' common factors and the four
// relaxation steps.
struct ModelTiming {
  uint8_t found;
  int offset, interval, window;
  std::vector<LLM_SyncActivity> kept;
};
int model_gcd(int a, int b) { return b == 0 ? a : model_gcd(b, a % b); }
int model_no_activity(int low, int high) {
  for (int step : {6, 3}) {
    const int m = high / step * step;
    if (m >= low && m > 0) return m;
  }
  return high;
}
struct ModelSearch {
  bool found;
  int interval, offset, window;
};
ModelSearch model_search(int low, int high, int max_d, const std::vector<LLM_SyncActivity>& acts) {
  int best_common = 0, best_interval = 1, best_run = 0, best_offset = 0, best_free = 1, fallback = 0, last_l = 0;
  const int n = static_cast<int>(acts.size());
  for (int cand = low; cand <= high; ++cand) {
    std::vector<int> g;
    int c = 0, largest = 0;
    for (const auto& a : acts) {
      g.push_back(model_gcd(a.interval, cand));
      if (g.back() > 1) ++c, largest = std::max(largest, g.back());
    }
    if (c < best_common) continue;
    best_common = c;
    const bool by3 = cand % 3 == 0;
    if (best_run == 0 && fallback == 0 && (by3 || best_interval % 3 != 0)) best_interval = cand;
    if (c < n) continue;
    int len = largest;
    while (true) {
      bool all = true;
      for (int f : g) all = all && len % f == 0;
      if (all || len > cand) break;
      len += largest;
    }
    len = std::min(len, 64);
    last_l = len;
    std::vector<bool> busy(64, false);
    for (int k = 0; k < n; ++k) {
      const int span = std::min<int>(acts[k].duration, max_d);
      for (int p = acts[k].offset % g[k]; p < len; p += g[k])
        for (int d = 0; d < span; ++d) {
          if (p + d < 64) busy[p + d] = true;
          if ((p + d) % acts[k].interval < 64) busy[(p + d) % acts[k].interval] = true;
        }
    }
    int free_count = 0, longest = 0, start = 0;
    for (int p = 0; p < len;) {
      if (busy[p]) {
        ++p;
        continue;
      }
      int q = p;
      while (q < len && !busy[q]) ++q;
      free_count += q - p;
      if (q - p > longest) longest = q - p, start = p;
      p = q;
    }
    const bool best3 = best_interval % 3 == 0;
    const bool accept = (longest > best_run || (longest == best_run && free_count >= best_free) ||
                         (longest > 0 && by3 && !best3)) &&
                        !(!by3 && best3 && best_run > 0);
    if (accept) best_interval = cand, best_run = longest, best_offset = start, best_free = free_count;
    if (best_run == 0) {
      const bool b3 = best_interval % 3 == 0;
      if ((len >= fallback || (by3 && !b3)) && (by3 || !b3)) best_interval = cand, fallback = len;
    }
  }
  if (best_run > 0) return {true, best_interval, best_offset, best_run};
  return {false, best_interval, last_l, 0};
}
ModelTiming model_choose(int low, int high, std::vector<LLM_SyncActivity> acts) {
  int d = 1;
  for (const auto& a : acts) d = std::max<int>(d, a.duration);
  ModelTiming out{};
  int relaxations = 0;
  for (;;) {
    if (acts.empty()) {
      out.interval = model_no_activity(low, high);
      out.offset = 2;
      out.window = std::min(out.interval, 4);
      break;
    }
    const ModelSearch s = model_search(low, high, d, acts);
    if (s.found) {
      out.interval = s.interval;
      out.offset = s.offset;
      out.window = s.window;
      if (s.window > 3) {
        out.offset += s.window / 4;
        out.window = std::min(s.window - s.window / 4, 4);
      }
      break;
    }
    auto drop_if = [&](auto pred) {
      const size_t before = acts.size();
      acts.erase(std::remove_if(acts.begin(), acts.end(), pred), acts.end());
      return acts.size() != before;
    };
    bool done = false;
    if (relaxations == 0) {
      low = high = s.interval;
      done = drop_if([&](const LLM_SyncActivity& a) { return model_gcd(a.interval, s.interval) == 1; });
    }
    if (!done && d > 1) --d, done = true;
    if (!done)
      done = drop_if([&](const LLM_SyncActivity& a) { return a.duration >= model_gcd(a.interval, s.interval); });
    if (!done) {
      size_t choice = 0;
      for (size_t i = 1; i < acts.size(); ++i)
        if (acts[i].interval > acts[choice].interval && acts[i].offset < s.offset) choice = i;
      acts.erase(acts.begin() + static_cast<long>(choice));
    }
    ++relaxations;
  }
  out.found = relaxations == 0;
  if (!out.found)
    for (auto& a : acts) a.duration = static_cast<uint16_t>(std::min<int>(a.duration, d));
  out.kept = acts;
  return out;
}
}  // namespace

// Random activity lists and ranges against the model: interval, offset, window, the
// relaxation result and the activities kept with their durations.
FW_TEST(SyncTiming, RandomListsAgreeWithAModelOfTheChoice) {
  // Three kinds of list: short intervals; a few intervals that repeat (equal
  // intervals meet in the last relaxation step); long sniff-like intervals above the
  // 64 positions of a pattern.
  static const int kRepeating[] = {4, 6, 8, 9, 12, 16, 18};
  for (uint32_t seed = 1; seed <= 1200; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int kind = static_cast<int>(seed % 3);
    const int low = kind == 2 ? pick(2, 100) : pick(2, 40), high = low + pick(0, 12);
    std::vector<LLM_SyncActivity> acts;
    for (int k = pick(1, 5); k > 0; --k) {
      const int interval = kind == 0 ? pick(2, 24) : kind == 1 ? kRepeating[pick(0, 6)] : pick(2, 120);
      acts.push_back({static_cast<uint16_t>(pick(0, interval - 1)), static_cast<uint16_t>(interval),
                      static_cast<uint16_t>(pick(1, kind == 1 ? 2 : 4))});
    }
    const ModelTiming want = model_choose(low, high, acts);
    LLM_SyncActivityList l = list_of(acts);
    LLM_SyncTiming t = {};
    EXPECT_EQ(LLM_syncChooseTiming(static_cast<uint16_t>(low), static_cast<uint16_t>(high), &l, &t), want.found);
    EXPECT_EQ((std::vector<int>{t.offset, t.interval, t.window}),
              (std::vector<int>{want.offset, want.interval, want.window}));
    if (!want.found) {
      std::vector<int> kept, expected;
      for (uint32_t k = 0; k < l.count; ++k)
        kept.insert(kept.end(), {l.entries[k].offset, l.entries[k].interval, l.entries[k].duration});
      for (const auto& a : want.kept) expected.insert(expected.end(), {a.offset, a.interval, a.duration});
      EXPECT_EQ(kept, expected);
    }
  }
}

// A sniffing ACL link (connection-manager state 'J') without a piconet record: its
// anchor on the native clock as it is (no offset), Tsniff / 2 frames, the attempt
// plus one frame (a missing piconet counts as slave).
FW_TEST(SyncTiming, ASniffingLinkWithoutAPiconetIsOneActivity) {
  auto host = llm_test::boot(chip);
  static uint32_t n, n_excluded;
  static uint8_t bytes[3 * 4];
  llm_test::on_task(host, [] {
    static LLM_LmRecord conn;
    static LLM_LinkRecord link;
    conn = {};
    link = {};
    conn.proc.cm_state = 0x4A;
    conn.proc.sniff.tsniff = 20;
    conn.proc.sniff.attempt = 2;
    conn.anchor = 8;  // phase (8 mod 40) / 2 = 4 slots: frame 2
    link.link_index = 5;
    link.lm = &conn;
    const LLM_LinkTableEntry saved = LLM_linkTable[5];
    LLM_linkTable[5] = {&link, LLM_LINK_ACL};
    n = LLM_scoReservations(nullptr, bytes, 4);
    n_excluded = LLM_scoReservations(&link, bytes + 3, 3);
    LLM_linkTable[5] = saved;
  });
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 3), (std::vector<uint8_t>{2, 10, 3}));
  EXPECT_EQ(n_excluded, 0u);
}

FW_TEST(SyncTiming, AFullListIsReportedAndSelectTimingWorksInSlots) {
  auto host = llm_test::boot(chip);
  static uint32_t faults;
  static std::string first;
  static uint16_t interval, offset;
  llm_test::on_task(host, [] {
    LLM_SyncActivityList l = {};
    for (uint32_t i = 0; i < LLM_SYNC_ACTIVITY_MAX; ++i) l.entries[l.count++] = {0, 6, 1};
    const uint32_t before = llm_test::fault_count();
    LLM_SyncTiming t = {};
    (void)LLM_syncChooseTiming(12, 12, &l, &t);
    faults = llm_test::fault_count() - before;
    first = llm_test::first_fault();
    LLM_syncSelectTiming(80, 80, &interval, &offset);
  });
  EXPECT_GE(faults, 1u);
  if (faults && first.rfind("LLM_SyncLinkMngr", 0) == 0) {
    EXPECT_EQ(first, "LLM_SyncLinkMngr:88");
  }
  EXPECT_EQ(interval, 80);
  EXPECT_EQ(offset, 4);
}

FW_TEST(Broadcast, ReservationDataTrainDisableAndChannelMap) {
  bt_test::Bt bt(chip);
  (void)bt_test::exchange(bt, command(0x0C63, Bytes(8, 0xFF)));  // page 2 events on
  EXPECT_EQ(answer(bt, 0x0441, {}), Bytes{0x42}) << "no broadcast: no train";
  EXPECT_EQ(answer(bt, 0x0C74, {8}), (Bytes{0x12, 8}));
  EXPECT_EQ(answer(bt, 0x0C78, data_fragment(3, 1)), (Bytes{0x41, 1})) << "no LT_ADDR reserved";
  EXPECT_EQ(answer(bt, 0x0C74, {1}), (Bytes{0x00, 1}));
  EXPECT_EQ(answer(bt, 0x0C74, {2}), (Bytes{0x0C, 2}));
  EXPECT_EQ(answer(bt, 0x0C74, {1}), (Bytes{0x00, 1}));
  EXPECT_EQ(answer(bt, 0x0C76, {0x60, 0x50, 0, 0, 0x10}), Bytes{0x12});
  EXPECT_EQ(answer(bt, 0x0C77, {}), (Bytes{0, 80, 80, 0, 0x00, 0x80}));

  // Enable: basic-rate types (EDR forbidden), 80..80 slots, LPO not allowed.
  EXPECT_EQ(answer(bt, 0x0442, {1, 1, 0, 0x1E, 0xFF, 0x50, 0x50}), (Bytes{0, 1, 80}));
  static SLC_DispatchJob* job;
  static uint8_t kind;
  on_task(chip, [] {
    job = LLM_csb.job;
    kind = job ? job->kind : 0;
  });
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(kind, 63);
  EXPECT_EQ(LLM_csb.packet_types, 0xCC18);
  EXPECT_EQ(LLM_csb.lpo_vote, 5);
  // Enabled again: the old interval, types and vote stay.
  EXPECT_EQ(answer(bt, 0x0442, {1, 1, 1, 0x18, 0x33, 0x20, 0x30}), (Bytes{0, 1, 80}));
  EXPECT_EQ(LLM_csb.packet_types, 0xCC18);
  EXPECT_EQ(LLM_csb.lpo_vote, 5);
  EXPECT_EQ(LLM_csb.job, job);
  EXPECT_EQ(answer(bt, 0x0C75, {0}), Bytes{0x40}) << "the LT_ADDR is in use";

  // Data: a complete empty message is NULL with DM1 allowed, DH1 with DH1 only.
  EXPECT_EQ(answer(bt, 0x0C78, data_fragment(3, 0)), (Bytes{0, 1}));
  EXPECT_EQ(LLM_csb.packet_code, 0);
  on_task(chip, [] { LLM_csb.packet_types = LLM_PT_DH1; });
  EXPECT_EQ(answer(bt, 0x0C78, data_fragment(3, 0)), (Bytes{0, 1}));
  EXPECT_EQ(LLM_csb.packet_code, 4);
  on_task(chip, [] { LLM_csb.packet_types = 0xCC18; });
  // Three fragments grow the buffers to the minimum totals 17, 54 and 367.
  EXPECT_EQ(answer(bt, 0x0C78, data_fragment(1, 5)), (Bytes{0, 1}));
  EXPECT_EQ(total_capacity(), 17u);
  EXPECT_EQ(answer(bt, 0x0C78, data_fragment(0, 20)), (Bytes{0, 1}));
  EXPECT_EQ(total_capacity(), 54u);
  const uint8_t toggle = LLM_csb.toggle;
  EXPECT_EQ(answer(bt, 0x0C78, data_fragment(2, 250)), (Bytes{0, 1}));
  EXPECT_EQ(total_capacity(), 367u);
  EXPECT_EQ(LLM_csb.total, 275);
  EXPECT_EQ(LLM_csb.packet_code, 15) << "DH5";
  EXPECT_NE(LLM_csb.toggle, toggle);
  EXPECT_EQ(LLM_csb.buffers[0][5], 0x5A) << "the second fragment fills the first buffer's rest";
  EXPECT_EQ(LLM_csb.buffers[1][0], 0x5A + 12) << "and goes on in the second";
  // 340 bytes fit no basic-rate packet: refused at the last fragment (a command holds
  // at most 252 bytes of data).
  EXPECT_EQ(answer(bt, 0x0C78, data_fragment(1, 252)), (Bytes{0, 1}));
  EXPECT_EQ(answer(bt, 0x0C78, data_fragment(2, 88)), (Bytes{0x43, 1}));
  // A length byte beyond the command's parameters is refused before any copy.
  Bytes bad = command(0x0C78, {1, 3, 200, 1, 2, 3});
  EXPECT_EQ(bt_test::exchange(bt, bad).at(0)[5], 0x12);

  // The train: its job, then the broadcast's disable withdraws the broadcast job.
  EXPECT_EQ(answer(bt, 0x0441, {}), Bytes{0});
  on_task(chip, [] { kind = LLM_syncTrain.job ? LLM_syncTrain.job->kind : 0; });
  EXPECT_EQ(kind, 64);
  // The packet counter: 0xFF until the train's first packet, then 0 to 2.
  EXPECT_TRUE(LLM_syncTrain.marker == 0xFF || LLM_syncTrain.marker <= 2);
  EXPECT_EQ(answer(bt, 0x0442, {0, 1, 0, 0, 0, 0x50, 0x50}), (Bytes{0, 1, 80}));
  on_task(chip, [] { kind = job->kind; });
  EXPECT_EQ(kind, 0) << "withdrawn: the scheduler starts it no more";
  EXPECT_EQ(LLM_csb.job, nullptr);

  // The AFH map: two adjacent changed channels are not announced, three are.
  EXPECT_EQ(answer(bt, 0x0442, {1, 1, 1, 0x1E, 0xFF, 0x50, 0x50}), (Bytes{0, 1, 80}));
  static uint8_t map[10];
  bt.host.events.clear();
  on_task(chip, [] {
    std::memcpy(map, LLM_csb.channel_map, 10);
    map[1] ^= 0x06;  // channels 9 and 10
    LLM_csbCheckChannelMap(map);
  });
  chip.run_for(10 * kMs);
  bt.host.collect();
  EXPECT_TRUE(of_code(bt.host.events, 0x55).empty());
  on_task(chip, [] {
    map[4] ^= 0x70;  // channels 36-38
    LLM_csbCheckChannelMap(map);
  });
  chip.run_for(10 * kMs);
  bt.host.collect();
  const auto notices = of_code(bt.host.events, 0x55);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(Bytes(notices[0].begin() + 2, notices[0].end()), Bytes(map, map + 10));
  EXPECT_EQ(std::memcmp(LLM_csb.channel_map, map, 10), 0);
  // Channels 77 and 78 with the bit past channel 78: two channels, nothing announced.
  bt.host.events.clear();
  on_task(chip, [] {
    map[9] ^= 0xE0;
    LLM_csbCheckChannelMap(map);
  });
  chip.run_for(10 * kMs);
  bt.host.collect();
  EXPECT_TRUE(of_code(bt.host.events, 0x55).empty());
  // Channels 0-2 changed: announced.
  on_task(chip, [] {
    map[0] ^= 0x07;
    LLM_csbCheckChannelMap(map);
  });
  chip.run_for(10 * kMs);
  bt.host.collect();
  EXPECT_EQ(of_code(bt.host.events, 0x55).size(), 1u);
}

// Broadcast data takes the first allowed type that holds its length: DM1 17 (none
// for 0 bytes), DH1 27, DM3 121, DH3 183, DM5 224, DH5 339; none fits: 0.
TEST(Broadcast, DataTakesTheFirstAllowedTypeThatHoldsIt) {
  constexpr uint16_t kAll = LLM_PT_DM1 | LLM_PT_DH1 | LLM_PT_DM3 | LLM_PT_DH3 | LLM_PT_DM5 | LLM_PT_DH5;
  const struct {
    uint16_t types;
    uint32_t length;
    uint8_t code;
  } kRows[] = {
      {kAll, 0, 0},     {kAll, 1, 3},     {kAll, 17, 3},    {kAll, 18, 4},    {kAll, 27, 4},
      {kAll, 28, 10},   {kAll, 121, 10},  {kAll, 122, 11},  {kAll, 183, 11},  {kAll, 184, 14},
      {kAll, 224, 14},  {kAll, 225, 15},  {kAll, 339, 15},  {kAll, 340, 0},   {LLM_PT_DH1, 0, 4},
      {LLM_PT_DH5, 17, 15}, {LLM_PT_DM3 | LLM_PT_DM5, 122, 14}, {0, 10, 0},
  };
  for (const auto& r : kRows)
    EXPECT_EQ(LLM_csbSelectPacketType(r.types, r.length), r.code) << std::hex << r.types << std::dec << " " << r.length;
}

FW_TEST(ClockCapture, FrameSyncPulsesGiveCaptureEventsByTheFilter) {
  bt_test::Bt bt(chip);
  (void)bt_test::exchange(bt, command(0x0C63, Bytes(8, 0xFF)));
  static LLM_LmRecord* conn;
  on_task(chip, [] { conn = lmp_test::make_link(true, 1); });
  ASSERT_NE(conn, nullptr);
  EXPECT_EQ(answer(bt, 0x140D, {5, 0, 1, 1, 0, 0}), Bytes{0x02}) << "no ACL link at handle 5";
  for (uint8_t filter : {0, 2}) {
    SCOPED_TRACE(int(filter));
    EXPECT_EQ(answer(bt, 0x140D, {1, 0, 1, 1, 0, filter}), Bytes{0});
    bt.host.events.clear();
    const uint64_t start = chip.clock().now();
    std::vector<uint64_t> at;
    for (uint32_t i = 1; i <= 6; ++i) {
      at.push_back(start + i * 10 * kTick + 1200);
      chip.clock().schedule_at(at.back(), [&chip] { chip.bt_baseband().frame_sync_pulse(); });
    }
    chip.run_for(70 * kTick + 20 * kMs);
    bt.host.collect();
    const auto captures = of_code(bt.host.events, 0x4E);
    ASSERT_EQ(captures.size(), filter == 0 ? 6u : 2u);
    // Each with the clock of its pulse: the tick count with bits 0-1 cleared, and the
    // microseconds into the slot.
    const uint64_t pulse = at[5];  // the sixth pulse is reported with either filter
    const uint32_t ticks = static_cast<uint32_t>(pulse / kTick) & 0x0FFFFFFF;
    const uint32_t fraction = static_cast<uint32_t>((pulse % kTick) * 10 / 12);
    const Bytes& e = captures.back();
    ASSERT_EQ(e.size(), 11u);
    EXPECT_EQ(e[2] | e[3] << 8, 1);
    EXPECT_EQ(e[4], 1);
    const uint32_t clock = e[5] | e[6] << 8 | e[7] << 16 | static_cast<uint32_t>(e[8]) << 24;
    EXPECT_EQ(clock, ticks & 0x0FFFFFFC);
    EXPECT_EQ(e[9] | e[10] << 8, fraction / 16 + 625 * (ticks & 3) / 2);
  }
  EXPECT_EQ(answer(bt, 0x140D, {1, 0, 0, 0, 0, 0}), Bytes{0});
}
