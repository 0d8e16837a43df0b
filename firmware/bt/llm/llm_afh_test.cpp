// Adaptive frequency hopping on fixture links: the host's classification through
// the test host reaching every AFH slave with LMP_set_AFH and its instant, the map
// in use before and after the instant, the four-channel rule, the assessment
// removing the channels the baseband hears badly (a device on the simulated air
// whose payloads break on those channels), the slave following its master
// (and refusing a map below 20 channels), and the slave's classification reports.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <tuple>
#include <vector>

#include "bt_air_link_test_support.h"
#include "bt_core.h"
#include "bt_hci_fixture.h"
#include "bt_timer.h"
#include "firmware_test.h"
#include "llm_afh.h"
#include "llm_data.h"
#include "llm_le.h"
#include "llm_link_jobs.h"
#include "llm_lmp_test_support.h"
#include "llm_pending.h"
#include "llm_test_task.h"
#include "peer_bt_device.h"
#include "pfal_coex.h"
#include "slc_afh.h"
#include "slc_dispatcher.h"

using namespace lmp_test;
using llm_test::on_task;
using bt_test::Bytes;

namespace {
constexpr uint64_t kMs = bt_test::kMs;
LLM_LmRecord* g_conn;
std::vector<Pdu> g_pdus;

// A link whose peer hops adaptively and classifies when `afh`, set up as the
// connection manager does before LMP_setup_complete; what it sent is dropped.
LLM_LmRecord* afh_link(sim::Chip& chip, bool master, uint16_t handle, bool afh = true) {
  static bool m, a;
  static uint16_t h;
  m = master;
  a = afh;
  h = handle;
  on_task(chip, [] {
    g_conn = make_link(m, h);
    if (!g_conn) return;
    g_conn->proc.remote_features[4] = a ? 0x18 : 0;
    g_conn->proc.poll_interval = 400;
    LLM_afhConnectionSetup(g_conn);
    g_pdus = sent(g_conn);
  });
  return g_conn;
}
std::vector<Pdu> take(sim::Chip& chip, LLM_LmRecord* conn) {
  static LLM_LmRecord* c;
  c = conn;
  on_task(chip, [] { g_pdus = sent(c); });
  return g_pdus;
}
// The receptions the assessment counts: a master link on the air whose device
// (no AFH of its own), once started, keeps sending data, every payload on channels
// 20-30 broken. The chip polls it every frame. Made before the AFH links, which
// stay off the air.
struct Interferer {
  std::unique_ptr<sim::BtPeerDevice> device;
  void start() const {
    device->corrupt_crc_on_channels(20, 30);
    device->send_l2cap(size_t{400000});
  }
};
Interferer interferer_on_20_to_30(sim::Chip& chip) {
  const bt_air_link::AirLink l = bt_air_link::master_link(chip, 5);
  Interferer i;
  if (!l.conn) return i;
  static LLM_LmRecord* c;
  c = l.conn;
  on_task(chip, [] { c->sched.poll_interval = 2; });
  i.device = std::make_unique<sim::BtPeerDevice>(chip.bt_baseband(), chip.clock(), bt_air_link::slave_of(l));
  return i;
}

// A slave piconet's queue is not served here: the test plays the baseband and runs
// the link's kind-28 job, checking it is posted at twice `instant` (slots).
void run_slave_instant(sim::Chip& chip, LLM_LmRecord* conn, uint32_t instant) {
  static LLM_LmRecord* c;
  static uint32_t at;
  static bool found;
  c = conn;
  at = (2 * instant) & 0x0FFFFFFC;
  found = false;
  on_task(chip, [] {
    BT_BufQueue* q = &c->link->piconet->jobs;
    for (uint8_t* b = q->head; b; b = BT_BufHeader(b)->next) {
      SLC_DispatchJob* job = SLC_Job(b);
      if (job->kind != 28 || job->context != reinterpret_cast<uintptr_t>(c->link)) continue;
      found = job->instant == at;
      (void)BT_BufQueueRemove(q, b);
      (void)SLC_JobStartTable[28](job);
      return;
    }
  });
  EXPECT_TRUE(found) << "the instant job at twice the instant";
  chip.run_for(2 * kMs);
}

// Virtual time until the baseband's kind-28 job has applied the link's map at its
// instant and the link manager has heard of it.
void pass_instant(sim::Chip& chip, LLM_LmRecord* conn) {
  for (int i = 0; i < 500 && conn->afh.instant_state != LLM_AFH_INSTANT_NONE; ++i) chip.run_for(10 * kMs);
  EXPECT_EQ(conn->afh.instant_state, LLM_AFH_INSTANT_NONE) << "the instant passed";
}
uint32_t instant_of(const Pdu& p) { return p[1] | p[2] << 8 | p[3] << 16 | static_cast<uint32_t>(p[4]) << 24; }
Bytes map_of(const Pdu& p) { return Bytes(p.begin() + 6, p.begin() + 16); }
// A map with channels first..last unused.
Bytes map_without(uint32_t first, uint32_t last) {
  Bytes m(LLM_AFH_DEFAULT_MAP, LLM_AFH_DEFAULT_MAP + 10);
  for (uint32_t c = first; c <= last; ++c) m[c / 8] = static_cast<uint8_t>(m[c / 8] & ~(1u << (c % 8)));
  return m;
}
bool uses(const Bytes& m, uint32_t c) { return (m[c / 8] >> (c % 8)) & 1; }
Bytes read_map(bt_test::Bt& bt, uint16_t handle) {
  auto events = bt_test::exchange(bt, {0x06, 0x14, 0x02, static_cast<uint8_t>(handle), 0x00});
  return events.empty() ? Bytes{} : events[0];
}
Bytes set_host(bt_test::Bt& bt, const Bytes& map) {
  Bytes cmd{0x3F, 0x0C, 0x0A};
  cmd.insert(cmd.end(), map.begin(), map.end());
  auto events = bt_test::exchange(bt, cmd);
  return events.empty() ? Bytes{} : events[0];
}
}  // namespace

