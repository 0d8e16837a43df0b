// Scan notification on the chip model: the HAL's 0x104 and 0x105 from a firmware
// test component, the PM frames read back by the transmit reader and completed
// through the TX status (source 96), the answers 516 and 517 as the HAL turns them
// into its init-scan (5) and finish-scan (11) responses to the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "chip_clock.h"
#include "hal_mem_map.h"
#include "cli_log.h"
#include "hal_tdls.h"
#include "pwrsave_engine.h"
#include "pwrsave_rssi_mon.h"
#include "slm_ap.h"
#include "slm_coex.h"
#include "slm_mcc.h"
#include "slm_net_test_support.h"
#include "slm_pm_frm.h"
#include "slm_scan_notify.h"
#include "slm_sw_templates.h"
#include "slm_tdls.h"
#include "wlan_pal.h"
#include "wlan_txpwr_mgr.h"
#include "wconn_util.h"
#include "wlan_util_io.h"

namespace {

using namespace slm_net;

// BSS 1: its own station 4 and access point 5; TDLS peers 6 and 7 of BSS 0.
constexpr uint8_t kSelf1 = 4, kAp1 = 5, kTdls = 6, kTdls2 = 7;
constexpr uint8_t kAp1Mac[6] = {0x02, 0, 0, 0, 0x6b, 0x00};
constexpr uint8_t kTdlsMac[6] = {0x02, 0, 0, 0, 0x7c, 0x06};

std::vector<std::pair<uint8_t, uint32_t>> g_coex;

struct Scan : Net {
  explicit Scan(sim::Chip& c, std::initializer_list<uint32_t> features = {8}) : Net(c, features) {
    add_sta(kSelf1, 1, 0, kMe);
    add_sta(kAp1, 1, 1, kAp1Mac);
    tHalBssEntry& b = bss(1);
    b.flags |= 1;
    b.bssIdx = 1;
    b.systemRole = 3;
    b.selfStaIdx = kSelf1;
    b.peerStaIdx = kAp1;
    b.channel = 6;
    bss(0).channel = 6;
    g_coex.clear();
    slmCoexWlanEventTap = [](uint8_t b, uint32_t e, uint8_t) { g_coex.push_back({b, e}); };
    WLAN_LogSetMask(WLAN_MODULE_SLM, 6, 1);
  }
  ~Scan() { slmCoexWlanEventTap = nullptr; }
  void add_sta(uint8_t s, uint8_t b, uint8_t type, const uint8_t* mac) {
    sta(s).flags |= 1;
    sta(s).bssIdx = b;
    sta(s).staType = type;
    std::memcpy(sta(s).mac, mac, 6);
  }
  void add_tdls(uint8_t s, uint8_t bufferSta = 1) {
    uint8_t mac[6];
    std::memcpy(mac, kTdlsMac, 6);
    mac[5] = s;
    add_sta(s, 0, 4, mac);
    halTdls.peer[s].tpuBufferStaSupport = bufferSta;
  }
  struct Req;
  // A start for BSS 0 alone, whose single buffering TDLS peer takes part.
  Req start_with_tdls_peer();
  struct Req {
    uint8_t notify = 1, frameLength = 0, frameType = 1, flags = 0;
    std::vector<uint8_t> pairs = {kSelf, kAp, kSelf1, kAp1};
    uint32_t count = 2;
    uint32_t length = SLM_SCAN_REQ_LEN;
    std::vector<uint8_t> header;
  };
  // Hands the message to the link manager as the HAL does and lets the workloop run.
  void send(uint16_t id, const Req& r) {
    on([&] {
      void* mem = nullptr;
      palAllocateCommandBuff(&mem, SLM_SCAN_REQ_LEN);
      auto* m = static_cast<uint8_t*>(mem);
      std::memset(m, 0, SLM_SCAN_REQ_LEN);
      m[0] = static_cast<uint8_t>(id);
      m[1] = static_cast<uint8_t>(id >> 8);
      m[2] = static_cast<uint8_t>(r.length);
      m[14] = r.notify;
      m[15] = r.frameLength;
      m[16] = r.frameType;
      m[17] = r.flags;
      for (size_t i = 0; i < r.header.size() && i < 24; ++i) m[20 + i] = r.header[i];
      for (size_t i = 0; i < r.pairs.size() && i < 4; ++i) m[44 + i] = r.pairs[i];
      std::memcpy(m + 48, &r.count, 4);
      slmMsgDispatch(m, r.length);
    });
    ms(1);
  }
  void complete(uint32_t status) {
    tx.complete(status);
    ms(1);
  }
  // A frame to `mac` and its four resends, all failed; pm 0 or 1 checks each one's PM bit.
  void fail_five(const uint8_t* mac, int pm = -1) {
    for (uint32_t i = 0; i < 5; ++i) {
      std::vector<sim::TxFrame> f = tx.take();
      ASSERT_EQ(f.size(), 1u) << i;
      EXPECT_TRUE(to(f[0], mac));
      if (pm >= 0) {
        EXPECT_EQ((f[0].frame[1] & 0x10) != 0, pm == 1) << "PM " << pm;
      }
      complete(3);
    }
  }
  // The start's frames, one at a time, all sent: the access point, then the TDLS peer.
  void frames_sent(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      ASSERT_EQ(tx.take().size(), 1u) << i;
      complete(0);
    }
  }
  // A start and a stop whose frames all go out.
  void whole_scan() {
    for (uint16_t id : {RWLANFW_HOST2FW_SCAN_START_REQ, RWLANFW_HOST2FW_SCAN_STOP_REQ}) {
      send(id, Req{});
      for (uint32_t i = 0; i < 4 && !tx.take().empty(); ++i) complete(0);
    }
    host();
  }
  void ms(uint32_t n) { chip.run_for(sim::Clock::kTicksPerSecond / 1000 * n); }
  // The HAL's answers to the host since the last call: {type, status}.
  std::vector<std::pair<uint16_t, uint32_t>> host() {
    std::vector<std::pair<uint16_t, uint32_t>> out;
    for (const auto& p : rig.apps.read_packets(rig.wlan))
      if (p.size() >= 12) out.push_back({static_cast<uint16_t>(p[0] | p[1] << 8), p[8] | p[9] << 8});
    return out;
  }
  uint8_t pm_bit(uint8_t s) {
    uint8_t v = 0;
    on([&] {
      const uint32_t base = WLAN_Util_RegRead(SLM_REG_TPE_STA_DESC_BASE) + s * halTpeGeometry.block;
      halReadDeviceMemory(base + SLM_PM_DESC_PM_BYTE, &v, 1);
    });
    return v & 2 ? 1 : 0;
  }
  static bool to(const sim::TxFrame& f, const uint8_t* mac) {
    return f.frame.size() >= 10 && std::equal(f.frame.begin() + 4, f.frame.begin() + 10, mac);
  }
};

