// Scan notification on the chip model: the HAL's 0x104 and 0x105 from a firmware
// test component, the PM frames read back by the transmit reader and completed
// through the TX status (source 96), the answers 516 and 517 as the HAL turns them
// into its init-scan (5) and finish-scan (11) responses to the host.
#include <gtest/gtest.h>

#include <cstring>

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
  slmCoexContext.opMode = 3;
  for (uint8_t b = 0; b < 2; ++b) S.rec(b).pwr.uBssPsFlags = BSS_PS_BMPS;
  S.rec(0).pwr.uBssPsFlags |= BSS_PS_UAPSD;
  for (uint32_t pmMode : {1u, 0u}) {
    SCOPED_TRACE(pmMode);
    S.rec(0).pwr.uUapsdCurrentPmMode = pmMode;
    S.send(RWLANFW_HOST2FW_SCAN_START_REQ, Scan::Req{});
    S.host();
    S.send(RWLANFW_HOST2FW_SCAN_STOP_REQ, {});
    std::vector<sim::TxFrame> f = S.tx.take();
    if (pmMode == 1) {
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
    EXPECT_EQ(S.pm_bit(kAp), 0) << "the PM state is put back";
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
      {"failures ignored", [](Scan::Req& r) { r.flags = 1; }, 0, 3, 10, 0},
      {"count 5 gives two pairs", [](Scan::Req& r) { r.count = 5; }, 0, 0, 2, 0},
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
  EXPECT_EQ(gSlmTdlsStaPriv[kTdls].tdlsSelfStaPowerSaveState, 2);
  S.complete(0);
  f = S.tx.take();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_TRUE(Scan::to(f[0], kApMac));
  EXPECT_EQ(gSlmTdlsStaPriv[kTdls].tdlsSelfStaPowerSaveState, 0);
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
  const Scan::Req r = S.start_with_tdls_peer();
  S.tx.take();
  S.complete(0);
  for (uint32_t i = 0; i < 5; ++i) {  // the peer's frame and its four resends fail
    ASSERT_EQ(S.tx.take().size(), 1u);
    S.complete(3);
  }
  // The revert frames: PM 0 to the peer, then to the access point; their completions end there.
  std::vector<sim::TxFrame> f = S.tx.take();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_TRUE(Scan::to(f[0], sta_mac(S, kTdls)));
  EXPECT_EQ(S.host(), (Answers{{5, 29}}));
  S.complete(0);
  f = S.tx.take();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_TRUE(Scan::to(f[0], kApMac));
  S.complete(0);
  EXPECT_TRUE(S.host().empty());
  EXPECT_EQ(gSlmTdlsStaPriv[kTdls].tdlsSelfStaPowerSaveState, 0);
  EXPECT_EQ(gApCtx.protectionMask & 2, 0);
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
