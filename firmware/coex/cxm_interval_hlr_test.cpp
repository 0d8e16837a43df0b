// The interval handlers called one at a time on a booted manager, with the state
// they read set by hand: the A2DP role workaround's WLAN run, the long sniff
// protection and the enhanced-A2DP WLAN part. Each latched clock read costs 2 us.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cxm_acl_test_support.h"
#include "cxm_test_support.h"
#include "firmware_test.h"

using namespace cxm_test;

namespace {

constexpr uint32_t kSlack = 12;  // us lost to the latched clock reads before the decision

// Runs `body` (a handler and what it needs) on the rig and returns the interval it built.
template <class Body>
CxM_IntervalDescriptor interval_after(Rig& rig, Body body) {
  CxM_IntervalDescriptor d{};
  rig.run([&] {
    body();
    d = CxM_IntervalInfo.d;
  });
  return d;
}

// The fields an interval should hold; a field left at kUnchecked is not looked at.
constexpr uint32_t kUnchecked = ~0u;
struct Fields {
  uint32_t type, owner, nominal = kUnchecked, duration = kUnchecked, max = kUnchecked, prot = kUnchecked,
                        grant = kUnchecked, cts2s = kUnchecked;
};
void expect_fields(const CxM_IntervalDescriptor& d, const Fields& f, const std::string& what = "") {
  EXPECT_EQ(d.type, f.type) << what;
  EXPECT_EQ(d.owner, f.owner) << what;
  const struct {
    const char* name;
    uint32_t got, want;
  } rest[] = {{"nominal", d.nominal, f.nominal}, {"duration", d.duration, f.duration}, {"max", d.max, f.max},
              {"prot", d.prot, f.prot},          {"grant", d.grant, f.grant},          {"cts2s", d.cts2s, f.cts2s}};
  for (const auto& r : rest) {
    if (r.want != kUnchecked) {
      EXPECT_EQ(r.got, r.want) << what << " " << r.name;
    }
  }
}

struct WlanStart {
  bool seen = false;
  uint32_t nominal = 0, max = 0, prot = 0, cts2s = 0;
};
// The first WLAN start recorded from call `from` on, within 100 us of the first
// call's time (a handler that re-arms itself runs again later in the same step).
WlanStart first_start(size_t from) {
  const auto& t = wlan().timed;
  for (size_t i = from; i < t.size(); ++i) {
    unsigned n, m, p, c, h, a;
    if (t[i].first > t[from].first + 100) break;
    if (std::sscanf(t[i].second.c_str(), "coexWlanStartInterval(%u,%u,%u,%u,%u,%u)", &n, &m, &p, &c, &h, &a) == 6)
      return {true, n, m, p, c};
  }
  return {};
}
// Microseconds from call `from` to the first WLAN start after `from` + 100 us: the
// handler's next run when it re-armed itself; 0 when there is none.
double next_run_after(size_t from) {
  const auto& t = wlan().timed;
  for (size_t i = from; i < t.size(); ++i)
    if (t[i].first > t[from].first + 100 && t[i].second.rfind("coexWlanStartInterval(", 0) == 0)
      return static_cast<double>(t[i].first - t[from].first);
  return 0;
}
// Marks the time a step begins with a call of its own.
size_t mark() {
  wd::log("step");
  return wlan().timed.size() - 1;
}

// One ACL link in use (handle 1) with the profile bits, the governing session 0 in `state`.
void one_link(uint8_t profile, uint32_t state) {
  for (CxM_AclEntry& e : CxM_State.acl) e = {};
  CxM_State.acl[0].handle = 1;
  CxM_State.acl[0].aclActive = 1;
  CxM_State.acl[0].profile = profile;
  CxM_WlanSession.governing = 0;
  CxM_WlanSession.state[0] = state;
}

void reset_role_rings(uint32_t nominal, uint32_t run, uint32_t ext) {
  auto& iv = CxM_IntervalInfo;
  iv.dynLongWlanNomLenUs = nominal;
  iv.maxWlanRun = nominal;
  iv.wlanRun = run;
  iv.extCounter = ext;
  iv.limits[0] = 10;
  iv.roleIndex = 0;
  iv.noaCounter = 0;
  for (int i = 0; i < 10; ++i) iv.extRing[i] = iv.dRing[i] = 0;
}

}  // namespace

FW_TEST(CxmIntervalHandlers, RoleWorkaroundBoundsAndStepsTheWlanRun) {
  Rig rig(chip);
  rig.register_both();
  // The maximum: 20000 us for a link with profile bit 0 beside a station (nominal above 20000), the
  // nominal otherwise; the run is cut to it, then raised by 5000 while no extension
  // reached the limit, up to the maximum.
  struct Row {
    const char* what;
    uint8_t profile;
    uint32_t state, nominal, max_before, run;
    uint32_t max, run_after;
  } rows[] = {
      {"profile bit 0 beside a station: 20000", 0x1, W_DHCP, 40000, 40000, 40000, 20000, 20000},
      {"profile bit 0, nominal at 20000: the maximum it had", 0x1, W_DHCP, 20000, 18000, 15000, 18000, 18000},
      {"profile bit 0, nominal 20001: 20000", 0x1, W_DHCP, 20001, 18000, 15000, 20000, 20000},
      {"profile bit 0 beside a P2P client: the nominal", 0x1, W_P2P_CLIENT, 40000, 20000, 30000, 40000, 35000},
      {"profile bit 0 beside a P2P GO: the nominal", 0x1, W_GO, 40000, 20000, 38000, 40000, 40000},
      {"no profile bit 0 (A2DP only): the nominal, raised by 5000", ACL_PROFILE_A2DP, W_DHCP, 40000, 20000, 30000, 40000, 35000},
  };
  for (const Row& r : rows) {
    rig.run([&] {
      one_link(r.profile, r.state);
      reset_role_rings(r.nominal, r.run, 0);
      CxM_IntervalInfo.maxWlanRun = r.max_before;
      CxM_Interval_roleWorkaround();
    });
    EXPECT_EQ(CxM_IntervalInfo.maxWlanRun, r.max) << r.what;
    EXPECT_EQ(CxM_IntervalInfo.wlanRun, r.run_after) << r.what;
  }
  // With no link active only the maximum is applied: the run is not raised.
  rig.run([] {
    one_link(0, W_DHCP);
    CxM_State.acl[0].aclActive = 0;
    reset_role_rings(40000, 30000, 0);
    CxM_Interval_roleWorkaround();
  });
  EXPECT_EQ(CxM_IntervalInfo.wlanRun, 30000u);
  EXPECT_EQ(CxM_IntervalInfo.roleIndex, 0u);
}

FW_TEST(CxmIntervalHandlers, RoleWorkaroundLowersTheRunOnceTenExtensionsReachTheLimit) {
  Rig rig(chip);
  rig.register_both();
  // Extensions at the limit (10) enter the ring of 10; the measured length is 0, so
  // only a full ring lowers the run by 5000, never below 20000; a ring holding some
  // leaves it alone.
  struct Row {
    uint32_t run, calls, ext;
    uint32_t run_after;
  } rows[] = {
      {40000, 9, 10, 40000}, {40000, 10, 10, 35000}, {40000, 12, 10, 25000},
      {26000, 10, 10, 21000}, {25000, 10, 10, 20000}, {24000, 10, 10, 20000},
      {40000, 10, 9, 40000},  // below the limit: raised, capped at the maximum
  };
  for (const Row& r : rows) {
    rig.run([&] {
      one_link(0, W_DHCP);
      reset_role_rings(40000, r.run, r.ext);
      for (uint32_t i = 0; i < r.calls; ++i) CxM_Interval_roleWorkaround();
    });
    EXPECT_EQ(CxM_IntervalInfo.wlanRun, r.run_after) << r.run << " after " << r.calls << " calls, ext " << r.ext;
    EXPECT_EQ(CxM_IntervalInfo.roleIndex, r.calls % 10) << "the ring of 10 wraps";
  }
}

FW_TEST(CxmIntervalHandlers, RoleWorkaroundBesideAGoCountsIntervalsWithoutAChangeForTheNoa) {
  Rig rig(chip);
  rig.register_both();
  // Unchanged run (at its maximum), NoA off: the counter counts up, and above 400 it
  // restarts (the NoA is asked for) before counting this interval.
  struct Row {
    uint32_t counter, run;
    uint8_t noa;
    uint32_t counter_after;
  } rows[] = {
      {0, 40000, 0, 1}, {400, 40000, 0, 401}, {401, 40000, 0, 1},
      {401, 40000, 1, 401},  // NoA on and nothing changed: left alone
      {77, 30000, 1, 0},     // raised: a change restarts the count
      {77, 30000, 0, 0},
      {77, 35000, 0, 0},  // raised onto the maximum exactly: still a change
  };
  for (const Row& r : rows) {
    rig.run([&] {
      one_link(0, W_GO);
      reset_role_rings(40000, r.run, 0);
      CxM_IntervalInfo.noaCounter = r.counter;
      CxM_State.noa.active = r.noa;
      CxM_Interval_roleWorkaround();
    });
    EXPECT_EQ(CxM_IntervalInfo.noaCounter, r.counter_after) << r.counter << " run " << r.run << " noa " << int{r.noa};
  }
  // A lowering that lands on 20000 from 25000 is a change too.
  rig.run([] {
    one_link(0, W_GO);
    reset_role_rings(40000, 25000, 10);
    for (int i = 0; i < 9; ++i) CxM_Interval_roleWorkaround();
    CxM_IntervalInfo.noaCounter = 50;
    CxM_State.noa.active = 0;
    CxM_Interval_roleWorkaround();
  });
  EXPECT_EQ(CxM_IntervalInfo.wlanRun, 20000u);
  EXPECT_EQ(CxM_IntervalInfo.noaCounter, 0u);
  // Some extensions at the limit, not ten: the run is neither lowered nor raised, and
  // the interval counts as one without a change.
  rig.run([] {
    one_link(0, W_GO);
    reset_role_rings(40000, 30000, 10);
    CxM_IntervalInfo.noaCounter = 50;
    CxM_State.noa.active = 0;
    CxM_Interval_roleWorkaround();
  });
  EXPECT_EQ(CxM_IntervalInfo.wlanRun, 30000u);
  EXPECT_EQ(CxM_IntervalInfo.noaCounter, 51u);
}