inline const uint8_t* sta_mac(Scan& S, uint8_t s) { return S.sta(s).mac; }

Scan::Req Scan::start_with_tdls_peer() {
  add_tdls(kTdls);
  Req r;
  r.count = 1;
  send(RWLANFW_HOST2FW_SCAN_START_REQ, r);
  return r;
}

// The RSSI monitor's beacon-miss timer of BSS b: running, or stopped by a stop
// (suspended).
bool monitor_running(uint8_t b) {
  const PwrSaveRssiMonBlock& m = PwrSave_GetBssPsInfo(b)->rssiMon;
  return m.timer.active && !(m.flagWord & PWRSAVE_RSSI_MON_SUSPENDED);
}
bool monitor_suspended(uint8_t b) { return (PwrSave_GetBssPsInfo(b)->rssiMon.flagWord & PWRSAVE_RSSI_MON_SUSPENDED) != 0; }

using Answers = std::vector<std::pair<uint16_t, uint32_t>>;
const Answers kInitOk = {{5, 0}}, kFinishOk = {{11, 0}};

// 517 with status 2: the HAL logs the failure and answers the host's finish-scan as done.
void expect_stop_failed(Scan& S) {
  EXPECT_EQ(S.host(), kFinishOk);
  EXPECT_EQ(wlan_test::logged_count("RWLANFW_FW2HOST_SCAN_STOP_RSP failure 2"), 1u);
}

FW_TEST(SlmScanNotify, TwoAwakeAccessPointsOneFrameAtATime) {
  Scan S(chip);
  S.send(RWLANFW_HOST2FW_SCAN_START_REQ, {});
  std::vector<sim::TxFrame> f = S.tx.take();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].queue, 25u);
  EXPECT_TRUE(Scan::to(f[0], kApMac));
  EXPECT_EQ(f[0].frame[0], 0x48);
  EXPECT_EQ(S.pm_bit(kAp), 1);
  EXPECT_EQ(S.pm_bit(kSelf), 0) << "the self bit stays clear during the scan";
  EXPECT_TRUE(S.host().empty()) << "516 waits for the frames";
  EXPECT_EQ(gApCtx.protectionMask & 2, 2);
  EXPECT_TRUE(mccContext.mcc_state & MCC_STATE_SUSPENDED);
  EXPECT_EQ(g_coex, (std::vector<std::pair<uint8_t, uint32_t>>{{0, 0}}));
  EXPECT_TRUE(monitor_suspended(0) && monitor_suspended(1)) << "capability 8 stops the monitor";
  EXPECT_EQ(gScanStartCnt, 1u);
  EXPECT_TRUE(logged_any("[wlanAntennaCtrl] scanEvent 0 received"));
  S.complete(0);
  f = S.tx.take();
  ASSERT_EQ(f.size(), 1u) << "the second access point after the first completion";
  EXPECT_TRUE(Scan::to(f[0], kAp1Mac));
  EXPECT_TRUE(S.host().empty());
  S.complete(0);
  EXPECT_EQ(S.host(), kInitOk);
  EXPECT_TRUE(monitor_suspended(0)) << "a successful start keeps the monitor stopped";

  // The stop: PM 0 frames (the coexistence PM setting) in turn, then 517.
  slmCoexContext.opMode = 1;  // the short scheme protects BSS 1 with PM indications
  slmCoexContext.session[1].wlanControlMethod = 1;
  S.send(RWLANFW_HOST2FW_SCAN_STOP_REQ, {});
  f = S.tx.take();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_TRUE(Scan::to(f[0], kApMac));
  EXPECT_EQ(S.pm_bit(kAp), 0);
  S.complete(0);
  f = S.tx.take();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_TRUE(Scan::to(f[0], kAp1Mac));
  EXPECT_EQ(S.pm_bit(kAp1), 1) << "BSS 1's coexistence PM setting";
  EXPECT_TRUE(S.host().empty());
  S.complete(0);
  EXPECT_EQ(S.host(), kFinishOk);
  EXPECT_EQ(gApCtx.protectionMask & 2, 0);
  EXPECT_FALSE(mccContext.mcc_state & MCC_STATE_SUSPENDED);
  EXPECT_EQ(g_coex.back(), (std::pair<uint8_t, uint32_t>{0, 1}));
  EXPECT_TRUE(monitor_running(0) && monitor_running(1)) << "the stop restarts the monitor";
  EXPECT_TRUE(logged_any("[wlanAntennaCtrl] scanEvent 1 received"));
  EXPECT_EQ(slmScanGetPmState().isStartScanSource, 0);
}