FW_TEST(Afh, HostClassificationReachesEverySlaveAtItsInstant) {
  bt_test::Bt bt(chip);
  on_task(chip, [] { llm_afh_listeners = {}; });
  ASSERT_TRUE(LLM_getLocalFeatures()[5] & 0x08) << "an AFH-capable master";
  LLM_LmRecord* plain = afh_link(chip, true, 2, false);
  ASSERT_NE(plain, nullptr);
  EXPECT_TRUE(g_pdus.empty()) << "no AFH with a peer that cannot hop adaptively";
  LLM_LmRecord* a = afh_link(chip, true, 1);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(g_pdus.size(), 2u);
  EXPECT_EQ(g_pdus[0][0], 60 << 1);
  EXPECT_EQ(g_pdus[0][5], 1) << "enable";
  EXPECT_EQ(map_of(g_pdus[0]), Bytes(LLM_AFH_DEFAULT_MAP, LLM_AFH_DEFAULT_MAP + 10));
  EXPECT_EQ(g_pdus[1], ext(16, 0, {1, 0x40, 0x06, 0x80, 0x3E})) << "reports every 1-10 s";
  // Before the instant, and on the link without AFH: mode 0 and zeros.
  const Bytes off{0x0E, 0x11, 0x01, 0x06, 0x14, 0x00, 0x01, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(read_map(bt, 1), off);
  Bytes off2 = off;
  off2[6] = 2;
  EXPECT_EQ(read_map(bt, 2), off2);
  pass_instant(chip, a);
  EXPECT_EQ(a->afh.state, LLM_AFH_ON);
  LLM_LmRecord* b = afh_link(chip, true, 3);
  ASSERT_NE(b, nullptr);
  pass_instant(chip, b);

  // Channels 9-78 bad: every AFH slave gets a map of at least 20 channels, the nine
  // good ones first, with an instant 14 polls (5600 slots) ahead.
  static uint32_t clock_before, clock_after;
  on_task(chip, [] { clock_before = LLM_linkClock(g_conn->link) / 2; });
  EXPECT_EQ(set_host(bt, map_without(9, 78)), (Bytes{0x0E, 0x04, 0x01, 0x3F, 0x0C, 0x00}));
  on_task(chip, [] { clock_after = LLM_linkClock(g_conn->link) / 2; });
  Bytes map;
  for (LLM_LmRecord* c : {a, b}) {
    const std::vector<Pdu> pdus = take(chip, c);
    ASSERT_EQ(pdus.size(), 1u);
    ASSERT_EQ(pdus[0].size(), 16u);
    EXPECT_EQ(pdus[0][0], 60 << 1);
    map = map_of(pdus[0]);
    EXPECT_EQ(LLM_afhUsedChannels(map.data()), LLM_AFH_MIN_CHANNELS);
    for (uint32_t ch = 0; ch < 9; ++ch) EXPECT_TRUE(uses(map, ch)) << ch;
    EXPECT_GE(instant_of(pdus[0]), (clock_before + 5600) & ~1u);
    EXPECT_LE(instant_of(pdus[0]), clock_after + 5600);
    EXPECT_EQ(c->afh.state, LLM_AFH_CHANGING);
    // Until the instant the link hears both maps.
    EXPECT_EQ(c->afh.current, c->afh.union_map);
  }
  EXPECT_TRUE(take(chip, plain).empty());
  // Coexistence's excluded range is the longest run of channels the map in use leaves out.
  uint32_t best = 0, first = 78, last = 0;
  for (uint32_t c = 0, run = 0; c < 79; ++c) {
    run = uses(map, c) ? 0 : run + 1;
    if (run > best) best = run, first = c + 1 - run, last = c;
  }
  uint8_t got_first = 0, got_last = 0;
  PFAL_COEX_GetExcludedRange(&got_first, &got_last);
  EXPECT_EQ(got_first, first) << "coexistence hears of the map in use";
  EXPECT_EQ(got_last, last);
  // The LE classification follows the host's: data channel k from BR/EDR 2k + 2
  // (k up to 10) or 2k + 4.
  for (uint32_t k = 0; k < 37; ++k) {
    const uint32_t ch = k <= 10 ? 2 * k + 2 : 2 * k + 4;
    EXPECT_EQ(LLM_leHostChannels[k / 8] >> (k % 8) & 1, LLM_afh.host_map[ch / 8] >> (ch % 8) & 1) << k;
  }

  // The instant: mode 1 and the new map.
  pass_instant(chip, a);
  const Bytes on = read_map(bt, 1);
  ASSERT_EQ(on.size(), 19u);
  EXPECT_EQ(on[5], 0x00);
  EXPECT_EQ(on[8], 1);
  EXPECT_EQ(Bytes(on.begin() + 9, on.end()), map);
  EXPECT_EQ(a->afh.current, a->afh.in_use);
  // Assessment mode: read back, a value above 1 refused.
  EXPECT_EQ(bt_test::exchange(bt, {0x48, 0x0C, 0x00})[0], (Bytes{0x0E, 0x05, 0x01, 0x48, 0x0C, 0x00, 0x01}));
  EXPECT_EQ(bt_test::exchange(bt, {0x49, 0x0C, 0x01, 0x02})[0][5], 0x12);
  EXPECT_EQ(bt_test::exchange(bt, {0x49, 0x0C, 0x01, 0x00})[0], (Bytes{0x0E, 0x04, 0x01, 0x49, 0x0C, 0x00}));
  EXPECT_EQ(bt_test::exchange(bt, {0x48, 0x0C, 0x00})[0][6], 0x00);
}

// A map differing in four channels or fewer from the one in use is not sent.
// The link controller assesses channels (and may take an idle link's frame for
// it) only while the link manager needs a classification: a master link whose
// peer hops adaptively, with the host's assessment mode on; a link without AFH
// or the host's mode off ends it.
FW_TEST(Afh, TheLinkControllerAssessesOnlyWhileALinkNeedsIt) {
  bt_test::Bt bt(chip);
  static uint32_t enabled;
  auto assessing = [&] {
    on_task(chip, [] { enabled = SLC_AFH_Enabled(); });
    return enabled;
  };
  chip.run_for(2000 * kMs);  // the first run of the reset is over
  EXPECT_EQ(assessing(), 0u) << "no link";
  ASSERT_NE(afh_link(chip, true, 2, false), nullptr);
  EXPECT_EQ(assessing(), 0u) << "a peer that cannot hop adaptively";
  ASSERT_NE(afh_link(chip, true, 1), nullptr);
  EXPECT_EQ(assessing(), 1u);
  EXPECT_EQ(bt_test::exchange(bt, {0x49, 0x0C, 1, 0})[0], (Bytes{0x0E, 0x04, 0x01, 0x49, 0x0C, 0x00}));
  EXPECT_EQ(assessing(), 0u) << "the host's assessment mode off";
  EXPECT_EQ(bt_test::exchange(bt, {0x49, 0x0C, 1, 1})[0], (Bytes{0x0E, 0x04, 0x01, 0x49, 0x0C, 0x00}));
  EXPECT_EQ(assessing(), 1u);
}

FW_TEST(Afh, FourChangedChannelsSendNothingFiveSend) {
  bt_test::Bt bt(chip);
  LLM_LmRecord* a = afh_link(chip, true, 1);
  ASSERT_NE(a, nullptr);
  pass_instant(chip, a);
  static const struct {
    uint32_t first, last;
    bool sent;
  } kCases[] = {
      {0, 9, true},    // 10 channels out of 79
      {0, 13, false},  // 4 more
      {0, 14, true},   // 5 more than the map in use
      {0, 14, false},  // the same
      {4, 14, false},  // 4 back
      {5, 14, true},   // 5 back
  };
  for (const auto& k : kCases) {
    set_host(bt, map_without(k.first, k.last));
    const std::vector<Pdu> pdus = take(chip, a);
    EXPECT_EQ(pdus.size(), k.sent ? 1u : 0u) << k.first << "-" << k.last;
    if (!pdus.empty()) {
      EXPECT_EQ(map_of(pdus[0]), map_without(k.first, k.last));
      pass_instant(chip, a);
    }
  }
}

// The baseband hears channels 20-30 badly for a few seconds: the assessment finds
// the interferer and the map leaves the channels (with their pair and band mates).
FW_TEST(Afh, BadReceptionsOnChannels20To30RemoveThem) {
  bt_test::Bt bt(chip);
  const Interferer noise = interferer_on_20_to_30(chip);
  ASSERT_NE(noise.device, nullptr);
  LLM_LmRecord* a = afh_link(chip, true, 1);
  ASSERT_NE(a, nullptr);
  pass_instant(chip, a);
  EXPECT_EQ(LLM_afh.state, LLM_AFH_EVALUATING) << "a master link with AFH on both sides needs assessment";
  on_task(chip, [] { bt_core_timer_start(BT_TIMER_PERIODIC_1S, 1000, BT_TIMER_UNIT_MS); });
  noise.start();
  std::vector<Pdu> pdus;
  for (int second = 0; second < 5 && pdus.empty(); ++second) {
    chip.run_for(1000 * kMs);
    bt.host.collect();
    pdus = take(chip, a);
  }
  ASSERT_EQ(pdus.size(), 1u) << "the detection's map goes out";
  const Bytes map = map_of(pdus[0]);
  for (uint32_t c = 0; c < LLM_AFH_CHANNELS; ++c) EXPECT_EQ(uses(map, c), c < 20 || c > 31) << c;
  EXPECT_GT(LLM_afh.interferer_count, 0u);
  // The bands 20-23 and 24-27 (four bad channels each) lead the table, which runs
  // from the highest score down and holds band 28-31 too.
  EXPECT_TRUE(LLM_afh.interferers[0].band == 5 || LLM_afh.interferers[0].band == 6) << +LLM_afh.interferers[0].band;
  bool bands[3] = {};
  for (uint32_t i = 0; i < LLM_afh.interferer_count; ++i) {
    if (i) {
      EXPECT_LE(LLM_afh.interferers[i].score, LLM_afh.interferers[i - 1].score) << i;
    }
    const uint8_t b = LLM_afh.interferers[i].band;
    if (b >= 5 && b <= 7) bands[b - 5] = true;
  }
  EXPECT_TRUE(bands[0] && bands[1] && bands[2]);
  // Assessment off: the classification is forgotten and all channels come back.
  pass_instant(chip, a);
  EXPECT_EQ(bt_test::exchange(bt, {0x49, 0x0C, 0x01, 0x00})[0][5], 0x00);
  pdus = take(chip, a);
  ASSERT_EQ(pdus.size(), 1u);
  EXPECT_EQ(map_of(pdus[0]), Bytes(LLM_AFH_DEFAULT_MAP, LLM_AFH_DEFAULT_MAP + 10));
}

// A slave follows LMP_set_AFH at the instant; it refuses a map below 20 channels
// with 0x1E, keeps its map, and ignores LMP_set_AFH during a role switch.
FW_TEST(Afh, SlaveFollowsItsMasterAtTheInstant) {
  bt_test::Bt bt(chip);
  LLM_LmRecord* s = afh_link(chip, false, 1);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(g_pdus.empty()) << "the master decides";
  static Pdu pdu;
  static uint32_t now;
  static uint32_t instant;
  auto receive = [&](uint32_t ahead, uint8_t mode, const Bytes& map) {
    on_task(chip, [] { now = LLM_linkClock(g_conn->link) / 2; });
    instant = (now + ahead) & ~1u;
    pdu = {60 << 1, static_cast<uint8_t>(instant), static_cast<uint8_t>(instant >> 8),
           static_cast<uint8_t>(instant >> 16), static_cast<uint8_t>(instant >> 24), mode};
    pdu.insert(pdu.end(), map.begin(), map.end());
    on_task(chip, [] { rx(g_conn, pdu); });
    return take(chip, s);
  };
  const Bytes forty = map_without(40, 78);
  // An instant 0x20000 slots on: all four octets of it count.
  EXPECT_TRUE(receive(0x20000 + 200, 1, forty).empty());
  EXPECT_EQ(s->afh.state, LLM_AFH_ENABLING);
  EXPECT_EQ(s->afh.instant_state, LLM_AFH_INSTANT_POSTED);
  EXPECT_EQ(s->afh.current, nullptr) << "all channels until the instant";
  run_slave_instant(chip, s, instant);
  EXPECT_EQ(s->afh.state, LLM_AFH_ON);
  ASSERT_NE(s->afh.current, nullptr);
  EXPECT_EQ(Bytes(s->afh.current, s->afh.current + 10), forty);
  EXPECT_EQ(read_map(bt, 1)[8], 1);

  // Nineteen channels: refused, the map stays.
  EXPECT_EQ(receive(200, 1, map_without(19, 78)), (std::vector<Pdu>{op(4, 0, {60, 0x1E})}));
  EXPECT_EQ(s->afh.state, LLM_AFH_ON);
  EXPECT_EQ(Bytes(s->afh.current, s->afh.current + 10), forty);
  // During a role switch: logged and ignored.
  on_task(chip, [] { g_conn->proc.role_switch = 1; });
  EXPECT_TRUE(receive(200, 1, map_without(30, 78)).empty());
  EXPECT_EQ(s->afh.state, LLM_AFH_ON);
  EXPECT_EQ(s->afh.instant_state, LLM_AFH_INSTANT_NONE);
  on_task(chip, [] { g_conn->proc.role_switch = 0; });
  // Disable: all channels again after the instant.
  EXPECT_TRUE(receive(200, 0, forty).empty());
  EXPECT_EQ(s->afh.state, LLM_AFH_DISABLING);
  run_slave_instant(chip, s, instant);
  EXPECT_EQ(s->afh.state, LLM_AFH_OFF);
  EXPECT_EQ(s->afh.current, nullptr);
  // A detach withdraws a queued instant job: no job is left naming the link.
  EXPECT_TRUE(receive(200, 1, forty).empty());
  static uint32_t named;
  on_task(chip, [] {
    LLM_postDetachJob(g_conn->link);
    named = 0;
    for (uint8_t* b = g_conn->link->piconet->jobs.head; b; b = BT_BufHeader(b)->next)
      named += SLC_Job(b)->kind == 28 && SLC_Job(b)->context == reinterpret_cast<uintptr_t>(g_conn->link);
  });
  EXPECT_EQ(named, 0u);
}

// A master keeps a slave's classification; a short one is refused and changes nothing.
FW_TEST(Afh, MasterKeepsTheSlavesClassificationAndRefusesAShortOne) {
  bt_test::Bt bt(chip);
  LLM_LmRecord* a = afh_link(chip, true, 1);
  ASSERT_NE(a, nullptr);
  pass_instant(chip, a);
  static Pdu pdu;
  pdu = ext(17, 1, {0x55, 0x55, 0x55});
  on_task(chip, [] { rx(g_conn, pdu); });
  EXPECT_EQ(take(chip, a), (std::vector<Pdu>{ext(2, 1, {127, 17, 0x1E})}));
  EXPECT_EQ(a->afh.have_class, 0);
  // Channels 0-15 bad (pairs 0-7) by the slave: the next map leaves them out.
  pdu = ext(17, 1, {0xFF, 0xFF, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x15});
  on_task(chip, [] {
    rx(g_conn, pdu);
    LLM_afhMapUpdate();
  });
  EXPECT_EQ(a->afh.have_class, 1);
  const std::vector<Pdu> change = take(chip, a);
  ASSERT_EQ(change.size(), 1u);
  EXPECT_EQ(map_of(change[0]), map_without(0, 15));
}

// A slave asked for reports sends one at once; a change before its interval has
// passed waits for a later tick.
FW_TEST(Afh, SlaveReportWaitsForItsInterval) {
  bt_test::Bt bt(chip);
  const Interferer noise = interferer_on_20_to_30(chip);
  ASSERT_NE(noise.device, nullptr);
  LLM_LmRecord* s = afh_link(chip, false, 1);
  ASSERT_NE(s, nullptr);
  static Pdu pdu;
  pdu = ext(16, 0, {1, 0x40, 0x06, 0x80, 0x3E});
  on_task(chip, [] { rx(g_conn, pdu); });
  std::vector<Pdu> pdus = take(chip, s);
  ASSERT_EQ(pdus.size(), 1u);
  EXPECT_EQ(pdus[0], ext(17, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0})) << "nothing assessed yet: all unknown";
  EXPECT_EQ(LLM_afh.state, LLM_AFH_EVALUATING) << "a reporting slave needs assessment";
  // The baseband hears the device's data for a while; then evaluation and
  // detection on the task, within the second: the report waits.
  noise.start();
  chip.run_for(800 * kMs);
  bt.host.collect();
  on_task(chip, [] {
    for (int i = 0; i < 2; ++i) {
      LLM_afh.countdown = 1;
      LLM_afhTick();
    }
  });
  EXPECT_TRUE(take(chip, s).empty());
  EXPECT_TRUE(s->afh.report_flags & LLM_AFH_REPORT_PENDING);
  chip.run_for(1100 * kMs);
  on_task(chip, [] { LLM_afhTick(); });
  pdus = take(chip, s);
  ASSERT_EQ(pdus.size(), 1u);
  ASSERT_EQ(pdus[0].size(), 12u);
  EXPECT_EQ(pdus[0][2 + 10 / 4] >> (10 % 4 * 2) & 3, 3) << "pair 10 (channels 20-21) bad";
  EXPECT_EQ(pdus[0][2] & 3, 1) << "pair 0 good";
  EXPECT_FALSE(s->afh.report_flags & LLM_AFH_REPORT_PENDING);
}