FW_TEST(CxmIntervalHandlers, LongSniffProtectionEndsOrGrantsWlanUpToTheNextSniff) {
  Rig rig(chip);
  rig.register_both();
  static CxM_SniffRecord rec;
  // The protect end close (under 5000 ticks): protection ends, the rest is added to
  // prot, and only settings 5, 6 and 7 start WLAN with (0, 0, prot, 1).
  for (uint8_t setting : {2, 5, 6, 7}) {
    const size_t from = mark();
    rig.run([setting] {
      auto& iv = CxM_IntervalInfo;
      iv.d.owner = CXM_OWNER_BT;
      iv.d.prot = 1000;
      iv.sniffProtectInProgress = 1;
      CxM_State.policy.curBtc = setting;
      iv.d.protectEnd = CxM_CLOCK_Get() + 4800;  // 250 us
      CxM_INTERVAL_long_sniff_protect_scheduling_hlr(0);
    });
    EXPECT_EQ(CxM_IntervalInfo.sniffProtectInProgress, 0u) << int{setting};
    EXPECT_NEAR(CxM_IntervalInfo.d.prot, 1250.0, kSlack) << int{setting};
    const WlanStart s = first_start(from);
    EXPECT_EQ(s.seen, setting != 2) << int{setting};
    if (s.seen) {
      EXPECT_EQ(s.nominal, 0u);
      EXPECT_EQ(s.max, 0u);
      EXPECT_EQ(s.prot, CxM_IntervalInfo.d.prot);
      EXPECT_EQ(s.cts2s, 1u);
    }
  }
  // Far from the protect end: a sniff instant t us ahead, t above 3000, grants WLAN
  // t - 1175 with prot window + 350; at or below 3000 the instant is protected (no
  // start, priority threshold 0, the record marked blocked); no sniff: WLAN up to the
  // protect end with the running prot and cts2s.
  struct Row {
    int32_t sniff_ticks;  // -1: no sniff record
    bool grant;
    double nominal;
    // The next WLAN start: a protected instant comes back window + t + 175 us later; a
    // grant's re-armed run (t - 1175) finds the instant 1175 us ahead and protects it.
    double rearm_us;
  } rows[] = {{96000, true, 5000 - 1175, (5000 - 1175) + (1000 + 1175 + 175)},
              {57600 + 2400, true, 3125 - 1175, (3125 - 1175) + (1000 + 1175 + 175)},
              {57600, false, 0, 1000 + 3000 + 175},
              {-1, true, 20000, 0}};
  for (const Row& r : rows) {
    const size_t from = mark();
    uint32_t threshold = 0, blocked = 0;  // right after the call
    rig.run([&] {
      auto& iv = CxM_IntervalInfo;
      iv.d.owner = CXM_OWNER_BT;
      iv.d.prot = 700;
      iv.d.cts2s = 0;
      CxM_State.policy.curBtc = 6;
      CxM_State.policy.threshold = 0xEE;  // no threshold the policy gives
      for (CxM_AclEntry& e : CxM_State.acl) e = {};
      CxM_State.profile.sniffCount = 1;
      const uint32_t now = CxM_CLOCK_Get();
      iv.d.protectEnd = now + 384000;  // 20 ms
      if (r.sniff_ticks >= 0) {
        CxM_State.btState |= BT_SNIFF;
        rec = {};
        rec.nextSniff = now + static_cast<uint32_t>(r.sniff_ticks);
        rec.duration = 19200;  // 1000 us
        rec.interval = 384000 * 2;
        CxM_State.acl[0].handle = 1;
        CxM_State.acl[0].sniff = &rec;
      } else {
        CxM_State.btState &= ~BT_SNIFF;
      }
      CxM_INTERVAL_long_sniff_protect_scheduling_hlr(0);
      threshold = CxM_State.policy.threshold;
      blocked = rec.blocked;
    });
    const WlanStart s = first_start(from);
    EXPECT_EQ(s.seen, r.grant) << r.sniff_ticks;
    if (r.grant) {
      EXPECT_NEAR(s.nominal, r.nominal, kSlack) << r.sniff_ticks;
      EXPECT_EQ(s.max, s.nominal) << r.sniff_ticks;
      EXPECT_EQ(s.prot, r.sniff_ticks >= 0 ? 1000u + 350u : 700u) << r.sniff_ticks;
      EXPECT_EQ(s.cts2s, r.sniff_ticks >= 0 ? 1u : 0u) << r.sniff_ticks;
      EXPECT_NE(threshold, 0xEEu) << "the priority threshold is recomputed " << r.sniff_ticks;
      // The re-armed run at t - 1175 finds the instant 1175 us ahead and protects it.
      if (r.sniff_ticks >= 0) {
        EXPECT_EQ(rec.blocked, 1u) << r.sniff_ticks;
      }
    } else {
      EXPECT_EQ(threshold, 0u);
      EXPECT_EQ(blocked, 1u);
    }
    if (r.rearm_us) {
      EXPECT_NEAR(next_run_after(from), r.rearm_us, kSlack) << r.sniff_ticks;
    }
  }
  // Not running for Bluetooth: nothing.
  const size_t from = mark();
  rig.run([] {
    CxM_IntervalInfo.d.owner = CXM_OWNER_WLAN;
    CxM_IntervalInfo.d.protectEnd = CxM_CLOCK_Get() + 100;
    CxM_INTERVAL_long_sniff_protect_scheduling_hlr(0);
  });
  EXPECT_FALSE(first_start(from).seen);
}

FW_TEST(CxmIntervalHandlers, EnhancedA2dpGivesWlanTheTimeToTheNextBurstAndAMillisecond) {
  Rig rig(chip);
  rig.register_both();
  struct Row {
    uint8_t owner;
    int32_t burst_ticks;  // the link's next A2DP time from now; 0: now
    uint8_t type;         // 0: no interval built
    double duration;
  } rows[] = {
      {CXM_OWNER_BT, 96000, 21, 5000 + 1000},
      {CXM_OWNER_BT, 0, 20, 0},
      {CXM_OWNER_WLAN, 96000, 0, 0},
  };
  for (const Row& r : rows) {
    CxM_IntervalDescriptor d{};
    rig.run([&] {
      one_link(ACL_PROFILE_A2DP, W_DHCP);
      CxM_IntervalStats.linkCritical = 0;
      CxM_IntervalInfo.d.type = 99;
      CxM_IntervalInfo.d.owner = r.owner;
      CxM_State.acl[0].a2dpNext = (CxM_CLOCK_Get() + static_cast<uint32_t>(r.burst_ticks)) & 0x0fffffffu;
      CxM_INTERVAL_static_long_enh_a2dp_wlan_hlr(0);
      d = CxM_IntervalInfo.d;  // the interval built, before it runs
    });
    if (!r.type) {
      EXPECT_EQ(d.type, 99u);
      continue;
    }
    EXPECT_EQ(d.type, r.type) << r.burst_ticks;
    if (r.type == 21) {
      EXPECT_EQ(d.owner, CXM_OWNER_WLAN);
      EXPECT_NEAR(d.duration, r.duration, kSlack);
      EXPECT_EQ(d.nominal, d.duration);
      EXPECT_EQ(d.max, d.duration);
    } else {
      EXPECT_EQ(d.owner, CXM_OWNER_BT);
      EXPECT_EQ(d.grant, 1u);
    }
  }
}

namespace {
// The inputs of the SCO blocking rule; the defaults reach no blocking branch.
struct ScoIn {
  uint32_t credit = 0, shift = 0, exponent = 0, limit = 0;
  uint16_t ctx = 0;
  uint32_t state = W_STA, state1 = 0;
  uint16_t ch0 = 6, ch1 = 6;
  uint16_t dhcp_flag = 0;
  uint32_t critical = 0;
  bool window = false;
  uint16_t consecutive = 0;
  uint32_t blanking = 0;
  uint32_t polled = 0;
  uint8_t scan = 0, sub0 = 0, sub1 = 0;
  uint8_t acl = 1, sniffs = 0;
  uint8_t mode = 8;
  uint32_t bt = 0;
  uint8_t blocks = 0;
};
struct ScoOut {
  uint32_t blocked, credit;
  uint16_t consecutive;
  uint8_t blocks, scan, sub0, sub1;
};
void set_sco(const ScoIn& in) {
  auto& iv = CxM_IntervalInfo;
  auto& sc = CxM_State.scoSlots;
  iv.scoBlock[0] = in.shift;
  iv.scoBlock[1] = in.exponent;
  iv.scoBlock[2] = in.limit;
  iv.scoBlankingThreshold = in.blanking;
  sc.credit = in.credit;
  sc.consecutiveWlan = in.consecutive;
  sc.blocks = in.blocks;
  CxM_WlanSession.mccContext = in.ctx;
  CxM_WlanSession.governing = 0;
  CxM_WlanSession.state[0] = in.state;
  CxM_WlanSession.state[1] = in.state1;
  CxM_WlanSession.sessionChannel[0] = in.ch0;
  CxM_WlanSession.sessionChannel[1] = in.ch1;
  CxM_WlanSession.beacon[0].dhcpFlag = in.dhcp_flag;
  CxM_IntervalStats.linkCritical = in.critical;
  CxM_WlanAux.power = in.window ? AUX_BEACON_WINDOW : 0;
  CxM_WlanAux.scan = in.scan;
  CxM_WlanAux.scanSub[0] = in.sub0;
  CxM_WlanAux.scanSub[1] = in.sub1;
  CxM_State.profile.aclActiveCount = in.acl;
  CxM_State.profile.sniffCount = in.sniffs;
  CxM_State.btWindow.mode = in.mode;
  CxM_State.btState = in.bt;
  wlan().polled_status = in.polled;
}
ScoOut read_sco(uint32_t blocked) {
  const auto& sc = CxM_State.scoSlots;
  return {blocked, sc.credit, sc.consecutiveWlan, sc.blocks, CxM_WlanAux.scan, CxM_WlanAux.scanSub[0],
          CxM_WlanAux.scanSub[1]};
}
ScoOut block_sco(Rig& rig, const ScoIn& in) {
  ScoOut out{};
  rig.run([&] {
    set_sco(in);
    out = read_sco(CxM_INTERVAL_blockSCO());
  });
  return out;
}
// A scan that no exclusion stops: one link, no SCC or MCC, no Bluetooth page or scan.
ScoIn scanning() {
  ScoIn in;
  in.scan = 1;
  return in;
}
}  // namespace

FW_TEST(CxmIntervalHandlers, ScoCreditDecaysByItsShiftAndABlockedSlotGrowsIt) {
  Rig rig(chip);
  rig.register_both();
  // Polled status 2 and a credit below the limit block the slot; the credit first
  // loses credit >> shift (the shift and exponent taken modulo 32), and a blocked slot
  // adds 1 << (exponent - shift) when the exponent is not below the shift.
  struct Row {
    uint32_t credit, shift, exponent, limit;
    uint32_t blocked, credit_after;
  } rows[] = {
      {1000, 2, 5, 0, 0, 750},         // not blocked: only the decay
      {1000, 2, 5, 751, 1, 750 + 8},   // 750 below the limit: blocked, + 1 << 3
      {1000, 2, 5, 750, 0, 750},       // at the limit: not blocked
      {1000, 34, 37, 751, 1, 758},     // shift 2 and exponent 5 again, modulo 32
      {1000, 3, 2, 2000, 1, 875},      // exponent below the shift: nothing added
      {1000, 3, 3, 2000, 1, 876},      // equal: + 1
      {1000, 0, 4, 0, 0, 0},           // shift 0 takes the whole credit
      {0, 1, 4, 1, 1, 8},
  };
  for (const Row& r : rows) {
    ScoIn in;
    in.credit = r.credit;
    in.shift = r.shift;
    in.exponent = r.exponent;
    in.limit = r.limit;
    in.polled = 2;
    const ScoOut out = block_sco(rig, in);
    EXPECT_EQ(out.blocked, r.blocked) << r.credit << " shift " << r.shift << " limit " << r.limit;
    EXPECT_EQ(out.credit, r.credit_after) << r.credit << " shift " << r.shift << " limit " << r.limit;
  }
  // Polled status other than 2: the credit is not looked at.
  for (uint32_t polled : {0u, 1u, 3u}) {
    ScoIn in;
    in.credit = 0;
    in.limit = 100;
    in.polled = polled;
    EXPECT_EQ(block_sco(rig, in).blocked, 0u) << polled;
  }
  // The block counter: a fourth blocked slot in a row clears it and the consecutive
  // WLAN count; an unblocked slot leaves both.
  struct Count {
    uint8_t blocks;
    uint32_t limit;
    uint8_t blocks_after;
    uint16_t consecutive_after;
  } counts[] = {{0, 10, 1, 7}, {2, 10, 3, 7}, {3, 10, 0, 0}, {3, 0, 3, 7}};
  for (const Count& c : counts) {
    ScoIn in;
    in.limit = c.limit;
    in.polled = 2;
    in.blocks = c.blocks;
    in.consecutive = 7;
    const ScoOut out = block_sco(rig, in);
    EXPECT_EQ(out.blocks, c.blocks_after) << int{c.blocks} << " limit " << c.limit;
    EXPECT_EQ(out.consecutive, c.consecutive_after) << int{c.blocks} << " limit " << c.limit;
  }
}

FW_TEST(CxmIntervalHandlers, ScoBlockingOnlyInSingleChannelMccContextsAndForDhcpByItsBeaconFlag) {
  Rig rig(chip);
  rig.register_both();
  // MCC contexts 0, 1, 7 and 8 evaluate the rule; others never block.
  for (uint16_t ctx : {0, 1, 2, 3, 6, 7, 8, 9}) {
    ScoIn in;
    in.ctx = ctx;
    in.polled = 2;
    in.limit = 10;
    const bool evaluated = ctx == 0 || ctx == 1 || ctx == 7 || ctx == 8;
    EXPECT_EQ(block_sco(rig, in).blocked, evaluated ? 1u : 0u) << ctx;
  }
  // The governing session in DHCP: a beacon flag other than 1 blocks once the
  // consecutive WLAN count passes a non-zero blanking threshold; flag 1 blocks in the
  // beacon window of a link-critical station (not a GO). The polled status is no
  // longer looked at.
  struct Row {
    const char* what;
    uint16_t flag;
    uint32_t blanking;
    uint16_t consecutive;
    uint32_t critical;
    bool window;
    uint32_t state;
    uint32_t blocked;
  } rows[] = {
      {"flag 0, count above the threshold", 0, 5, 6, 0, false, W_DHCP, 1},
      {"flag 2, count above the threshold", 2, 5, 6, 0, false, W_DHCP, 1},
      {"flag 0, count at the threshold", 0, 5, 5, 0, false, W_DHCP, 0},
      {"flag 0, threshold 0", 0, 0, 6, 0, false, W_DHCP, 0},
      {"flag 0, beacon window: not its case", 0, 0, 0, 1, true, W_DHCP, 0},
      {"flag 1 in the window", 1, 5, 6, 1, true, W_DHCP, 1},
      {"flag 1 in the window, count ignored", 1, 0, 0, 1, true, W_DHCP, 1},
      {"flag 1, not link critical", 1, 0, 0, 0, true, W_DHCP, 0},
      {"flag 1, out of the window", 1, 0, 0, 1, false, W_DHCP, 0},
      {"flag 1, a GO", 1, 0, 0, 1, true, W_DHCP | W_GO, 0},
  };
  for (const Row& r : rows) {
    ScoIn in;
    in.state = r.state;
    in.dhcp_flag = r.flag;
    in.blanking = r.blanking;
    in.consecutive = r.consecutive;
    in.critical = r.critical;
    in.window = r.window;
    in.polled = 2;  // would block outside DHCP
    in.limit = 10;
    in.scan = 1;    // would block outside DHCP too once counted
    in.sub1 = 100;
    const ScoOut out = block_sco(rig, in);
    EXPECT_EQ(out.blocked, r.blocked) << r.what;
    EXPECT_EQ(out.scan, 1u) << r.what << ": the scan bytes are not touched in DHCP";
    EXPECT_EQ(out.sub1, 100u) << r.what;
  }
}