// The HAL's dynamic WMM-PS configuration item (208), set as the host's configuration
// update sets it.
void set_dyn_wmm_ps(Scan& S, uint32_t configured) {
  std::vector<uint8_t> rec = wlan_test::cfg_rec(208, wlan_test::u32v(configured));
  std::vector<uint8_t> m = wlan_test::hal_msg(48, static_cast<uint32_t>(12 + rec.size()));
  m[8] = static_cast<uint8_t>(rec.size());
  std::copy(rec.begin(), rec.end(), m.begin() + 12);
  S.rig.send(m);
  S.rig.apps.read_packets(S.rig.wlan);
}

// A station BSS in a U-APSD power save (BMPS and U-APSD flags, PM mode 0) with dynamic
// WMM power save configured gets a PM frame at the scan's stop while coexistence runs a
// scheme other than 0, 1, 2 and 7; in PM mode 1 it gets none.
FW_TEST(SlmScanNotify, StopSendsAPmFrameForAUapsdSession) {
  Scan S(chip);
  set_dyn_wmm_ps(S, 1);
  for (uint8_t b = 0; b < 2; ++b) S.rec(b).pwr.uBssPsFlags = BSS_PS_BMPS;
  S.rec(0).pwr.uBssPsFlags |= BSS_PS_UAPSD;
  struct Case {
    uint8_t opMode;
    uint32_t pmMode;
    bool frame;
  };
  for (const Case& c : {Case{3, 1, false}, Case{3, 0, true}, Case{0, 0, false}, Case{1, 0, false},
                        Case{2, 0, false}, Case{7, 0, false}}) {
    SCOPED_TRACE(testing::Message() << "coexistence mode " << int{c.opMode} << ", PM mode " << c.pmMode);
    slmCoexContext.opMode = c.opMode;
    S.rec(0).pwr.uUapsdCurrentPmMode = c.pmMode;
    S.send(RWLANFW_HOST2FW_SCAN_START_REQ, Scan::Req{});
    S.host();
    S.send(RWLANFW_HOST2FW_SCAN_STOP_REQ, {});
    std::vector<sim::TxFrame> f = S.tx.take();
    if (!c.frame) {
      EXPECT_TRUE(f.empty());
    } else {
      ASSERT_EQ(f.size(), 1u);
      EXPECT_TRUE(Scan::to(f[0], kApMac)) << "BSS 0's access point alone";
    }
    // Only power-save records: the host is answered at once, the frame's completion ignored.
    EXPECT_EQ(S.host(), kFinishOk);
    S.complete(0);
    EXPECT_TRUE(S.host().empty());
  }
  EXPECT_TRUE(logged_any("TVK: here to enqueue a Scan Stop PM frame for UAPSD 0"));
  EXPECT_TRUE(logged_any("Bmps 1 Uapsd 1 cfgDyn 1 U-PM 0"));

  // Both BSSs in U-APSD: two records, the first one's frame alone goes out.
  slmCoexContext.opMode = 3;
  S.rec(1).pwr.uBssPsFlags |= BSS_PS_UAPSD;
  S.send(RWLANFW_HOST2FW_SCAN_START_REQ, Scan::Req{});
  S.host();
  S.send(RWLANFW_HOST2FW_SCAN_STOP_REQ, {});
  std::vector<sim::TxFrame> f = S.tx.take();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_TRUE(Scan::to(f[0], kApMac));
  EXPECT_EQ(slmScanGetPmState().count, 2);
  EXPECT_EQ(S.host(), kFinishOk);
  S.complete(0);
  EXPECT_TRUE(S.tx.take().empty());
  set_dyn_wmm_ps(S, 0);
  slmCoexContext.opMode = 0;
}

