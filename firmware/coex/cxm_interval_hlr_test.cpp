// The interval handlers called one at a time on a booted manager, with the state
// they read set by hand: the A2DP role workaround's WLAN run, the long sniff
// protection and the enhanced-A2DP WLAN part. Each latched clock read costs 2 us.
#include <gtest/gtest.h>

#include <cstdio>

#include "cxm_test_support.h"
#include "firmware_test.h"

using namespace cxm_test;

namespace {

constexpr uint32_t kSlack = 12;  // us lost to the latched clock reads before the decision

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