FW_TEST(CxmIntervalHandlers, AWlanScanBlocksSlotsFromItsThirdStepForNineSlotsUnlessExcluded) {
  Rig rig(chip);
  rig.register_both();
  // Each call adds 40 to the second sub-byte (at most 100); at 100 the first sub-byte
  // counts blocked slots, and the tenth clears both without blocking.
  std::string pattern;
  std::vector<uint8_t> sub1;
  rig.run([&] {
    set_sco(scanning());
    for (int i = 0; i < 14; ++i) {
      pattern += CxM_INTERVAL_blockSCO() ? 'B' : '-';
      sub1.push_back(CxM_WlanAux.scanSub[1]);
    }
  });
  EXPECT_EQ(pattern, "--BBBBBBBBB---");
  EXPECT_EQ(sub1, (std::vector<uint8_t>{40, 80, 100, 100, 100, 100, 100, 100, 100, 100, 100, 0, 40, 80}));
  // Steps near the cap: 61 + 40 is capped to 100 and blocks; 59 + 40 does not.
  struct Step {
    uint8_t sub0, sub1;
    uint32_t blocked;
    uint8_t sub0_after, sub1_after;
  } steps[] = {{0, 61, 1, 1, 100}, {0, 60, 1, 1, 100}, {0, 59, 0, 0, 99},
               {4, 0, 1, 5, 40},   // counting already: blocks below the cap too
               {9, 100, 0, 0, 0}};
  for (const Step& s : steps) {
    ScoIn in = scanning();
    in.sub0 = s.sub0;
    in.sub1 = s.sub1;
    const ScoOut out = block_sco(rig, in);
    EXPECT_EQ(out.blocked, s.blocked) << int{s.sub0} << "/" << int{s.sub1};
    EXPECT_EQ(out.sub0, s.sub0_after) << int{s.sub0} << "/" << int{s.sub1};
    EXPECT_EQ(out.sub1, s.sub1_after) << int{s.sub0} << "/" << int{s.sub1};
  }
  // Any exclusion clears the scan byte and both sub-bytes and does not block.
  struct Excl {
    const char* what;
    void (*apply)(ScoIn&);
  } excl[] = {
      {"no scan", [](ScoIn& in) { in.scan = 0; }},
      {"SCC", [](ScoIn& in) { in.state1 = W_STA; }},
      {"MCC", [](ScoIn& in) { in.state1 = W_STA, in.ch1 = 36; }},
      {"no link", [](ScoIn& in) { in.acl = 0; }},
      {"two links", [](ScoIn& in) { in.acl = 1, in.sniffs = 1; }},
      {"window bit 0", [](ScoIn& in) { in.mode = 9; }},
      {"window bit 1", [](ScoIn& in) { in.mode = 2; }},
      {"window bit 2", [](ScoIn& in) { in.mode = 4; }},
      {"inquiry", [](ScoIn& in) { in.bt = BT_INQUIRY; }},
      {"page", [](ScoIn& in) { in.bt = BT_PAGE; }},
      {"scan", [](ScoIn& in) { in.bt = BT_SCAN; }},
      {"connection set-up", [](ScoIn& in) { in.bt = BT_CONN_EST; }},
  };
  for (const Excl& e : excl) {
    ScoIn in = scanning();
    in.sub0 = 3;
    in.sub1 = 100;
    e.apply(in);
    const ScoOut out = block_sco(rig, in);
    EXPECT_EQ(out.blocked, 0u) << e.what;
    EXPECT_EQ(out.scan, 0u) << e.what;
    EXPECT_EQ(out.sub0, 0u) << e.what;
    EXPECT_EQ(out.sub1, 0u) << e.what;
  }
  // A sniff link alone counts as the one link, and SCO or ACL activity is no exclusion.
  ScoIn in = scanning();
  in.acl = 0;
  in.sniffs = 1;
  in.bt = BT_SCO | BT_ACL | BT_SNIFF;
  in.sub1 = 100;
  EXPECT_EQ(block_sco(rig, in).blocked, 1u);
}

FW_TEST(CxmIntervalHandlers, SniffLookupsPickTheNearestRecordAmongTheCountedLinks) {
  Rig rig(chip);
  rig.register_both();
  static CxM_SniffRecord rec[3];
  constexpr uint32_t kNow = 0x100000;
  // Records on entries 1, 3 and 5 (handles set), `count` of them counted.
  auto setup = [](uint32_t count, uint32_t a0, uint32_t a1, uint32_t a2) {
    for (CxM_AclEntry& e : CxM_State.acl) e = {};
    const uint32_t at[3] = {a0, a1, a2};
    for (int i = 0; i < 3; ++i) {
      rec[i] = {};
      rec[i].nextSniff = at[i];
      rec[i].duration = 1000;
      rec[i].interval = 100000;
      CxM_State.acl[1 + 2 * i].handle = static_cast<uint8_t>(i + 1);
      CxM_State.acl[1 + 2 * i].sniff = &rec[i];
    }
    CxM_State.acl[0].sniff = &rec[0];  // no handle: not looked at
    CxM_State.acl[2].handle = 9;       // no record: not counted
    CxM_State.profile.sniffCount = static_cast<uint8_t>(count);
    CxM_State.btState = BT_SNIFF;
  };
  struct Next {
    const char* what;
    uint32_t count, a0, a1, a2;
    int pick;  // -1: none
    uint32_t a0_after;
  } next[] = {
      {"nearest of three", 3, kNow + 500, kNow + 300, kNow + 400, 1, kNow + 500},
      {"a tie: the first", 3, kNow + 300, kNow + 300, kNow + 400, 0, kNow + 300},
      {"only two counted", 2, kNow + 500, kNow + 600, kNow + 100, 0, kNow + 500},
      {"none counted", 0, kNow + 500, kNow + 300, kNow + 100, -1, kNow + 500},
      {"now itself is ahead", 1, kNow, 0, 0, 0, kNow},
      // Past, and now less than 28800 ticks after its window: moved on one interval.
      {"past, 28799 after", 1, kNow - 1000 - 28799, 0, 0, 0, kNow - 1000 - 28799 + 100000},
      {"past, 28800 after: left", 1, kNow - 1000 - 28800, 0, 0, -1, kNow - 1000 - 28800},
  };
  for (const Next& n : next) {
    int pick = -2;
    uint32_t a0 = 0;
    rig.run([&] {
      setup(n.count, n.a0, n.a1, n.a2);
      CxM_SniffRecord* r = CxM_INTERVAL_GetNextSniff(kNow);
      pick = r ? static_cast<int>(r - rec) : -1;
      a0 = rec[0].nextSniff;
    });
    EXPECT_EQ(pick, n.pick) << n.what;
    EXPECT_EQ(a0, n.a0_after) << n.what;
  }
  // In a window of 5000 ticks from kNow: a record lies inside when its anchor is after
  // the start and its whole window (1000 ticks) ends by the window's end.
  struct In {
    const char* what;
    uint32_t count, a0, a1, a2;
    int pick;
  } in[] = {
      {"nearest inside", 3, kNow + 3000, kNow + 2000, kNow + 2500, 1},
      {"a tie: the first", 3, kNow + 2000, kNow + 2000, kNow + 2500, 0},
      {"ending at the window's end", 1, kNow + 4000, 0, 0, 0},
      {"ending one tick after", 1, kNow + 4001, 0, 0, -1},
      {"at the start itself", 1, kNow, 0, 0, -1},
      {"one tick after the start", 1, kNow + 1, 0, 0, 0},
      {"past", 1, kNow - 10, 0, 0, -1},
      {"counted out", 1, kNow + 9000, kNow + 100, 0, -1},
  };
  for (const In& n : in) {
    int pick = -2;
    uint32_t found = 7;
    rig.run([&] {
      setup(n.count, n.a0, n.a1, n.a2);
      CxM_SniffRecord* r = CxM_INTERVAL_FindSniffInWindow(kNow, 5000, 0, &found);
      pick = r ? static_cast<int>(r - rec) : -1;
    });
    EXPECT_EQ(pick, n.pick) << n.what;
    EXPECT_EQ(found, n.pick >= 0 ? 1u : 0u) << n.what;
  }
  // Without the sniff bit neither lookup finds anything (the flag still cleared).
  int picks = 0;
  uint32_t found = 7;
  rig.run([&] {
    setup(3, kNow + 100, kNow + 200, kNow + 300);
    CxM_State.btState = BT_ACL;
    picks += CxM_INTERVAL_GetNextSniff(kNow) != nullptr;
    picks += CxM_INTERVAL_FindSniffInWindow(kNow, 5000, 0, &found) != nullptr;
  });
  EXPECT_EQ(picks, 0);
  EXPECT_EQ(found, 0u);
  CxM_SniffRecord r{};
  r.nextSniff = 5000;
  r.duration = 700;
  EXPECT_EQ(CxM_INTERVAL_SniffEnd(&r, 1), 5700u);
  EXPECT_EQ(CxM_INTERVAL_SniffEnd(&r, 0), 5000u);
}

FW_TEST(CxmIntervalHandlers, BluetoothExtensionIsWeighedOnlyWhenBluetoothHasData) {
  Rig rig(chip);
  rig.register_both();
  struct Row {
    const char* what;
    uint8_t busy;
    uint8_t handle0;
    uint32_t bt, flag_word, state, accumulated, ext;
    uint8_t event31;
    uint32_t grant;
  } rows[] = {
      {"nothing asks for it", 0, 1, 0, 0, W_STA, 0, 0, 0, 0},
      {"flag word 2 is not 1", 0, 1, 0, 2, W_STA, 0, 0, 0, 0},
      {"busy, below the limit", 1, 1, 0, 0, W_STA, 0, 9, 0, 1},
      {"busy, at the limit", 1, 1, 0, 0, W_STA, 0, 10, 0, 0},
      {"entry 0 free", 0, 0, 0, 0, W_STA, 0, 9, 0, 1},
      {"Bluetooth scan", 0, 1, BT_SCAN, 0, W_STA, 0, 9, 0, 1},
      {"flag word 1", 0, 1, 0, 1, W_STA, 0, 9, 0, 1},
      {"GO below 250 ms", 1, 1, 0, 0, W_GO, 249999, 99, 0, 1},
      {"GO at 250 ms", 1, 1, 0, 0, W_GO, 250000, 0, 0, 0},
      {"GO in set-up below 100 ms", 1, 1, 0, 0, W_GO | W_P2P_SETUP, 99999, 0, 0, 1},
      {"GO in set-up at 100 ms", 1, 1, 0, 0, W_GO | W_P2P_SETUP, 100000, 0, 0, 0},
      {"GO in DHCP at 100 ms", 1, 1, 0, 0, W_GO | W_DHCP, 100000, 0, 0, 0},
      {"GO in DHCP below 100 ms", 1, 1, 0, 0, W_GO | W_DHCP, 99999, 0, 0, 1},
      {"event 31 forces 0", 1, 1, 0, 0, W_STA, 0, 0, 1, 0},
  };
  for (const Row& r : rows) {
    uint32_t grant = 7;
    rig.run([&] {
      auto& iv = CxM_IntervalInfo;
      for (CxM_AclEntry& e : CxM_State.acl) e = {};
      CxM_State.acl[0].handle = r.handle0;
      iv.btBusy = r.busy;
      iv.flagWord = r.flag_word;
      CxM_State.btState = r.bt;
      CxM_WlanSession.governing = 0;
      CxM_WlanSession.state[0] = r.state;
      iv.btAccumulatedTime = r.accumulated;
      iv.extCounter = r.ext;
      iv.limits[0] = 10;
      CxM_WlanAux.event31 = r.event31;
      grant = CxM_Interval_grantBtExt();
    });
    EXPECT_EQ(grant, r.grant) << r.what;
  }
  // A governing index past the two sessions reads session 0 (here a GO below 250 ms;
  // session 1, a station at its extension limit, would refuse).
  uint32_t grant = 7;
  rig.run([&] {
    auto& iv = CxM_IntervalInfo;
    iv.btBusy = 1;
    CxM_WlanAux.event31 = 0;
    CxM_WlanSession.governing = 2;
    CxM_WlanSession.state[0] = W_GO;
    CxM_WlanSession.state[1] = W_STA;
    iv.btAccumulatedTime = 0;
    iv.extCounter = 10;
    grant = CxM_Interval_grantBtExt();
  });
  EXPECT_EQ(grant, 1u);
}