// Scan starts that answer at once or end differently, with the frames they send;
// each row on its own chip.
struct StartRow {
  const char* name;
  void (*setup)(Scan::Req&);
  uint32_t inPowerSave;
  uint32_t txStatus;  // the TX status every frame gets
  uint32_t frames;
  uint32_t hostStatus;  // of the init-scan response: 0, 5 (516 status 1) or 29 (2)
  uint8_t restoredPm = 0;  // the access point's PM bit after a failed start
};
const StartRow* g_row;

void start_row(sim::Chip& chip) {
  const StartRow& row = *g_row;
  Scan S(chip);
  // Both BSSs in BMPS or awake.
  for (uint8_t b = 0; b < 2; ++b)
    S.rec(b).pwr.uBssPsFlags = row.inPowerSave ? BSS_PS_BMPS : 0;
  Scan::Req r;
  row.setup(r);
  S.send(RWLANFW_HOST2FW_SCAN_START_REQ, r);
  uint32_t frames = 0;
  for (uint32_t i = 0; i < 20; ++i) {
    const size_t n = S.tx.take().size();
    if (n == 0) break;
    frames += static_cast<uint32_t>(n);
    S.complete(row.txStatus);
  }
  EXPECT_EQ(frames, row.frames);
  EXPECT_EQ(S.host(), (Answers{{5, row.hostStatus}}));
  if (row.inPowerSave) {
    EXPECT_EQ(S.pm_bit(kAp), 1);
    EXPECT_EQ(S.pm_bit(kAp1), 1);
  }
  if (row.hostStatus == 29) {
    EXPECT_EQ(S.pm_bit(kAp), row.restoredPm) << "the PM state is put back";
    EXPECT_EQ(gApCtx.protectionMask & 2, 0);
    EXPECT_FALSE(mccContext.mcc_state & MCC_STATE_SUSPENDED);
    EXPECT_TRUE(monitor_running(0)) << "a failed start restarts the monitor";
  }
}

TEST(SlmScanNotify, StartTable) {
  const StartRow rows[] = {
      {"notifyBss 0", [](Scan::Req& r) { r.notify = 0; }, 0, 0, 0, 0},
      {"both in power save", [](Scan::Req&) {}, 1, 0, 0, 0},
      // The sender resends a failed frame four times before it reports.
      {"first frame fails", [](Scan::Req&) {}, 0, 3, 5, 29},
      // An awake BSS that coexistence protects with PM indications goes back to PM 1.
      {"first frame fails, coexistence protects",
       [](Scan::Req&) {
         slmCoexContext.opMode = 1;
         for (auto& x : slmCoexContext.session) x.wlanControlMethod = 1;
       },
       0, 3, 5, 29, 1},
      {"failures ignored", [](Scan::Req& r) { r.flags = 1; }, 0, 3, 10, 0},
      {"count 5 gives two pairs", [](Scan::Req& r) { r.count = 5; }, 0, 0, 2, 0},
      // Stations removed from the table still name BSS 0 and BSS 1.
      {"peer stations not valid",
       [](Scan::Req& r) {
         r.pairs = {kSelf, 9, kSelf1, 10};
         for (uint8_t s : {9, 10}) {
           hal_table::g_sta[s].flags &= ~1;
           hal_table::g_sta[s].bssIdx = static_cast<uint8_t>(s - 9);
         }
       },
       0, 0, 0, 0},
      {"frameLength 30", [](Scan::Req& r) { r.frameLength = 30; }, 0, 0, 0, 5},
      {"short message", [](Scan::Req& r) { r.length = 40; }, 0, 0, 0, 5},
  };
  for (const StartRow& row : rows) {
    SCOPED_TRACE(row.name);
    g_row = &row;
    ::sim::testing::run_isolated(&start_row);
  }
}

// MCC running: only the pair of the BSS on MCC's current slot is told (BSS 1 here).
FW_TEST(SlmScanNotify, MccActiveNotifiesTheCurrentBssOnly) {
  Scan S(chip);
  mccContext.mcc_state = MCC_STATE_STARTED;
  mccContext.ChannelInfo.validSlotBitmap = 1;
  mccContext.ChannelInfo.slot[0].bssIdxBitmap = 2;
  mccContext.sched.curSlot = 0;
  mccContext.action.state = MCC_ACTION_IDLE;
  S.send(RWLANFW_HOST2FW_SCAN_START_REQ, Scan::Req{});
  std::vector<sim::TxFrame> f = S.tx.take();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_TRUE(Scan::to(f[0], kAp1Mac));
  S.complete(0);
  EXPECT_TRUE(S.tx.take().empty()) << "BSS 0's access point is not told";
  EXPECT_EQ(S.host(), kInitOk);
}