namespace {
// A map using exactly the channels in [first, last] ranges given as pairs.
Bytes map_of_ranges(std::initializer_list<std::pair<uint32_t, uint32_t>> ranges) {
  Bytes m(10, 0);
  for (const auto& r : ranges)
    for (uint32_t c = r.first; c <= r.second; ++c) m[c / 8] = static_cast<uint8_t>(m[c / 8] | 1u << (c % 8));
  return m;
}
// Pair classes: every pair k of [first, last] set to v (0 unknown, 1 good, 3 bad).
void set_pairs(Bytes& pairs, uint32_t first, uint32_t last, uint8_t v) {
  for (uint32_t k = first; k <= last; ++k)
    pairs[k / 4] = static_cast<uint8_t>((pairs[k / 4] & ~(3u << (k % 4 * 2))) | v << (k % 4 * 2));
}
}  // namespace

// The map computation with no slave reports: a channel the host allows and no
// assessment says bad is used; short of the minimum, the host-allowed bad channels
// come next in channel order, then the channels the host leaves out (good ones
// first). The output only changes when more than four channels differ.
FW_TEST(Afh, ComputedMapTakesTheBestChannelClassesFirst) {
  const Bytes all = map_of_ranges({{0, 78}});
  const Bytes none(10, 0);
  struct Case {
    const char* what;
    std::vector<std::tuple<uint32_t, uint32_t, uint8_t>> pairs;  // first pair, last pair, class
    Bytes host;
    uint32_t minimum;
    Bytes want;
  };
  const std::vector<Case> cases = {
      {"all unknown, all allowed", {}, all, 20, all},
      {"host allows 0-9: the next ten in order", {}, map_of_ranges({{0, 9}}), 20, map_of_ranges({{0, 19}})},
      {"host allows 0-9, minimum 10", {}, map_of_ranges({{0, 9}}), 10, map_of_ranges({{0, 9}})},
      {"host allows 0-9, minimum 11", {}, map_of_ranges({{0, 9}}), 11, map_of_ranges({{0, 10}})},
      {"channels 0-39 bad", {{0, 19, 3}}, all, 20, map_of_ranges({{40, 78}})},
      {"class 2 counts as bad", {{0, 19, 2}}, all, 20, map_of_ranges({{40, 78}})},
      {"good channels are used", {{0, 19, 1}}, all, 20, all},
      // 70-78 are left (9): the allowed bad channels 10-20 come before the
      // channels 0-9 the host leaves out.
      {"bad 0-69, host leaves out 0-9", {{0, 34, 3}}, map_without(0, 9), 20, map_of_ranges({{10, 20}, {70, 78}})},
      // Nothing allowed: good channels (60-78) before unknown ones (0 first).
      {"nothing allowed", {{30, 39, 1}}, none, 20, map_of_ranges({{0, 0}, {60, 78}})},
      {"nothing allowed, bad below unknown", {{0, 0, 3}}, none, 5, map_of_ranges({{2, 6}})},
      {"nothing allowed, minimum 0", {}, none, 0, none},
  };
  for (const Case& c : cases) {
    Bytes pairs(10, 0);
    for (const auto& p : c.pairs) set_pairs(pairs, std::get<0>(p), std::get<1>(p), std::get<2>(p));
    Bytes out(10, 0);
    const bool changed = LLM_afhComputeMap(out.data(), pairs.data(), c.host.data(), c.minimum);
    EXPECT_EQ(out, c.want) << c.what;
    EXPECT_EQ(changed, c.want != none) << c.what;
  }

  // Four channels differing keep the output; five replace it.
  Bytes pairs(10, 0);
  Bytes out = map_without(0, 3);
  EXPECT_FALSE(LLM_afhComputeMap(out.data(), pairs.data(), all.data(), 20));
  EXPECT_EQ(out, map_without(0, 3));
  out = map_without(0, 4);
  EXPECT_TRUE(LLM_afhComputeMap(out.data(), pairs.data(), all.data(), 20));
  EXPECT_EQ(out, all);

  // With channel exclusion on, the configured channels count as left out by the host.
  LLM_afhSettings.exclude_channels = 1;
  out = Bytes(10, 0);
  EXPECT_TRUE(LLM_afhComputeMap(out.data(), pairs.data(), all.data(), 20));
  EXPECT_EQ(out, map_of_ranges({{2, 77}}));
  LLM_afhSettings.exclude_channels = 0;

  EXPECT_EQ(LLM_afhUsedChannels(all.data()), 79u);
  const Bytes with79(10, 0xFF);
  EXPECT_EQ(LLM_afhUsedChannels(with79.data()), 79u) << "bit 79 is no channel";
  EXPECT_EQ(LLM_afhUsedChannels(map_of_ranges({{0, 0}, {78, 78}}).data()), 2u);
}