FW_TEST(CxmIntervalHandlers, BluetoothReceiveWeighsSlotsOfEachPacketTypeAgainstHalfTheLengths) {
  Rig rig(chip);
  rig.register_both();
  // Counters 3-9 weigh 1 slot, 10-13 three, 14 and 15 five; 2 and 16 are not packets.
  // S = 2 + 1 + 3 + 3 + 5 + 5 = 19 slots, 19 x 625 = 11875; the flag is set when half
  // the lengths (shifted right) is below that.
  struct Row {
    uint32_t wlan_len;  // L = this + 2 x 1000
    uint8_t busy;
  } rows[] = {{21750, 0}, {21751, 0}, {21749, 1}, {0, 1}};
  for (const Row& r : rows) {
    uint32_t slot = 0, len = 0, prev3 = 0, prev2 = 0, prev4 = 0;
    uint8_t busy = 9, index = 9;
    rig.run([&] {
      auto& iv = CxM_IntervalInfo;
      for (int i = 0; i < 10; ++i) iv.slotRing[i] = iv.lenRing[i] = 0;
      for (int i = 0; i < 16; ++i) iv.prevCounters[i] = 0;
      for (uint32_t& c : CxM_State.counters) c = 0;
      iv.prevCounters[4] = 50;  // counter 4 went down: nothing from it
      CxM_State.counters[2] = 100;
      CxM_State.counters[3] = 2;
      CxM_State.counters[4] = 10;
      CxM_State.counters[9] = 1;
      CxM_State.counters[10] = 1;
      CxM_State.counters[13] = 1;
      CxM_State.counters[14] = 1;
      CxM_State.counters[15] = 1;
      CxM_State.counters[16] = 100;
      iv.wlanDefaultLen = r.wlan_len;
      iv.extCounter = 2;
      iv.extStep = 1000;
      iv.btRxIndex = 9;
      CxM_Interval_checkBtRx();
      slot = iv.slotRing[9];
      len = iv.lenRing[9];
      busy = iv.btBusy;
      index = iv.btRxIndex;
      prev3 = iv.prevCounters[3];
      prev2 = iv.prevCounters[2];
      prev4 = iv.prevCounters[4];
    });
    EXPECT_EQ(slot, 19u) << r.wlan_len;
    EXPECT_EQ(len, r.wlan_len + 2000) << r.wlan_len;
    EXPECT_EQ(busy, r.busy) << r.wlan_len;
    EXPECT_EQ(index, 0u) << "the ring wraps after 10";
    EXPECT_EQ(prev3, 2u);
    EXPECT_EQ(prev2, 0u) << "counter 2 is not remembered";
    EXPECT_EQ(prev4, 10u) << "a counter that went down is remembered";
  }
  // A second call with no new packets puts a zero slot count beside the last row's
  // (19 slots, L = 2000): the sums over the ring, 19 x 625 against (2000 + 20000) / 2.
  uint8_t busy = 9;
  rig.run([&] {
    auto& iv = CxM_IntervalInfo;
    iv.wlanDefaultLen = 18000;
    CxM_Interval_checkBtRx();
    busy = iv.btBusy;
  });
  EXPECT_EQ(busy, 1u);
}

FW_TEST(CxmIntervalHandlers, StaticLongLengthsFollowTheFirstMatchingBluetoothAndLinkCase) {
  Rig rig(chip);
  rig.register_both();
  uint32_t setup_w = 0, setup_b = 0, page_w = 0, page_b = 0, pair_w = 0, pair_b = 0;
  rig.run([&] {
    setup_w = CxM_INTERVAL_Configured(CXM_CFG_SETUP_WLAN);
    setup_b = CxM_INTERVAL_Configured(CXM_CFG_SETUP_BT);
    page_w = CxM_INTERVAL_Configured(CXM_CFG_PAGE_WLAN);
    page_b = CxM_INTERVAL_Configured(CXM_CFG_PAGE_BT);
    pair_w = CxM_INTERVAL_Configured(CXM_CFG_HID_PAIR_WLAN);
    pair_b = CxM_INTERVAL_Configured(CXM_CFG_HID_PAIR_BT);
  });
  constexpr uint8_t HID = ACL_PROFILE_RFCOMM_HEAVY, A2DP = ACL_PROFILE_A2DP;
  struct Row {
    const char* what;
    uint32_t bt;
    uint8_t mode;
    uint32_t state;
    std::initializer_list<uint8_t> profiles;
    uint8_t activity, event31;
    uint32_t wlan, btlen, critical;
  } rows[] = {
      {"connection set-up", BT_CONN_EST | BT_PAGE | BT_SCO, 8, W_STA, {HID}, 0, 0, setup_w, setup_b, 0},
      {"scan window bit 0", BT_PAGE, 9, W_STA, {}, 0, 0, 11111, 22222, 0},
      {"inquiry", BT_INQUIRY | BT_PAGE, 8, W_STA, {}, 0, 0, 11111, 22222, 0},
      {"page", BT_PAGE | BT_RECOVERY, 8, W_STA, {}, 0, 0, page_w, page_b, 0},
      {"recovery", BT_RECOVERY | BT_SCO, 8, W_STA, {}, 0, 0, 60000, 60000, 0},
      {"SCO", BT_SCO, 8, W_STA, {HID}, 0, 0, 25000, 25000, 0},
      {"SCO beside DHCP", BT_SCO, 8, W_DHCP, {}, 0, 0, 15000, 15000, 0},
      {"HID, WLAN scanning", 0, 8, W_SCAN, {HID}, 1, 0, 80000, 20000, 0},
      {"HID, WLAN after its scan", 0, 8, W_POST_SCAN | W_DHCP_DONE, {HID}, 0, 0, 80000, 20000, 0},
      {"HID beside a station", 0, 8, W_STA, {HID}, 0, 0, 30000, 120000, 0},
      {"HID beside a busy station", 0, 8, W_STA, {HID}, 1, 0, pair_w, pair_b, 0},
      {"HID while WLAN connects", 0, 8, W_CONNECTING, {HID}, 0, 0, 50000, 50000, 0},
      {"HID in DHCP", 0, 8, W_DHCP, {HID}, 0, 0, 50000, 50000, 0},
      {"HID after connecting", 0, 8, W_POST_CONN, {HID}, 0, 0, 50000, 50000, 0},
      {"HID with event 31", 0, 8, W_STA, {HID}, 0, 1, 50000, 50000, 0},
      {"HID beside A2DP", 0, 8, W_STA, {HID, A2DP}, 0, 0, 40000, 250000, 0},
      {"a plain link", 0, 8, W_STA, {0}, 0, 0, 45000, 40000, 1},
      {"a plain link, WLAN busy", 0, 8, W_STA, {0}, 1, 0, 50000, 40000, 1},
      {"a plain link beside A2DP", 0, 8, W_STA, {0, A2DP}, 0, 0, 50000, 50000, 0},
      {"no link", 0, 8, W_STA, {}, 0, 0, 50000, 50000, 0},
  };
  for (const Row& r : rows) {
    uint32_t wl = 0, bl = 0, critical = 9, opp = 9;
    rig.run([&] {
      CxM_State.btState = r.bt;
      CxM_State.btWindow.mode = r.mode;
      CxM_WlanSession.governing = 0;
      CxM_WlanSession.state[0] = r.state;
      CxM_WlanSession.state[1] = 0;
      acl_links(r.profiles);
      CxM_WlanAux.activity = r.activity;
      CxM_WlanAux.event31 = r.event31;
      CxM_IntervalStats.staticWlanLen = 11111;
      CxM_IntervalStats.staticBtLen = 22222;
      CxM_IntervalStats.linkCritical = 0;
      opp = CxM_Interval_resolveStaticLongParams();
      wl = CxM_IntervalStats.staticWlanLen;
      bl = CxM_IntervalStats.staticBtLen;
      critical = CxM_IntervalStats.linkCritical;
    });
    EXPECT_EQ(wl, r.wlan) << r.what;
    EXPECT_EQ(bl, r.btlen) << r.what;
    EXPECT_EQ(critical, r.critical) << r.what;
    EXPECT_EQ(opp, 0u) << r.what;
  }
}

FW_TEST(CxmIntervalHandlers, AnIbssSessionSplitsTheStaticLongPeriodAroundItsNextBeacon) {
  Rig rig(chip);
  rig.register_both();
  constexpr uint32_t kTsf = 10000000;
  struct Row {
    const char* what;
    uint32_t period, since;  // since: TSF minus the last TBTT; period 0: no beacon
    uint32_t state;
    uint32_t wlan, bt;
  } rows[] = {
      // b = 50000: WLAN b + (distance - 5000) + 20000, Bluetooth b - 20000.
      {"70 ms to the beacon", 100000, 30000, W_IBSS, 50000 + 65000 + 20000, 30000},
      {"3 ms to the beacon", 100000, 97000, W_IBSS, 50000 - 2000 + 20000, 30000},
      {"5 ms to the beacon", 100000, 95000, W_IBSS2, 50000 + 20000, 30000},
      {"a missed beacon", 100000, 230000, W_IBSS, 50000 + 65000 + 20000, 30000},
      // b = 20000 (not above 30000): no 20000 moved.
      {"short period", 40000, 10000, W_IBSS, 20000 + 25000, 20000},
      {"b exactly 30000", 60000, 10000, W_IBSS, 30000 + 45000, 30000},
      {"b 30001", 60002, 10000, W_IBSS, 30001 + 45002 + 20000, 10001},
      {"no beacon period", 0, 10000, W_IBSS, 70000, 30000},
  };
  for (const Row& r : rows) {
    uint32_t wl = 0, bl = 0, opp = 9, left = 7;
    rig.run([&] {
      CxM_State.btState = 0;
      CxM_State.btWindow.mode = 8;
      CxM_WlanSession.governing = 0;
      CxM_WlanSession.state[0] = r.state;
      CxM_WlanSession.state[1] = 0;
      acl_links({ACL_PROFILE_RFCOMM_HEAVY});
      CxM_WlanAux.activity = 0;
      CxM_WlanAux.event31 = 0;
      wlan().tsf_frozen = true;
      wlan().tsf_base[0] = kTsf;
      CxM_WlanSession.beacon[0].periodUs = r.period;
      CxM_WlanSession.ibss[0] = {kTsf - r.since, 5, 6};
      opp = CxM_Interval_resolveStaticLongParams();
      wl = CxM_IntervalStats.staticWlanLen;
      bl = CxM_IntervalStats.staticBtLen;
      left = CxM_WlanSession.ibss[0].word;
    });
    wlan().tsf_frozen = false;
    wlan().tsf_base[0] = 0;
    EXPECT_EQ(opp, 1u) << r.what;
    EXPECT_EQ(wl, r.wlan) << r.what;
    EXPECT_EQ(bl, r.bt) << r.what;
    EXPECT_EQ(left, r.period ? 5u : 0u) << r.what << ": the IBSS record is cleared without a beacon";
  }
}

FW_TEST(CxmIntervalHandlers, StaticLongAndSniffPartsTakeTheirLengths) {
  Rig rig(chip);
  rig.register_both();
  // The Bluetooth part of the static long setting: the WLAN length as nominal, 10 ms
  // more as duration and max (no IBSS schedule), the Bluetooth length as prot.
  for (uint32_t state : {uint32_t{W_STA}, uint32_t{W_GO}}) {
    const CxM_IntervalDescriptor d = interval_after(rig, [&] {
      CxM_State.btState = BT_RECOVERY;  // 60000 / 60000
      CxM_State.btWindow.mode = 8;
      CxM_WlanSession.governing = 0;
      CxM_WlanSession.state[0] = state;
      CxM_INTERVAL_static_long_bt_hlr(0);
    });
    expect_fields(d, {5, CXM_OWNER_BT, 60000, 70000, 70000, 60000, 1, state == W_GO ? 1u : 0u});
  }
  expect_fields(interval_after(rig,
                               [&] {
                                 CxM_IntervalStats.staticBtLen = 33333;
                                 CxM_INTERVAL_static_long_wlan_hlr(0);
                               }),
                {6, CXM_OWNER_WLAN, kUnchecked, 33333, kUnchecked, kUnchecked, 0});
  expect_fields(interval_after(rig, [&] { CxM_INTERVAL_sniff_wlan_hlr(0); }), {8, CXM_OWNER_WLAN, kUnchecked, 30000});
  CxM_IntervalDescriptor d{};
  // The WLAN part of the sniff setting ends with Bluetooth up to the next sniff
  // instant within 350 ms, less 5000 us when above 5000.
  static CxM_SniffRecord rec;
  struct Row {
    int64_t ahead_us;  // -1: no record
    double duration;
  } rows[] = {{-1, 345000}, {10000, 5000}, {4000, 4000}, {340000, 335000}, {360000, 345000}};
  for (const Row& r : rows) {
    rig.run([&] {
      acl_links({0});
      CxM_State.profile.sniffCount = 1;
      CxM_State.btState = r.ahead_us < 0 ? 0 : BT_SNIFF;
      rec = {};
      rec.duration = 1;
      rec.interval = 19200000;
      rec.nextSniff = CxM_CLOCK_Get() + static_cast<uint32_t>(r.ahead_us * 96 / 5);
      CxM_State.acl[0].sniff = &rec;
      CxM_INTERVAL_sniff_bt_hlr(0);
      d = CxM_IntervalInfo.d;
    });
    EXPECT_EQ(d.type, 7u) << r.ahead_us;
    EXPECT_EQ(d.owner, CXM_OWNER_BT) << r.ahead_us;
    EXPECT_NEAR(d.duration, r.duration, kSlack) << r.ahead_us;
  }
}