// MCC in the middle of a switch: the notification is not possible (status 1), nothing is sent.
FW_TEST(SlmScanNotify, MccBusyRefusesTheNotification) {
  Scan S(chip);
  mccContext.mcc_state = MCC_STATE_STARTED | MCC_STATE_SUSPENDED;
  mccContext.action.state = MCC_ACTION_SWITCHING_NULL_PM1;
  S.send(RWLANFW_HOST2FW_SCAN_STOP_REQ, Scan::Req{});
  EXPECT_TRUE(S.tx.take().empty());
  EXPECT_TRUE(wlan_test::logged("RWLANFW_FW2HOST_SCAN_STOP_RSP failure 1"));
}

// The inline CTS-to-self: the template and the two TPE registers, nothing on the air.
FW_TEST(SlmScanNotify, InlineCtsToSelf) {
  Scan S(chip);
  // Every bit but the trigger bits set: the preserved ones stay.
  S.on([] { WLAN_Util_RegWrite(SLM_REG_TPE_INLINE_CTS_CTRL, ~0x18250001u); });
  Scan::Req r;
  r.frameType = 0;
  S.send(RWLANFW_HOST2FW_SCAN_START_REQ, r);
  std::vector<sim::TxFrame> f = S.tx.take();
  ASSERT_EQ(f.size(), 1u) << "the transmit engine sends the template";
  EXPECT_EQ(f[0].queue, sim::kTxTemplateQueue);
  ASSERT_GE(f[0].frame.size(), 10u);
  EXPECT_EQ(f[0].frame[0], 0xc4) << "CTS";
  EXPECT_TRUE(std::equal(kMe, kMe + 6, f[0].frame.begin() + 4)) << "to the self station";
  EXPECT_EQ(S.host(), kInitOk);
  const uint32_t at = slmGlobalCtx.scanTemplate;
  EXPECT_EQ(S.reg(SLM_REG_TPE_INLINE_CTS_ADDR), at);
  EXPECT_EQ(S.reg(SLM_REG_TPE_INLINE_CTS_CTRL), 0xc0c0fc5eu | 0x182501a1u);
  uint8_t t[36] = {};
  uint32_t rate = 0;
  uint8_t power = 0;
  S.on([&] {
    halReadDeviceMemory(at, t, sizeof t);
    wlanTxPwrMgr_GetSwTemplateRateIndex(S.pMac, 0, 1, 28, &rate);
    uint8_t p = 0;
    for (uint8_t b = 0; b < 2; ++b)
      if (wlanTxPwrMgr_GetSwTemplateTxPower(S.pMac, b, 1, 28, &p) == 0 && p > power) power = p;
  });
  uint32_t w0 = 0, w1 = 0;
  std::memcpy(&w0, t, 4);
  std::memcpy(&w1, t + 4, 4);
  EXPECT_EQ(w0, 1u | 12u << 2 | 14u << 13) << "control frame, CTS, 14 bytes";
  EXPECT_EQ(w1 & 0x1ff, rate);
  EXPECT_EQ((w1 >> 15) & 0x1f, power) << "the highest of both BSSs on channel 6";
  // The CTS in hardware order: frame control C4 00, duration 0, then the self MAC.
  const uint8_t cts[12] = {0x00, 0x00, 0x00, 0xc4, kMe[3], kMe[2], kMe[1], kMe[0], 0, 0, kMe[5], kMe[4]};
  EXPECT_TRUE(std::equal(cts, cts + 12, t + 24));
}

// The CTS-to-self's TX power is the highest CTS template power of the valid BSSs on the
// first valid BSS's channel; the CTS's words are byte-reversed and nothing follows them.
FW_TEST(SlmScanNotify, CtsToSelfTakesTheHighestPowerOnItsChannel) {
  Scan S(chip);
  const uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  std::memcpy(S.sta(kSelf).mac, mac, 6);
  const auto set_power = [&](uint8_t b, uint32_t power) {
    S.on([&] {
      const uint32_t at = slmPsPollCtsTemplates(b, 1);
      uint32_t w1 = 0;
      halReadDeviceMemory(at + 4, &w1, 4);
      w1 = (w1 & ~(0x1fu << 15)) | power << 15;
      halWriteDeviceMemory(at + 4, &w1, 4);
    });
  };
  struct Case {
    const char* name;
    uint32_t power0, power1;
    uint8_t channel1;
    uint32_t want;
  };
  for (const Case& c : {Case{"BSS 0's is higher", 9, 5, 6, 9}, Case{"BSS 1's is higher", 4, 7, 6, 7},
                        Case{"a higher one on another channel", 9, 12, 11, 9}}) {
    SCOPED_TRACE(c.name);
    set_power(0, c.power0);
    set_power(1, c.power1);
    S.bss(1).channel = c.channel1;
    Scan::Req r;
    r.frameType = 0;
    S.send(RWLANFW_HOST2FW_SCAN_START_REQ, r);
    S.tx.take();
    EXPECT_EQ(S.host(), kInitOk);
    uint8_t t[64] = {};
    S.on([&] { halReadDeviceMemory(slmGlobalCtx.scanTemplate, t, sizeof t); });
    uint32_t w1 = 0;
    std::memcpy(&w1, t + 4, 4);
    EXPECT_EQ((w1 >> 15) & 0x1f, c.want);
    const uint8_t cts[12] = {0x00, 0x00, 0x00, 0xc4, mac[3], mac[2], mac[1], mac[0], 0, 0, mac[5], mac[4]};
    EXPECT_TRUE(std::equal(cts, cts + 12, t + 24));
    EXPECT_TRUE(std::all_of(t + 36, t + 64, [](uint8_t v) { return v == 0; }));
  }
}