// A slave's classification on a master link: a pair it reports bad leaves the map
// even when the host allows it; one it reports good stays in.
FW_TEST(Afh, ComputedMapHeedsTheSlavesReports) {
  bt_test::Bt bt(chip);
  LLM_LmRecord* m = afh_link(chip, true, 1);
  ASSERT_NE(m, nullptr);
  on_task(chip, [] {
    Bytes cls(10, 0);
    set_pairs(cls, 0, 4, 3);  // channels 0-9 bad
    set_pairs(cls, 5, 5, 1);  // channels 10-11 good
    std::memcpy(g_conn->afh.slave_class, cls.data(), 10);
    g_conn->afh.have_class = 1;
  });
  const Bytes all = map_of_ranges({{0, 78}});
  Bytes pairs(10, 0);
  Bytes out(10, 0);
  EXPECT_TRUE(LLM_afhComputeMap(out.data(), pairs.data(), all.data(), 20));
  EXPECT_EQ(out, map_of_ranges({{10, 78}}));
  // Our own assessment bad on 10-11: the slave's good report does not lift them
  // above the channels it reports bad (bit 1 against bit 2 of the score).
  set_pairs(pairs, 5, 5, 3);
  for (const auto& [minimum, want] : std::vector<std::pair<uint32_t, Bytes>>{
           {71, map_of_ranges({{0, 3}, {12, 78}})},
           {77, map_of_ranges({{0, 9}, {12, 78}})},
           {78, map_of_ranges({{0, 10}, {12, 78}})},
       }) {
    out = Bytes(10, 0);
    EXPECT_TRUE(LLM_afhComputeMap(out.data(), pairs.data(), all.data(), minimum)) << minimum;
    EXPECT_EQ(out, want) << minimum;
  }
  on_task(chip, [] { g_conn->afh.have_class = 0; });
  out = Bytes(10, 0);
  EXPECT_TRUE(LLM_afhComputeMap(out.data(), Bytes(10, 0).data(), all.data(), 20));
  EXPECT_EQ(out, all) << "no classification kept: the reports are ignored";
}