FW_TEST(CxmIntervalHandlers, HidPartsGiveWlanTheGapBeforeTheNextSniff) {
  Rig rig(chip);
  rig.register_both();
  static CxM_SniffRecord rec;
  // ahead_us < 0: no record. The window is 1000 us.
  auto arm = [](int64_t ahead_us, uint8_t attempts) {
    acl_links({ACL_PROFILE_RFCOMM_HEAVY});
    CxM_State.profile.sniffCount = 1;
    CxM_State.btState = ahead_us < 0 ? 0 : BT_SNIFF;
    rec = {};
    rec.duration = 19200;       // 1000 us
    rec.interval = 19200 * 10;  // 10 ms
    rec.attempts = attempts;
    rec.nextSniff = CxM_CLOCK_Get() + static_cast<uint32_t>(ahead_us * 96 / 5);
    CxM_State.acl[0].sniff = &rec;
    CxM_WlanSession.governing = 0;
    CxM_WlanSession.state[0] = W_STA;
    CxM_State.a2dp.streaming = 0;
  };
  struct Row {
    const char* what;
    void (*hlr)(uint32_t);
    int64_t ahead_us;
    uint8_t attempts;
    uint8_t type, owner;
    double duration, nominal, max, prot;
    uint8_t cts2s;
  } rows[] = {
      // End of the HID Bluetooth part: the instant within 10 ms gives WLAN up to its
      // window's end + 500.
      {"BT part, none", CxM_INTERVAL_dyn_hid_long_wlan_hlr, -1, 0, 12, CXM_OWNER_BT, 15000, 15000, 15000, 0, 0},
      {"BT part, 5 ms", CxM_INTERVAL_dyn_hid_long_wlan_hlr, 5000, 0, 13, CXM_OWNER_WLAN, 6500, 0, 0, 0, 0},
      {"BT part, 11 ms", CxM_INTERVAL_dyn_hid_long_wlan_hlr, 11000, 0, 12, CXM_OWNER_BT, 15000, 15000, 15000, 0, 0},
      // End of the HID WLAN part: within 200 ms, Bluetooth up to 1500 before it when
      // above 3000 us, else WLAN to its window's end.
      {"WLAN part, none", CxM_INTERVAL_dyn_hid_long_bt_hlr, -1, 0, 12, CXM_OWNER_BT, 15000, 15000, 15000, 0, 0},
      {"WLAN part, 50 ms", CxM_INTERVAL_dyn_hid_long_bt_hlr, 50000, 0, 12, CXM_OWNER_BT, 48500, 48500, 48500, 0, 0},
      {"WLAN part, 2 ms", CxM_INTERVAL_dyn_hid_long_bt_hlr, 2000, 0, 13, CXM_OWNER_WLAN, 3000, 0, 0, 0, 0},
      // HID active: the WLAN part's end compares t with 5000, the Bluetooth part's adds
      // the attempts' intervals and gives prot window + 1000.
      {"active, none", CxM_INTERVAL_hid_active_wlan_hlr, -1, 0, 17, CXM_OWNER_WLAN, 2000, 2000, 0, 0, 0},
      {"active, 4 ms", CxM_INTERVAL_hid_active_wlan_hlr, 4000, 0, 17, CXM_OWNER_WLAN, 5175, 5175, 0, 0, 0},
      {"active, 8 ms", CxM_INTERVAL_hid_active_wlan_hlr, 8000, 0, 16, CXM_OWNER_BT, 7000, 7000, 7000, 0, 0},
      {"active, 250 ms", CxM_INTERVAL_hid_active_wlan_hlr, 250000, 0, 16, CXM_OWNER_BT, 199000, 199000, 199000, 0, 0},
      {"active BT, 4 ms", CxM_INTERVAL_hid_active_bt_hlr, 4000, 0, 17, CXM_OWNER_WLAN, 5175, 5175, 0, 0, 0},
      {"active BT, 4 ms + 2 attempts", CxM_INTERVAL_hid_active_bt_hlr, 4000, 2, 16, CXM_OWNER_BT, 23000, 23000, 23000,
       2000, 1},
      {"active BT, 8 ms", CxM_INTERVAL_hid_active_bt_hlr, 8000, 0, 16, CXM_OWNER_BT, 7000, 7000, 7000, 2000, 1},
      {"active BT, none", CxM_INTERVAL_hid_active_bt_hlr, -1, 0, 17, CXM_OWNER_WLAN, 2000, 2000, 0, 0, 0},
  };
  for (const Row& r : rows) {
    CxM_IntervalDescriptor d{};
    rig.run([&] {
      arm(r.ahead_us, r.attempts);
      r.hlr(0);
      d = CxM_IntervalInfo.d;
    });
    EXPECT_EQ(d.type, r.type) << r.what;
    EXPECT_EQ(d.owner, r.owner) << r.what;
    EXPECT_NEAR(d.duration, r.duration, kSlack) << r.what;
    EXPECT_NEAR(d.nominal, r.nominal, kSlack) << r.what;
    EXPECT_NEAR(d.max, r.max, kSlack) << r.what;
    EXPECT_EQ(d.prot, r.prot) << r.what;
    EXPECT_EQ(d.cts2s, r.cts2s) << r.what;
  }
  // A GO streaming A2DP: the Bluetooth part before the instant 50 ms ahead is
  // protected for the statistics' default Bluetooth length less its duration, plus
  // the WLAN default length unless the no-protection byte is set; cts2s on.
  for (uint8_t no_prot : {0, 1}) {
    CxM_IntervalDescriptor d{};
    uint32_t remainder = 0;
    rig.run([&] {
      arm(50000, 0);
      CxM_WlanSession.state[0] = W_GO;
      CxM_State.a2dp.streaming = 1;
      CxM_State.a2dp.noProtection = no_prot;
      CxM_IntervalStats.dflt[1] = 60000;
      CxM_IntervalInfo.wlanDefaultLen = 25000;
      CxM_INTERVAL_dyn_hid_long_bt_hlr(0);
      d = CxM_IntervalInfo.d;
      remainder = CxM_IntervalInfo.a2dpRemainder;
      CxM_State.a2dp.streaming = CxM_State.a2dp.noProtection = 0;
    });
    EXPECT_EQ(d.type, 12) << int(no_prot);
    EXPECT_NEAR(d.duration, 48500, kSlack) << int(no_prot);
    EXPECT_EQ(d.prot, 60000 - d.duration + (no_prot ? 0 : 25000)) << int(no_prot);
    EXPECT_EQ(remainder, d.prot) << int(no_prot);
    EXPECT_EQ(d.cts2s, 1) << int(no_prot);
  }
}

FW_TEST(CxmIntervalHandlers, AntChainStartsByTheWlanStateAndTheAntActivityBits) {
  Rig rig(chip);
  rig.register_both();
  struct Row {
    const char* what;
    uint32_t state;
    uint16_t activity;
    uint8_t type, owner;
    int32_t nominal_less;  // nominal = A - this
    int64_t prot;          // -1: A
  } rows[] = {
      {"WLAN connecting", W_CONNECTING, 0x10, 15, CXM_OWNER_BT, 10000, -1},
      {"WLAN scanning", W_SCAN, 0x18, 15, CXM_OWNER_BT, 10000, -1},
      {"WLAN in DHCP", W_DHCP, 0, 15, CXM_OWNER_BT, 10000, -1},
      {"WLAN event 8", W_EV8A, 0, 15, CXM_OWNER_BT, 10000, -1},
      {"after connecting", W_POST_CONN, 0, 15, CXM_OWNER_BT, 10000, -1},
      {"ANT bit 4", W_STA, 0x10, 14, CXM_OWNER_WLAN, 0, 0},
      {"ANT bit 3", W_STA, 0x08, 15, CXM_OWNER_BT, 10000, 180000},
      {"ANT bit 0", W_STA, 0x01, 15, CXM_OWNER_BT, 10000, -1},
      {"neither", W_STA, 0, 15, CXM_OWNER_BT, 10000, -1},
  };
  for (const Row& r : rows) {
    CxM_IntervalDescriptor d{};
    uint32_t A = 0, acc = 9, acc2 = 9, ext = 9;
    rig.run([&] {
      A = CxM_INTERVAL_Configured(CXM_CFG_ANT_LEN);
      CxM_WlanSession.governing = 0;
      CxM_WlanSession.state[0] = r.state;
      CxM_State.antActivity = r.activity;
      auto& iv = CxM_IntervalInfo;
      iv.btAccumulatedTime = iv.accumulated2 = iv.extCounter = 5;
      d.prot = 77;
      CxM_INTERVAL_ant_init(&d);
      acc = iv.btAccumulatedTime;
      acc2 = iv.accumulated2;
      ext = iv.extCounter;
    });
    EXPECT_EQ(d.type, r.type) << r.what;
    EXPECT_EQ(d.owner, r.owner) << r.what;
    EXPECT_EQ(d.duration, A) << r.what;
    EXPECT_EQ(d.nominal, A - static_cast<uint32_t>(r.nominal_less)) << r.what;
    EXPECT_EQ(d.prot, r.prot < 0 ? A : static_cast<uint32_t>(r.prot)) << r.what;
    EXPECT_EQ(acc + acc2 + ext, 0u) << r.what;
  }
  // ANT bit 3 at the end of the ANT part: WLAN for 180 ms, no max, no grant; a GO.
  const CxM_IntervalDescriptor d = interval_after(rig, [&] {
    CxM_State.antActivity = 0x8;
    CxM_WlanSession.state[0] = W_GO;
    CxM_INTERVAL_ant_hlr(0);
  });
  expect_fields(d, {14, CXM_OWNER_WLAN, 180000, 180000, 0, kUnchecked, 0, 1});
}

namespace {
// The dynamic long setting's inputs: W = 30000, the default Bluetooth length 50000
// (a period of 80000), the extension step 8000 and limit 10, the A2DP nominal 40000.
void dyn_long_base(uint32_t state) {
  auto& iv = CxM_IntervalInfo;
  CxM_State.policy.curBtc = 2;  // no bookkeeping in the set-up
  CxM_State.btState = 0;
  CxM_State.btWindow.mode = 8;
  acl_links({0});
  CxM_State.durations[11] = 1;      // link critical
  CxM_State.durations[13] = 40000;  // A2DP nominal
  CxM_WlanSession.governing = 0;
  CxM_WlanSession.state[0] = state;
  CxM_WlanSession.state[1] = 0;
  CxM_WlanSession.sessionChannel[0] = CxM_WlanSession.sessionChannel[1] = 6;
  CxM_WlanSession.shortPrefer[0] = 0;
  for (CxM_BeaconRecord& b : CxM_WlanSession.beacon) b = {};
  CxM_WlanAux.event31 = 0;
  CxM_State.a2dp.streaming = 0;
  CxM_State.a2dp.noProtection = 0;
  iv.wlanDefaultLen = 30000;
  CxM_IntervalStats.dflt[1] = 50000;
  iv.dflt[0] = 20000;
  iv.extStep = 8000;
  iv.limits[0] = 10;
  iv.btBusy = 1;
  iv.flagWord = 0;
  iv.extCounter = 10;  // no extension
  iv.btAccumulatedTime = 10000;
  iv.a2dpRemainder = 2000;
  iv.firstInterval = 1;  // no drift correction
  CxM_IntervalStats.linkCritical = 1;
}
}  // namespace