FW_TEST(SlmScanNotify, CtsToSelfWithoutValidBss) {
  Scan S(chip);
  S.bss(0).flags &= ~1;
  S.bss(1).flags &= ~1;
  Scan::Req r;
  r.frameType = 0;
  S.send(RWLANFW_HOST2FW_SCAN_START_REQ, r);
  EXPECT_EQ(S.host(), (Answers{{5, 5}})) << "516 status 1";
  EXPECT_TRUE(logged_any("No Valid BSS.CTS2SELF not sent "));
}

// A host header of 24 bytes goes out as given, and the sender frees the message.
FW_TEST(SlmScanNotify, HostHeaderSentAsGiven) {
  Scan S(chip);
  Scan::Req r;
  r.frameLength = 24;
  r.count = 1;
  r.header = frame(0x48, 0x11, kApMac, kMe);
  r.header[2] = 0x2c;  // a Duration and a sequence number of its own: nothing to fill
  r.header[22] = 0x50;
  auto free_buffers = [] {
    uint32_t n = 0;
    for (int p = 0; p < WCONN_UTIL_NUM_POOLS; ++p) n += WCONN_Util_PoolFreeCount(p);
    return n;
  };
  const uint32_t freeBuffers = free_buffers();
  S.send(RWLANFW_HOST2FW_SCAN_START_REQ, r);
  std::vector<sim::TxFrame> f = S.tx.take();
  ASSERT_EQ(f.size(), 1u);
  ASSERT_EQ(f[0].frame.size(), 24u);
  EXPECT_TRUE(std::equal(r.header.begin(), r.header.end(), f[0].frame.begin()));
  S.complete(0);
  EXPECT_EQ(S.host(), kInitOk);
  EXPECT_EQ(free_buffers(), freeBuffers) << "the sender freed the message";
}

// One TDLS peer that buffers: it gets PM 1 after the access points at the start (the
// answer waits for it) and PM 0 before them at the stop.
FW_TEST(SlmScanNotify, TdlsPeerProtoPowerSave) {
  Scan S(chip, {8, 39});
  const Scan::Req r = S.start_with_tdls_peer();
  std::vector<sim::TxFrame> f = S.tx.take();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_TRUE(Scan::to(f[0], kApMac));
  S.complete(0);
  f = S.tx.take();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].frame[0], 0xc8) << "QoS NULL";
  EXPECT_EQ(f[0].frame[1] & 0x03, 0) << "straight to the peer";
  EXPECT_EQ(f[0].frame[1] & 0x10, 0x10) << "PM 1";
  EXPECT_TRUE(Scan::to(f[0], sta_mac(S, kTdls)));
  EXPECT_EQ(gSlmTdlsStaPriv[kTdls].tdlsSelfStaPowerSaveState, 1);
  EXPECT_TRUE(S.host().empty());
  S.complete(0);
  EXPECT_EQ(S.host(), kInitOk);
  EXPECT_EQ(gSlmTdlsStaPriv[kTdls].tdlsSelfStaPowerSaveState, 3);

  S.send(RWLANFW_HOST2FW_SCAN_STOP_REQ, r);
  f = S.tx.take();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_TRUE(Scan::to(f[0], sta_mac(S, kTdls))) << "the peer first";
  EXPECT_EQ(f[0].frame[1] & 0x10, 0) << "PM 0";
  EXPECT_EQ(gSlmTdlsStaPriv[kTdls].tdlsSelfStaPowerSaveState, 2);
  S.complete(0);
  f = S.tx.take();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_TRUE(Scan::to(f[0], kApMac));
  EXPECT_EQ(gSlmTdlsStaPriv[kTdls].tdlsSelfStaPowerSaveState, 0);
  EXPECT_TRUE(logged_any(("PM=0 frame currentIdx 0 to " + std::to_string(kAp) + " pmSetting 0").c_str()));
  S.complete(0);
  EXPECT_EQ(S.host(), kFinishOk);
}

FW_TEST(SlmScanNotify, SecondTdlsPeerDisablesProtoPowerSave) {
  Scan S(chip, {8, 39});
  S.add_tdls(kTdls);
  S.add_tdls(kTdls2);
  Scan::Req r;
  r.count = 1;
  S.send(RWLANFW_HOST2FW_SCAN_START_REQ, r);
  EXPECT_EQ(S.tx.take().size(), 1u);
  S.complete(0);
  EXPECT_TRUE(S.tx.take().empty());
  EXPECT_EQ(S.host(), kInitOk);
  EXPECT_TRUE(logged_any("Multiple TDLS Peers found 2 NO TDLS PS \n") || logged_any("Multiple TDLS Peers found 2"));
}