FW_TEST(Afh, AssessmentModeAndReadMapWithoutALink) {
  bt_test::Bt bt(chip);
  static uint8_t st[3], mode[2], read;
  static uint8_t out[10];
  on_task(chip, [] {
    st[0] = LLM_afhWriteAssessmentMode(2);
    st[1] = LLM_afhWriteAssessmentMode(1);
    mode[0] = LLM_afh.host_mode;
    st[2] = LLM_afhWriteAssessmentMode(0);
    mode[1] = LLM_afh.host_mode;
    std::memset(out, 0xAA, sizeof out);
    read = LLM_afhReadMap(nullptr, out);
  });
  EXPECT_EQ(st[0], 0x12) << "mode 2 is an invalid parameter";
  EXPECT_EQ(st[1], 0);
  EXPECT_EQ(st[2], 0);
  EXPECT_EQ(mode[0], 1);
  EXPECT_EQ(mode[1], 0);
  EXPECT_EQ(read, 0);
  EXPECT_EQ(Bytes(out, out + 10), Bytes(10, 0));
}

// The evaluation's bad ratio, 400 x bad / samples (400 when bad exceeds them, 0
// without samples), against the ACL threshold while no voice link runs: at or
// over it the assessment turns to detection. A detection that keeps its history
// finds a band again in its one entry, not in a second, and clears the counters.
FW_TEST(Afh, TheEvaluationRatioAndOneInterfererEntryPerBand) {
  bt_test::Bt bt(chip);
  struct Row {
    uint8_t bad, samples;
    uint16_t threshold;
    bool detect;
  };
  static const Row rows[] = {
      {30, 100, 120, true}, {29, 100, 120, false}, {200, 100, 400, true}, {200, 100, 401, false}, {0, 0, 1, false},
  };
  static uint8_t state[std::size(rows)];
  static uint32_t count, band, count_again, centre, moved;
  static std::vector<int> blocked;
  static bool cleared;
  on_task(chip, [] {
    const LLM_AfhSettings saved = LLM_afhSettings;
    const LLM_AfhContext saved_ctx = LLM_afh;
    LLM_afhSettings.sco_threshold = 1000;
    LLM_afhSettings.detection_allowed = 1;
    for (size_t i = 0; i < std::size(rows); ++i) {
      std::memset(&SLC_AFH_counters, 0, sizeof SLC_AFH_counters);
      SLC_AFH_counters.level_sum[3] = rows[i].bad;
      SLC_AFH_counters.samples[3] = rows[i].samples;
      LLM_afhSettings.acl_threshold = rows[i].threshold;
      LLM_afh.state = LLM_AFH_EVALUATING;
      LLM_afhEvaluate();
      state[i] = LLM_afh.state;
    }
    LLM_afhSettings.keep_history = 1;
    LLM_afhSettings.min_samples = 1;
    LLM_afhSettings.band_minimum = 1;
    LLM_afhSettings.lifetime = 10;
    LLM_afh.interferer_count = 0;
    for (int run = 0; run < 2; ++run) {
      std::memset(&SLC_AFH_counters, 0, sizeof SLC_AFH_counters);
      for (uint32_t c = 20; c < 24; ++c) SLC_AFH_counters.level_sum[c] = 50, SLC_AFH_counters.samples[c] = 60;
      LLM_afh.state = LLM_AFH_DETECTING;
      LLM_afhDetect();
      (run == 0 ? count : count_again) = LLM_afh.interferer_count;
    }
    cleared = true;
    for (uint32_t c = 0; c < LLM_AFH_CHANNELS; ++c) cleared &= !SLC_AFH_counters.samples[c] && !SLC_AFH_counters.level_sum[c];
    band = LLM_afh.interferers[0].band;
    centre = LLM_afh.centre;
    // Band 10 (centre channel 41) next, with blocking 3 channels either side: the
    // centre moves a quarter of the way, (3 x 21 + 41) / 4 = 26.
    LLM_afhSettings.block_around_centre = 1;
    LLM_afhSettings.block_width = 3;
    std::memset(&SLC_AFH_counters, 0, sizeof SLC_AFH_counters);
    for (uint32_t c = 40; c < 44; ++c) SLC_AFH_counters.level_sum[c] = 50, SLC_AFH_counters.samples[c] = 60;
    LLM_afh.state = LLM_AFH_DETECTING;
    LLM_afhDetect();
    moved = LLM_afh.centre;
    blocked.clear();
    for (uint32_t c = 0; c < LLM_AFH_CHANNELS; ++c)
      if (LLM_afh.cls[c] == 3) blocked.push_back(static_cast<int>(c));
    LLM_afhSettings = saved;
    LLM_afh = saved_ctx;
  });
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(state[i], rows[i].detect ? LLM_AFH_DETECTING : LLM_AFH_EVALUATING);
  }
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(count_again, 1u) << "band 5 again";
  EXPECT_EQ(band, 5u);
  EXPECT_EQ(centre, 21u) << "band 5's centre channel, 4 x 5 + 1";
  EXPECT_EQ(moved, 26u);
  EXPECT_EQ(blocked, (std::vector<int>{20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 40, 41, 42, 43}))
      << "bands 5 and 10, and 23..29 around the centre";
  EXPECT_TRUE(cleared) << "a detection starts the counters afresh";
}