FW_TEST(CxmIntervalHandlers, DynamicLongWlanPartTakesTheDefaultLengthOrRunsToTheDhcpBeacon) {
  Rig rig(chip);
  rig.register_both();
  constexpr uint32_t kTsf = 5000000;
  struct Row {
    const char* what;
    uint32_t state;
    uint8_t streaming, no_prot;
    int64_t tbtt;  // the DHCP beacon from the TSF; INT64_MIN: no DHCP beacon case
    uint16_t flag, channel;
    uint32_t critical;
    uint32_t duration, cts2s, max;
  } rows[] = {
      {"a station", W_STA, 0, 0, INT64_MIN, 1, 6, 1, 30000, 1, 30000},
      {"a GO", W_GO, 0, 0, INT64_MIN, 1, 6, 1, 30000, 1, 0},
      {"a streaming GO", W_GO, 1, 0, INT64_MIN, 1, 6, 1, 32000, 1, 0},
      {"a streaming GO, no protection", W_GO, 1, 1, INT64_MIN, 1, 6, 1, 32000, 0, 32000},
      {"the DHCP beacon 12 ms on", W_DHCP, 0, 0, 12000, 1, 6, 1, 7000, 1, 7000},
      {"the DHCP beacon 5 ms on", W_DHCP, 0, 0, 5000, 1, 6, 1, 100, 1, 100},
      {"the DHCP beacon 5001 us on", W_DHCP, 0, 0, 5001, 1, 6, 1, 1, 1, 1},
      {"the DHCP beacon at the TSF: the next", W_DHCP, 0, 0, 0, 1, 6, 1, 95000, 1, 95000},
      {"the DHCP beacon 95 ms back", W_DHCP, 0, 0, -95000, 1, 6, 1, 100, 1, 100},
      {"the DHCP beacon 250 ms back", W_DHCP, 0, 0, -250000, 1, 6, 1, 45000, 1, 45000},
      {"beacon flag 2", W_DHCP, 0, 0, 12000, 2, 6, 1, 30000, 1, 30000},
      {"channel 16", W_DHCP, 0, 0, 12000, 1, 16, 1, 30000, 1, 30000},
      {"channel 15", W_DHCP, 0, 0, 12000, 1, 15, 1, 7000, 1, 7000},
      {"not link critical", W_DHCP, 0, 0, 12000, 1, 6, 0, 30000, 1, 30000},
      {"a GO in DHCP", W_DHCP | W_GO, 0, 0, 12000, 1, 6, 1, 30000, 1, 0},
  };
  for (const Row& r : rows) {
    CxM_IntervalDescriptor d{};
    rig.run([&] {
      dyn_long_base(r.state);
      CxM_IntervalInfo.firstInterval = 1;
      CxM_State.a2dp.streaming = r.streaming;
      CxM_State.a2dp.noProtection = r.no_prot;
      CxM_IntervalStats.linkCritical = r.critical;
      CxM_WlanSession.sessionChannel[0] = r.channel;
      wlan().tsf_frozen = true;
      wlan().tsf_base[0] = kTsf;
      if (r.tbtt != INT64_MIN) {
        CxM_BeaconRecord& b = CxM_WlanSession.beacon[0];
        b.dhcpFlag = r.flag;
        b.periodUs = 100000;
        b.beaconTsf = static_cast<uint32_t>(int64_t{kTsf} + r.tbtt);
      }
      CxM_IntervalInfo.d.endTime[0] = 1234;
      CxM_IntervalInfo.d.lastStart[1] = 5678;
      CxM_IntervalInfo.d.firstWlan = 3;
      CxM_INTERVAL_dyn_long_wlan_hlr(0);
      d = CxM_IntervalInfo.d;
    });
    // The running interval's times go on into the next.
    EXPECT_EQ(d.endTime[0], 1234u) << r.what;
    EXPECT_EQ(d.lastStart[1], 5678u) << r.what;
    EXPECT_EQ(d.firstWlan, 3u) << r.what;
    wlan().tsf_frozen = false;
    wlan().tsf_base[0] = 0;
    expect_fields(d, {3, CXM_OWNER_WLAN, r.duration, r.duration, r.max, kUnchecked, kUnchecked, r.cts2s}, r.what);
  }
}

FW_TEST(CxmIntervalHandlers, DynamicLongBluetoothPartExtendsWlanOrGivesBluetoothItsLengths) {
  Rig rig(chip);
  rig.register_both();
  struct Row {
    const char* what;
    uint32_t state;
    uint8_t streaming, no_prot;
    uint32_t ext, accumulated;
    void (*extra)();
    uint8_t type, owner;
    int64_t duration, nominal;  // -1: not checked (drift corrected)
    uint32_t prot, cts2s, grant, max, ext_after;
  } rows[] = {
      {"no extension: Bluetooth", W_STA, 0, 0, 10, 10000, nullptr, 4, CXM_OWNER_BT, 40000, 50000, 35000, 0, 1, 40000, 0},
      {"no extension beside a GO in set-up", W_GO | W_P2P_SETUP, 0, 0, 10, 250000, nullptr, 4, CXM_OWNER_BT, 40000,
       45000, 35000, 0, 1, 40000, 0},
      {"no extension beside a GO in DHCP", W_GO | W_DHCP, 0, 0, 10, 250000, nullptr, 4, CXM_OWNER_BT, 40000, 50000,
       35000, 0, 1, 40000, 0},
      {"no extension, a streaming GO", W_GO, 1, 0, 10, 330000, nullptr, 4, CXM_OWNER_BT, 70000, 70000, 35000,
       1, 1, 70000, 0},
      {"no extension, a streaming GO without protection", W_GO, 1, 1, 10, 330000, nullptr, 4, CXM_OWNER_BT,
       70000, 70000, 0, 0, 1, 70000, 0},
      {"an extension beside a station", W_STA, 0, 0, 3, 10000, nullptr, 3, CXM_OWNER_WLAN, 8000, 0, 13000, 1, 0, 0, 4},
      {"an extension beside a soft AP", W_SOFTAP, 0, 0, 3, 10000, nullptr, 3, CXM_OWNER_WLAN, 8000, 0, 13000, 1, 1, 0,
       4},
      {"an extension beside a short-prefer station", W_STA, 0, 0, 3, 10000,
       [] { CxM_WlanSession.shortPrefer[0] = 1; }, 3, CXM_OWNER_WLAN, 8000, 0, 13000, 1, 1, 0, 4},
      {"an extension with the role workaround", W_STA, 0, 0, 3, 10000, [] { CxM_State.acl[0].workaround = 1; }, 3,
       CXM_OWNER_WLAN, 8000, 0, 13000, 1, 1, 0, 4},
      {"an extension beside SCC", W_STA, 0, 0, 3, 10000, [] { CxM_WlanSession.state[1] = W_STA; }, 3, CXM_OWNER_WLAN,
       8000, 0, 13000, 1, 1, 0, 4},
      {"an extension, a streaming GO", W_GO, 1, 0, 3, 10000, nullptr, 3, CXM_OWNER_WLAN, -1, 0, 8000 + 2000, 1, 1, 0,
       4},
      // r = 70000 of the 80000 period: the extension would run into the next period.
      {"an extension skipping the next WLAN part", W_GO, 1, 0, 3, 70000, nullptr, 3, CXM_OWNER_WLAN, -1, 0,
       10000 + 30000 + 2000, 1, 1, 0, 6},
      {"... without protection", W_GO, 1, 1, 3, 70000, nullptr, 3, CXM_OWNER_WLAN, -1, 0, 10000 + 2000, 1, 1, 0, 6},
      {"r + step = period - 5000: not skipped", W_GO, 1, 0, 3, 67000, nullptr, 3, CXM_OWNER_WLAN, -1, 0, 10000, 1, 1,
       0, 4},
  };
  for (const Row& r : rows) {
    CxM_IntervalDescriptor d{};
    uint32_t ext = 99;
    rig.run([&] {
      dyn_long_base(r.state);
      CxM_State.a2dp.streaming = r.streaming;
      CxM_State.a2dp.noProtection = r.no_prot;
      CxM_IntervalInfo.extCounter = r.ext;
      CxM_IntervalInfo.btAccumulatedTime = r.accumulated;
      if (r.extra) r.extra();
      CxM_IntervalInfo.d.lastStart[0] = 4321;
      CxM_IntervalInfo.d.firstWlan = 2;
      CxM_INTERVAL_dyn_long_bt_hlr(0);
      d = CxM_IntervalInfo.d;
      ext = CxM_IntervalInfo.extCounter;
    });
    if (r.streaming == 0) {  // no drift correction moves the times
      EXPECT_EQ(d.lastStart[0], 4321u) << r.what;
      EXPECT_EQ(d.firstWlan, 2u) << r.what;
    }
    EXPECT_EQ(d.type, r.type) << r.what;
    EXPECT_EQ(d.owner, r.owner) << r.what;
    if (r.duration >= 0) {
      EXPECT_EQ(d.duration, r.duration) << r.what;
    }
    EXPECT_EQ(d.nominal, r.nominal) << r.what;
    EXPECT_EQ(d.prot, r.prot) << r.what;
    EXPECT_EQ(d.cts2s, r.cts2s) << r.what;
    EXPECT_EQ(d.grant, r.grant) << r.what;
    EXPECT_EQ(d.max, r.max) << r.what;
    EXPECT_EQ(ext, r.ext_after) << r.what;
  }
  // The DHCP beacon case on either session: Bluetooth for the A2DP default, protected
  // up to 5 ms before the next beacon period ends.
  for (int s = 0; s < 2; ++s) {
    for (uint32_t period : {100000u, 20000u}) {
      CxM_IntervalDescriptor d{};
      uint32_t ext = 99;
      rig.run([&] {
        dyn_long_base(W_STA);
        CxM_IntervalInfo.extCounter = 3;
        CxM_WlanSession.state[s] = W_DHCP | (s ? 0 : W_STA);
        if (s) CxM_WlanSession.sessionChannel[1] = 11;  // not the same channel: no SCC bits needed
        CxM_BeaconRecord& b = CxM_WlanSession.beacon[s];
        b.dhcpFlag = 1;
        b.periodUs = period;
        CxM_INTERVAL_dyn_long_bt_hlr(0);
        d = CxM_IntervalInfo.d;
        ext = CxM_IntervalInfo.extCounter;
      });
      EXPECT_EQ(d.type, 4u) << s << " " << period;
      EXPECT_EQ(d.owner, CXM_OWNER_BT);
      EXPECT_EQ(d.duration, 20000u);
      EXPECT_EQ(d.nominal, 20000u);
      EXPECT_EQ(d.prot, period == 100000 ? 75000u : 0u) << s << " " << period;
      EXPECT_EQ(ext, 0u);
    }
  }
}

FW_TEST(CxmIntervalHandlers, ScoBluetoothPartEndsWithTheSlotForWlanOrTheNextScoWindow) {
  Rig rig(chip);
  rig.register_both();
  constexpr uint32_t kTsco = 72000;  // 3750 us
  struct Row {
    const char* what;
    uint32_t bt;
    uint8_t ending;
    bool block;
    int32_t start, end;  // the SCO window from now, ticks
    uint32_t state;
    uint8_t no_prot;
    uint16_t ctx;
    uint8_t type, owner;
    double duration;
    uint32_t cts2s, grant;
    int consecutive;  // -1: cleared; else added
  } rows[] = {
      {"no SCO", BT_ACL, CXM_OWNER_BT, false, 0, 0, W_STA, 0, 0, 0, CXM_OWNER_BT, 10000, 0, 1, 0},
      {"WLAN ended", BT_SCO, CXM_OWNER_WLAN, false, 0, 0, W_STA, 0, 0, 1, CXM_OWNER_WLAN, 0, 0, 0, 1},
      // Blocked: the window moves on one interval: 19200 + 72000 ticks = 4750 us, less 450.
      {"blocked", BT_SCO, CXM_OWNER_BT, true, 19200, 33600, W_STA, 0, 0, 0, CXM_OWNER_SCO, 4300, 0, 1, -1},
      {"blocked beside a GO", BT_SCO, CXM_OWNER_SCO, true, 19200, 33600, W_GO, 0, 0, 0, CXM_OWNER_SCO, 4300, 1, 1, -1},
      {"blocked beside a GO, no protection", BT_SCO, CXM_OWNER_BT, true, 19200, 33600, W_GO, 1, 0, 0, CXM_OWNER_SCO,
       4300, 0, 1, -1},
      {"blocked beside an IBSS", BT_SCO, CXM_OWNER_BT, true, 19200, 33600, W_IBSS2, 0, 7, 0, CXM_OWNER_SCO, 4300, 1, 1,
       -1},
      {"blocked, MCC context 8", BT_SCO, CXM_OWNER_BT, true, 19200, 33600, W_STA, 0, 8, 0, CXM_OWNER_SCO, 4300, 0, 0,
       -1},
      // Not blocked, before the window's end: WLAN to the end + 175 us.
      {"in the window", BT_SCO, CXM_OWNER_BT, false, -1000, 19200, W_STA, 0, 0, 1, CXM_OWNER_WLAN, 1175, 0, 0, 1},
      // Past the end: the window rolls on by Tsco; 12000 ticks ahead is under 1 ms.
      {"late, the next window near", BT_SCO, CXM_OWNER_BT, false, -60000, -50000, W_STA, 0, 1, 1, CXM_OWNER_WLAN,
       22000 / 19.2 + 175, 0, 0, 1},
      {"late, the next window far", BT_SCO, CXM_OWNER_BT, false, -30000, -10000, W_STA, 0, 1, 0, CXM_OWNER_BT,
       42000 / 19.2 - 450, 0, 1, 0},
  };
  for (const Row& r : rows) {
    CxM_IntervalDescriptor d{};
    uint16_t consecutive = 0;
    uint32_t prot = 0;
    uint8_t busy = 9;
    rig.run([&] {
      ScoIn in;
      in.polled = r.block ? 2 : 0;
      in.limit = 10;
      in.ctx = r.ctx;
      in.state = r.state;
      in.bt = r.bt;
      in.consecutive = 5;
      set_sco(in);
      CxM_State.policy.curBtc = 2;
      CxM_State.a2dp.noProtection = r.no_prot;
      CxM_State.profile.scoIntervalTicks = kTsco;
      CxM_IntervalInfo.d.owner = r.ending;
      const uint32_t now = CxM_CLOCK_Get();
      CxM_State.scoWindow.start = now + static_cast<uint32_t>(r.start);
      CxM_State.scoWindow.end = now + static_cast<uint32_t>(r.end);
      CxM_INTERVAL_dyn_short_wlan_hlr(0);
      d = CxM_IntervalInfo.d;
      busy = CxM_State.scoSlots.busy[0];
      consecutive = CxM_State.scoSlots.consecutiveWlan;
      prot = CxM_DP_scoProtectLength();
    });
    EXPECT_EQ(d.type, r.type) << r.what;
    EXPECT_EQ(d.owner, r.owner) << r.what;
    EXPECT_NEAR(d.duration, r.duration, kSlack) << r.what;
    EXPECT_EQ(d.cts2s, r.cts2s) << r.what;
    EXPECT_EQ(d.grant, r.grant) << r.what;
    EXPECT_EQ(d.max, r.grant ? d.duration : 0u) << r.what;
    if (r.owner != CXM_OWNER_WLAN && r.bt & BT_SCO) {
      EXPECT_EQ(d.prot, prot) << r.what;
      EXPECT_EQ(d.nominal, d.duration) << r.what;
    }
    EXPECT_EQ(consecutive, r.consecutive < 0 ? 0 : 5 + r.consecutive) << r.what;
    EXPECT_EQ(busy, 0u) << r.what << ": the handler's busy flag is cleared";
  }
  // The WLAN part's end leaves its busy flag clear too.
  uint8_t busy = 9;
  rig.run([&] {
    CxM_State.btState = BT_SCO;
    CxM_State.policy.curBtc = 6;
    CxM_IntervalInfo.d.owner = CXM_OWNER_WLAN;
    CxM_WlanAux.power = 0;
    CxM_INTERVAL_dyn_short_bt_hlr(0);
    busy = CxM_State.scoSlots.busy[1];
  });
  EXPECT_EQ(busy, 0u);
}