// Entering proto power save fails: the revert frames (fire-and-forget) and 516 status 2.
FW_TEST(SlmScanNotify, TdlsEnterFailsRevertsAndFails) {
  Scan S(chip, {8, 39});
  // An earlier scan of both access points leaves BSS 1's pair behind the one record of this one.
  S.whole_scan();
  const Scan::Req r = S.start_with_tdls_peer();
  S.tx.take();
  S.complete(0);
  for (uint32_t i = 0; i < 5; ++i) {  // the peer's frame and its four resends fail
    ASSERT_EQ(S.tx.take().size(), 1u);
    S.complete(3);
  }
  EXPECT_EQ(S.host(), (Answers{{5, 29}}));
  // The revert frames: PM 0 to the peer, then to the access point, each resent when it
  // fails; their completions end there.
  for (const uint8_t* mac : {sta_mac(S, kTdls), kApMac}) S.fail_five(mac, 0);
  EXPECT_TRUE(S.tx.take().empty()) << "nothing to BSS 1's access point";
  EXPECT_TRUE(S.host().empty());
  EXPECT_EQ(gSlmTdlsStaPriv[kTdls].tdlsSelfStaPowerSaveState, 0);
  EXPECT_EQ(gApCtx.protectionMask & 2, 0);
}

// Leaving proto power save fails: the access point still gets its PM 0 frame, fire and
// forget, and 517 says status 2.
FW_TEST(SlmScanNotify, TdlsLeaveFailsRevertsAndFails) {
  Scan S(chip, {8, 39});
  const Scan::Req r = S.start_with_tdls_peer();
  S.frames_sent(2);
  ASSERT_EQ(S.host(), kInitOk);
  S.send(RWLANFW_HOST2FW_SCAN_STOP_REQ, r);
  S.fail_five(sta_mac(S, kTdls));
  expect_stop_failed(S);
  std::vector<sim::TxFrame> f = S.tx.take();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_TRUE(Scan::to(f[0], kApMac));
  EXPECT_EQ(f[0].frame[1] & 0x10, 0) << "PM 0";
  S.complete(0);
  EXPECT_TRUE(S.tx.take().empty());
  EXPECT_TRUE(S.host().empty());
  EXPECT_EQ(gSlmTdlsStaPriv[kTdls].tdlsSelfStaPowerSaveState, 0);
  const slmScanPmState st = slmScanGetPmState();
  EXPECT_EQ(st.count, 0);
  EXPECT_EQ(st.currentIdx, 0);
  EXPECT_EQ(st.tdlsEntry, 0);
}

// A TDLS frame the sender could not queue (outcome 3) ends the phase with status 2: the
// PM bits go back to 0 without revert frames. A failure the state does not expect (a
// peer already in proto power save) changes nothing.
FW_TEST(SlmScanNotify, TdlsFrameNotSentPutsThePmBitsBack) {
  Scan S(chip, {8, 39});
  const auto not_sent = [&](uint8_t status) {
    S.on([&] {
      slmPmUpdateStaPmState(1, kSelf, kAp);  // the access point's PM bit, set: the revert clears it
      slmScanPmFrameComplete(PM_SRC_TDLS_SCAN, 0, 0, 0, kSelf, kTdls, status);
    });
    S.complete(0);  // the frame still on the way: its completion finds nothing to do
    EXPECT_TRUE(S.tx.take().empty()) << "no revert frames";
  };
  const Scan::Req r = S.start_with_tdls_peer();
  S.tx.take();
  S.complete(0);
  ASSERT_EQ(S.tx.take().size(), 1u) << "the peer's PM 1 frame";
  EXPECT_EQ(S.pm_bit(kTdls), 1);
  not_sent(3);
  EXPECT_EQ(S.host(), (Answers{{5, 29}}));
  EXPECT_EQ(S.pm_bit(kTdls), 0);
  EXPECT_EQ(S.pm_bit(kAp), 0);
  slmScanPmState st = slmScanGetPmState();
  EXPECT_EQ(st.count, 0);
  EXPECT_EQ(st.currentIdx, 0);
  EXPECT_EQ(st.isStartScanSource, 0);
  EXPECT_EQ(st.tdlsEntry, 0);

  // A start that succeeds, then a stray failure of the peer's frame.
  S.send(RWLANFW_HOST2FW_SCAN_START_REQ, r);
  S.frames_sent(2);
  ASSERT_EQ(S.host(), kInitOk);
  S.on([&] { slmScanPmFrameComplete(PM_SRC_TDLS_SCAN, 0, 0, 0, kSelf, kTdls, 2); });
  EXPECT_TRUE(S.host().empty());
  EXPECT_EQ(gSlmTdlsStaPriv[kTdls].tdlsSelfStaPowerSaveState, 3);
  EXPECT_TRUE(logged_any("Inconsistent TDLS PsState 3 pm1AfterPm0 1"));

  // The stop's PM 0 frame to the peer is not sent: the access point's PM bit goes to 0.
  S.send(RWLANFW_HOST2FW_SCAN_STOP_REQ, r);
  ASSERT_EQ(S.tx.take().size(), 1u);
  not_sent(3);
  expect_stop_failed(S);
  EXPECT_EQ(S.pm_bit(kAp), 0);
  st = slmScanGetPmState();
  EXPECT_EQ(st.count, 0);
  EXPECT_EQ(st.tdlsEntry, 0);
}