FW_TEST(CxmIntervalHandlers, AntPartsFollowTheFirstChannelWhoseEventLiesAhead) {
  Rig rig(chip);
  rig.register_both();
  bt().native_frozen = true;
  // Channels as (half slots from the Bluetooth clock, id, state); the first with an
  // event ahead gives t = half slots x 312.5 us.
  struct Chan {
    int32_t hs;
    int8_t id;
    uint8_t state;
  };
  struct Row {
    const char* what;
    std::vector<Chan> chans;
    bool overlap;
    uint8_t flags;
    uint32_t state;
    uint8_t type, owner;
    uint32_t duration, nominal, max, prot, cts2s;
  } rows[] = {
      {"no channel", {}, false, 1, W_STA, 14, CXM_OWNER_WLAN, 40000, 40000, 0, 0, 0},
      {"no channel, overlapping WLAN", {}, true, 1, W_STA, 14, CXM_OWNER_WLAN, 60000, 60000, 0, 0, 1},
      {"no channel, overlapping, flag 0", {}, true, 0, W_STA, 14, CXM_OWNER_WLAN, 40000, 40000, 0, 0, 1},
      {"an event 20 ms on", {{64, 0, 4}}, false, 1, W_STA, 15, CXM_OWNER_BT, 20000, 10000, 20000, 30000, 0},
      {"an event 20 ms on, overlapping", {{64, 0, 4}}, true, 1, W_STA, 15, CXM_OWNER_BT, 20000, 10000, 20000, 60000,
       1},
      {"an event 15 ms on", {{48, 0, 4}}, false, 1, W_STA, 14, CXM_OWNER_WLAN, 40000, 40000, 0, 0, 0},
      {"an event 15 ms on, overlapping", {{48, 0, 4}}, true, 1, W_STA, 14, CXM_OWNER_WLAN, 60000, 60000, 0, 0, 1},
      {"beside a GO", {{64, 0, 4}}, false, 1, W_GO, 15, CXM_OWNER_BT, 20000, 10000, 20000, 30000, 1},
      {"beside a soft AP", {{48, 0, 4}}, false, 1, W_SOFTAP, 14, CXM_OWNER_WLAN, 40000, 40000, 0, 0, 1},
      {"free, closed and due channels are passed over",
       {{64, -1, 4}, {64, 1, 2}, {0, 2, 4}, {96, 3, 4}, {64, 4, 4}}, false, 1, W_STA, 15, CXM_OWNER_BT, 30000, 20000,
       30000, 30000, 0},
      {"an event behind", {{-10, 0, 4}}, false, 1, W_STA, 14, CXM_OWNER_WLAN, 40000, 40000, 0, 0, 0},
  };
  for (void (*hlr)(uint32_t) : {CxM_INTERVAL_ant_hlr, CxM_INTERVAL_ant_wlan_hlr}) {
    for (const Row& r : rows) {
      CxM_IntervalDescriptor d{};
      uint32_t ext = 9;
      rig.run([&] {
        uint32_t clk = 0;
        CxM_BtCallbacks.getBtClkN(&clk);
        for (CxM_AntEntry& e : CxM_State.ant) e = {}, e.id = -1;
        for (size_t i = 0; i < r.chans.size(); ++i) {
          CxM_AntEntry& e = CxM_State.ant[i];
          e.id = r.chans[i].id;
          e.state = r.chans[i].state;
          e.phase = (clk + static_cast<uint32_t>(r.chans[i].hs)) & 0x0fffffff;
        }
        CxM_State.ant[6].rf = r.overlap ? 37 : 0;  // 2412-2462 MHz against channel 6
        CxM_WlanSession.channel = 6;
        CxM_State.antFlags = r.flags;
        CxM_State.antActivity = 1;
        CxM_State.policy.curBtc = 2;
        CxM_WlanSession.governing = 0;
        CxM_WlanSession.state[0] = r.state;
        CxM_IntervalInfo.extCounter = 4;
        hlr(0);
        d = CxM_IntervalInfo.d;
        ext = CxM_IntervalInfo.extCounter;
      });
      const bool wlan_part = hlr == CxM_INTERVAL_ant_wlan_hlr;
      EXPECT_EQ(d.type, r.type) << r.what << " " << wlan_part;
      EXPECT_EQ(d.owner, r.owner) << r.what << " " << wlan_part;
      EXPECT_EQ(d.duration, r.duration) << r.what << " " << wlan_part;
      EXPECT_EQ(d.nominal, r.nominal) << r.what << " " << wlan_part;
      EXPECT_EQ(d.max, r.max) << r.what << " " << wlan_part;
      EXPECT_EQ(d.prot, r.prot) << r.what << " " << wlan_part;
      EXPECT_EQ(d.cts2s, r.cts2s) << r.what << " " << wlan_part;
      EXPECT_EQ(d.grant, 0u) << r.what << " " << wlan_part;
      EXPECT_EQ(ext, wlan_part ? 0u : 4u) << r.what << " " << wlan_part;
    }
  }
  // ANT bit 3 at the end of the WLAN part: 120 ms, Bluetooth's only when every channel
  // had its turn and none is within 3 ms; the first channel without its turn counts a
  // skip and gets its turn at the second.
  struct Turn {
    const char* what;
    std::vector<std::pair<int32_t, uint8_t>> chans;  // (half slots, turn)
    uint8_t skips;
    uint8_t type;
    uint8_t skips_after, turn_after;  // of the first channel without its turn
  } turns[] = {
      {"all turned, none near", {{10, 1}, {200, 1}}, 0, 15, 0, 1},
      {"all turned, one within 3 ms", {{200, 1}, {9, 1}}, 0, 14, 0, 1},
      {"one without its turn", {{200, 1}, {200, 0}}, 0, 14, 1, 0},
      {"one without its turn, skipped once", {{200, 1}, {200, 0}}, 1, 14, 2, 1},
  };
  for (const Turn& t : turns) {
    CxM_IntervalDescriptor d{};
    CxM_AntEntry second{};
    rig.run([&] {
      uint32_t clk = 0;
      CxM_BtCallbacks.getBtClkN(&clk);
      for (CxM_AntEntry& e : CxM_State.ant) e = {}, e.id = -1;
      for (size_t i = 0; i < t.chans.size(); ++i) {
        CxM_AntEntry& e = CxM_State.ant[i];
        e.id = static_cast<int8_t>(i);
        e.state = 4;
        e.phase = (clk + static_cast<uint32_t>(t.chans[i].first)) & 0x0fffffff;
        e.turn = t.chans[i].second;
        e.skips = t.skips;
      }
      CxM_State.antActivity = 0x8;
      CxM_WlanSession.channel = 36;
      CxM_WlanSession.state[0] = W_STA;
      CxM_INTERVAL_ant_wlan_hlr(0);
      d = CxM_IntervalInfo.d;
      second = CxM_State.ant[1];
    });
    EXPECT_EQ(d.type, t.type) << t.what;
    EXPECT_EQ(d.owner, t.type == 15 ? CXM_OWNER_BT : CXM_OWNER_WLAN) << t.what;
    EXPECT_EQ(d.duration, 120000u) << t.what;
    EXPECT_EQ(d.nominal, 120000u) << t.what;
    EXPECT_EQ(d.max, t.type == 15 ? 110000u : 0u) << t.what;
    if (t.chans[1].second == 0) {
      EXPECT_EQ(second.skips, t.skips_after) << t.what;
      EXPECT_EQ(second.turn, t.turn_after) << t.what;
    }
  }
  bt().native_frozen = false;
}

namespace {
constexpr uint32_t kUs = 96;  // ticks per 5 us
uint32_t us_ticks(int64_t us) { return static_cast<uint32_t>(us * kUs / 5); }
// Clears the BLE table and puts one link at entry 0 (handle 1, every 50 ms) whose next
// anchor is `anchor_us` after `now`; the BLE scan ends `scan_end_us` after `now` (0:
// none). With a `type`, the BLE interval record takes it, protection 777 and no CTS2S.
void one_ble_link(uint32_t now, int64_t anchor_us, int64_t scan_end_us, int type = -1) {
  CxM_CP_ClearBleTable();
  CxM_State.ble[0].handle = 1;
  CxM_State.ble[0].intervalUs = 50000;
  CxM_State.ble[0].nextAnchor = now + us_ticks(anchor_us);
  auto& bi = CxM_State.bleInterval;
  bi.scanEnd = scan_end_us ? now + us_ticks(scan_end_us) : 0;
  if (type >= 0) {
    bi.type = static_cast<uint8_t>(type);
    bi.prot = 777;
    bi.cts2s = 0;
  }
}
}  // namespace

FW_TEST(CxmIntervalHandlers, TheEarliestBleAnchorStepsStaleAnchorsAndGivesWayToAScanEndOrSniff) {
  Rig rig(chip);
  rig.register_both();
  static CxM_SniffRecord rec;
  constexpr uint32_t kNow = 0x2000000;
  struct Link {
    uint32_t handle, interval_us;
    int64_t anchor_us;
  };
  struct Row {
    const char* what;
    std::vector<Link> links;
    int64_t scan_end_us, sniff_us;  // 0: none
    int64_t earliest_us;            // INT64_MIN: none (0 returned)
  } rows[] = {
      {"the nearer of two", {{1, 50000, 10000}, {2, 50000, 6000}}, 0, 0, 6000},
      {"free and zero-interval links are passed over",
       {{CXM_BLE_FREE, 50000, 1000}, {3, 0, 2000}, {4, 50000, 9000}}, 0, 0, 9000},
      {"a stale anchor steps on by its interval", {{1, 7500, -18750}}, 0, 0, 3750},
      {"an anchor at now itself steps on", {{1, 7500, 0}}, 0, 0, 7500},
      {"no link", {}, 5000, 1000, INT64_MIN},
      {"a scan ending first", {{1, 50000, 10000}}, 5000, 0, 5000},
      {"a scan ending after", {{1, 50000, 10000}}, 12000, 0, 10000},
      {"a scan that ended", {{1, 50000, 10000}}, -2000, 0, 10000},
      {"a sniff first", {{1, 50000, 10000}}, 0, 4000, 4000},
      {"a sniff after", {{1, 50000, 10000}}, 0, 11000, 10000},
  };
  for (const Row& r : rows) {
    uint32_t e = 7;
    rig.run([&] {
      CxM_CP_ClearBleTable();
      for (size_t i = 0; i < r.links.size(); ++i) {
        CxM_BleEntry& b = CxM_State.ble[i];
        b.handle = r.links[i].handle;
        b.intervalUs = r.links[i].interval_us;
        b.nextAnchor = kNow + us_ticks(r.links[i].anchor_us);
      }
      CxM_State.bleInterval.scanEnd = r.scan_end_us ? kNow + us_ticks(r.scan_end_us) : 0;
      acl_links({0});
      CxM_State.profile.sniffCount = 1;
      CxM_State.btState = r.sniff_us ? BT_SNIFF : 0;
      rec = {};
      rec.nextSniff = kNow + us_ticks(r.sniff_us);
      rec.duration = 100;
      rec.interval = us_ticks(1000000);
      CxM_State.acl[0].sniff = &rec;
      e = CxM_INTERVAL_ble_earliest_anchor(kNow);
    });
    EXPECT_EQ(e, r.earliest_us == INT64_MIN ? 0u : kNow + us_ticks(r.earliest_us)) << r.what;
  }
  // Available: the earliest anchor within (start, end], or any ahead when end is 0.
  struct Avail {
    int64_t anchor_us, end_us;
    uint32_t available;
  } avail[] = {{6000, 0, 1}, {6000, 6000, 1}, {6000, 5999, 0}, {6000, 10000, 1}, {INT64_MIN, 0, 0}};
  for (const Avail& a : avail) {
    uint32_t got = 7;
    rig.run([&] {
      CxM_CP_ClearBleTable();
      if (a.anchor_us != INT64_MIN) {
        CxM_State.ble[0].handle = 1;
        CxM_State.ble[0].intervalUs = 50000;
        CxM_State.ble[0].nextAnchor = kNow + us_ticks(a.anchor_us);
      }
      CxM_State.bleInterval.scanEnd = 0;
      CxM_State.btState = 0;
      got = CxM_INTERVAL_ble_anchor_available(kNow, a.end_us ? kNow + us_ticks(a.end_us) : 0);
    });
    EXPECT_EQ(got, a.available) << a.anchor_us << " end " << a.end_us;
  }
}

FW_TEST(CxmIntervalHandlers, BleIntervalsRunToTheAnchorOrHandBackTheSavedInterval) {
  Rig rig(chip);
  rig.register_both();
  struct Row {
    const char* what;
    uint32_t from_scan, force;
    int64_t anchor_us, scan_end_us;  // scan end 0: none
    uint32_t shortest_us;
    uint32_t state, state1;
    uint8_t type, owner;
    double duration;
    uint32_t prot, cts2s, grant;
    uint8_t found;
    bool scan_end_cleared;
  } rows[] = {
      {"anchor 10 ms on", 0, 0, 10000, 0, 50000, W_STA, 0, 19, CXM_OWNER_BT, 8000, 5000, 1, 1, 2, true},
      {"anchor 10 ms on beside a GO", 0, 0, 10000, 0, 50000, W_GO, 0, 19, CXM_OWNER_BT, 8000, 5000, 1, 1, 2, true},
      {"anchor 1.5 ms on: WLAN first", 0, 0, 1500, 0, 50000, W_GO, 0, 19, CXM_OWNER_WLAN, 5000, 0, 0, 0, 1, true},
      {"a DHCP beacon due", 0, 0, 10000, 0, 14999, W_DHCP, 0, 19, CXM_OWNER_BT, 35000, 5000, 1, 1, 2, true},
      {"shortest interval 15 ms: no DHCP beacon due", 0, 0, 10000, 0, 15000, W_DHCP, 0, 19, CXM_OWNER_BT, 8000, 5000,
       1, 1, 2, true},
      {"a DHCP beacon due on session 1", 0, 0, 10000, 0, 10000, W_STA, W_DHCP, 19, CXM_OWNER_BT, 35000, 5000, 1, 1, 2,
       true},
      // The scan ends less than 5 ms after the anchor: the smaller of the two, and the
      // saved interval (type 4, prot 777, cts2s 0) comes back.
      {"scan end 2 ms after the anchor", 0, 0, 10000, 12000, 50000, W_STA, 0, 4, CXM_OWNER_BT, 8000, 777, 0, 1, 0,
       true},
      {"scan end 4.9 ms after", 0, 0, 10000, 14900, 50000, W_STA, 0, 4, CXM_OWNER_BT, 8000, 777, 0, 1, 0, true},
      {"scan end 6 ms after", 0, 0, 10000, 16000, 50000, W_STA, 0, 19, CXM_OWNER_BT, 8000, 5000, 1, 1, 2, false},
      {"scan end before the anchor", 0, 0, 10000, 5000, 50000, W_STA, 0, 4, CXM_OWNER_BT, 3000, 777, 0, 1, 0, true},
      {"forced", 0, 1, 10000, 0, 50000, W_STA, 0, 4, CXM_OWNER_BT, 8000, 777, 0, 1, 0, true},
      // The scan end comes first and stands for the anchor: 2 ms before it.
      {"forced, scan end first", 0, 1, 30000, 20000, 50000, W_STA, 0, 4, CXM_OWNER_BT, 18000, 777, 0, 1, 0, true},
      {"forced beside SCC", 0, 1, 10000, 0, 50000, W_STA, W_STA, 4, CXM_OWNER_BT, 8000, 777, 1, 1, 0, true},
      // An anchor 5 s on gives a length beyond 4000000 us: 5000 instead.
      {"forced, anchor 5 s on", 0, 1, 5000000, 0, 50000, W_STA, 0, 4, CXM_OWNER_BT, 5000, 777, 0, 1, 0, true},
      // The scan path: WLAN for 5 ms; a scan ending within 7 ms hands back the saved
      // prot and cts2s.
      {"scan, no scan end", 1, 0, 10000, 0, 50000, W_GO, 0, 19, CXM_OWNER_WLAN, 5000, 0, 0, 0, 1, true},
      {"scan, ending in 10 ms", 1, 0, 10000, 10000, 50000, W_STA, 0, 19, CXM_OWNER_WLAN, 5000, 0, 0, 0, 1, false},
      {"scan, ending in 5 ms", 1, 0, 10000, 5000, 50000, W_STA, 0, 19, CXM_OWNER_WLAN, 5000, 777, 0, 0, 1, false},
      {"scan, ended", 1, 0, 10000, -5000, 50000, W_STA, 0, 19, CXM_OWNER_WLAN, 5000, 777, 0, 0, 1, false},
  };
  for (const Row& r : rows) {
    CxM_IntervalDescriptor d{};
    uint8_t found = 9;
    uint32_t scan_end = 0;
    rig.run([&] {
      one_ble_link(CxM_CLOCK_Get(), r.anchor_us, r.scan_end_us, 4);
      auto& bi = CxM_State.bleInterval;
      CxM_IntervalInfo.shortestBleIntervalUs = r.shortest_us;
      CxM_State.btState = 0;
      CxM_WlanSession.governing = 0;
      CxM_WlanSession.state[0] = r.state;
      CxM_WlanSession.state[1] = r.state1;
      CxM_WlanSession.sessionChannel[0] = CxM_WlanSession.sessionChannel[1] = 6;
      CxM_INTERVAL_StartBle(&d, r.from_scan, r.force);
      found = CxM_State.bleFound;
      scan_end = bi.scanEnd;
    });
    EXPECT_EQ(d.type, r.type) << r.what;
    EXPECT_EQ(d.owner, r.owner) << r.what;
    EXPECT_NEAR(d.duration, r.duration, kSlack) << r.what;
    EXPECT_EQ(d.nominal, d.duration) << r.what;
    EXPECT_EQ(d.max, d.duration) << r.what;
    EXPECT_EQ(d.prot, r.prot) << r.what;
    const uint32_t cts2s = r.owner == CXM_OWNER_BT && (r.state & W_GO) ? 1 : r.cts2s;
    EXPECT_EQ(d.cts2s, cts2s) << r.what;
    EXPECT_EQ(d.grant, r.grant) << r.what;
    EXPECT_EQ(found, r.found) << r.what;
    if (r.scan_end_cleared) {
      EXPECT_EQ(scan_end, 0u) << r.what;
    }
  }
  // A length beyond 4000000 us is replaced by exactly 5000.
  CxM_IntervalDescriptor far{};
  rig.run([&] {
    one_ble_link(CxM_CLOCK_Get(), 5000000, 0, 4);
    CxM_INTERVAL_StartBle(&far, 0, 1);
  });
  EXPECT_EQ(far.duration, 5000u);
  // DHCP on a 5 GHz channel is no beacon due.
  CxM_IntervalDescriptor d{};
  rig.run([&] {
    one_ble_link(CxM_CLOCK_Get(), 10000, 0);
    CxM_IntervalInfo.shortestBleIntervalUs = 10000;
    CxM_WlanSession.state[0] = W_DHCP;
    CxM_WlanSession.state[1] = 0;
    CxM_WlanSession.sessionChannel[0] = 16;
    CxM_INTERVAL_StartBle(&d, 0, 0);
  });
  EXPECT_NEAR(d.duration, 8000, kSlack);
}

FW_TEST(CxmIntervalHandlers, TheBleHandlerBuildsFromTheAnchorOnlyAfterAllDataInTheScanPhase) {
  Rig rig(chip);
  rig.register_both();
  struct Row {
    const char* what;
    uint8_t phase, done;
    uint32_t bt;
    int64_t anchor_us, scan_end_us;
    uint8_t owner;
    double duration;
    uint8_t found;
  } rows[] = {
      // An anchor before the scan end: built from the anchor (10 ms - 2 ms).
      {"anchor before the scan end", 1, 1, 0, 10000, 30000, CXM_OWNER_BT, 8000, 2},
      // None before it: forced, up to 2 ms before the scan end (standing for the anchor),
      // the saved interval back.
      {"anchor after the scan end", 1, 1, 0, 40000, 30000, CXM_OWNER_BT, 28000, 0},
      {"no scan end: forced", 1, 1, 0, 10000, 0, CXM_OWNER_BT, 8000, 0},
      {"data not done: the scan path", 1, 0, 0, 10000, 30000, CXM_OWNER_WLAN, 5000, 1},
      {"phase 2: the scan path", 2, 1, 0, 10000, 30000, CXM_OWNER_WLAN, 5000, 1},
      {"Bluetooth paging: the scan path", 1, 1, BT_PAGE, 10000, 30000, CXM_OWNER_WLAN, 5000, 1},
      {"Bluetooth in set-up: the scan path", 1, 1, BT_CONN_EST, 10000, 30000, CXM_OWNER_WLAN, 5000, 1},
  };
  for (const Row& r : rows) {
    CxM_IntervalDescriptor d{};
    uint8_t found = 9;
    rig.run([&] {
      one_ble_link(CxM_CLOCK_Get(), r.anchor_us, r.scan_end_us, 19);
      CxM_State.ble[0].dataDone = r.done;
      CxM_State.bleFound = r.phase;
      CxM_State.btState = r.bt;
      CxM_State.policy.curBtc = 2;
      CxM_IntervalInfo.shortestBleIntervalUs = 50000;
      CxM_WlanSession.governing = 0;
      CxM_WlanSession.state[0] = W_STA;
      CxM_WlanSession.state[1] = 0;
      CxM_INTERVAL_ble_hlr(0);
      d = CxM_IntervalInfo.d;
      found = CxM_State.bleFound;
    });
    EXPECT_EQ(d.type, 19u) << r.what;
    EXPECT_EQ(d.owner, r.owner) << r.what;
    EXPECT_NEAR(d.duration, r.duration, kSlack) << r.what;
    EXPECT_EQ(found, r.found) << r.what;
  }
}

FW_TEST(CxmIntervalHandlers, LongSniffProtectionCountsTheAttemptsOfABlockedInstantOnce) {
  Rig rig(chip);
  rig.register_both();
  static CxM_SniffRecord rec;
  // A blocked instant 5 ms on with 2 attempts of 10 ms: t = 25000 us, WLAN granted for
  // t - 1175, and the record is no longer blocked.
  const size_t from = mark();
  uint8_t blocked = 9;
  rig.run([&] {
    auto& iv = CxM_IntervalInfo;
    iv.d.owner = CXM_OWNER_BT;
    iv.d.prot = 700;
    CxM_State.policy.curBtc = 6;
    acl_links({0});
    CxM_State.profile.sniffCount = 1;
    CxM_State.btState = BT_SNIFF;
    const uint32_t now = CxM_CLOCK_Get();
    iv.d.protectEnd = now + us_ticks(20000);
    rec = {};
    rec.nextSniff = now + us_ticks(5000);
    rec.duration = us_ticks(1000);
    rec.interval = us_ticks(10000);
    rec.attempts = 2;
    rec.blocked = 1;
    CxM_State.acl[0].sniff = &rec;
    CxM_INTERVAL_long_sniff_protect_scheduling_hlr(0);
    blocked = rec.blocked;
  });
  EXPECT_EQ(blocked, 0u);
  const WlanStart s = first_start(from);
  ASSERT_TRUE(s.seen);
  EXPECT_NEAR(s.nominal, 25000 - 1175, kSlack);
  EXPECT_EQ(s.prot, 1000u + 350u);
}