// A stop whose first frame fails answers 517 with status 2; the second access point is
// not told.
FW_TEST(SlmScanNotify, StopFrameFailureAnswersStatus2) {
  Scan S(chip);
  S.send(RWLANFW_HOST2FW_SCAN_START_REQ, {});
  S.frames_sent(2);
  ASSERT_EQ(S.host(), kInitOk);
  S.send(RWLANFW_HOST2FW_SCAN_STOP_REQ, {});
  S.fail_five(kApMac);
  EXPECT_TRUE(S.tx.take().empty());
  expect_stop_failed(S);
  EXPECT_TRUE(logged_any("Send scan stop response as failure"));
}

// A stop frame's PM is the coexistence setting of the first BSS whose self and peer
// stations are the pair's, BSS 0's when none is.
FW_TEST(SlmScanNotify, StopPmSettingOfTheFirstMatchingBss) {
  Scan S(chip);
  slmCoexContext.opMode = 1;
  slmCoexContext.session[1].wlanControlMethod = 1;  // BSS 1 alone protected: PM 1
  struct Case {
    const char* name;
    uint8_t peer;
    bool bss1HoldsThePair;
  };
  for (const Case& c : {Case{"no BSS holds the pair", kOther, false}, Case{"both hold it", kAp, true}}) {
    SCOPED_TRACE(c.name);
    if (c.bss1HoldsThePair) {
      S.bss(1).selfStaIdx = kSelf;
      S.bss(1).peerStaIdx = kAp;
    }
    Scan::Req r;
    r.pairs = {kSelf, c.peer, 0, 0};
    r.count = 1;
    S.send(RWLANFW_HOST2FW_SCAN_STOP_REQ, r);
    std::vector<sim::TxFrame> f = S.tx.take();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_TRUE(Scan::to(f[0], sta_mac(S, c.peer)));
    EXPECT_EQ(f[0].frame[1] & 0x10, 0) << "BSS 0's PM 0";
    S.complete(0);
    EXPECT_EQ(S.host(), kFinishOk);
  }
}

// The TDLS command: each type's body is checked before it is read.
FW_TEST(SlmScanNotify, TdlsCommandLengths) {
  Scan S(chip);
  auto cmd = [&](uint16_t type, uint32_t bodyLen, uint16_t staIdx) {
    uint32_t result = 0;
    S.on([&] {
      uint8_t m[12 + 160] = {};
      m[0] = 0x3d;
      m[1] = 0x01;
      m[2] = static_cast<uint8_t>(12 + bodyLen);
      m[10] = static_cast<uint8_t>(type);
      m[12 + 10] = static_cast<uint8_t>(staIdx);
      uint8_t freeFlag = 0;
      result = slmTdlsCmdMsgHandler(m, 12 + bodyLen, &freeFlag);
    });
    return result;
  };
  EXPECT_EQ(cmd(1, 144, kTdls), 25u) << "a link-established body without its class list";
  EXPECT_EQ(cmd(3, 15, kTdls), 25u);
  EXPECT_EQ(cmd(2, 11, kTdls), 25u);
  EXPECT_EQ(cmd(1, 145, 41), 25u) << "station 41";
  EXPECT_EQ(cmd(2, 12, kTdls), 0u);
  EXPECT_EQ(cmd(3, 16, kTdls), 25u) << "a whole off-channel body, target channel 0";
  EXPECT_EQ(cmd(9, 0, 0), 0u) << "an unknown type is logged";
}

// The HAL's dynamic WMM-PS configuration item (208, from the host's configuration
// update) decides whether the scan start and stop tell U-APSD's dynamic WMM-PS.
FW_TEST(SlmScanNotify, DynamicWmmPsHearsTheScanWhenConfigured) {
  Scan S(chip);
  PwrSave_GetBssPsInfo(0)->uBssPsFlags |= BSS_PS_UAPSD;
  for (uint32_t configured : {0u, 1u}) {
    set_dyn_wmm_ps(S, configured);
    S.on([] { cliLogSetLevel(4, 4); });
    const uint32_t starts = wlan_test::logged_count("WMMPS: DYN WMM PS SCAN STARTS");
    const uint32_t ends = wlan_test::logged_count("WMMPS: DYN WMM PS SCAN ENDS");
    S.send(RWLANFW_HOST2FW_SCAN_START_REQ, {});
    S.send(RWLANFW_HOST2FW_SCAN_STOP_REQ, {});
    EXPECT_EQ(wlan_test::logged_count("WMMPS: DYN WMM PS SCAN STARTS") - starts, configured) << configured;
    EXPECT_EQ(wlan_test::logged_count("WMMPS: DYN WMM PS SCAN ENDS") - ends, configured) << configured;
  }
}

}  // namespace
