// Frames a dozing BSS receives in the firmware's data path, the wake indication, the
// traffic regulation, the keep-alive NULL, the engine's start-up and its host hooks,
// through the started firmware: frames injected into work queue 7, what reached the
// host's queue read from the buffer manager, NULL frames from the simulated air.
#include "pwrsave_pktflt.h"
#include "pwrsave_doze_test_support.h"
#include "boot.h"
#include "chip_io.h"
#include "cli_log.h"
#include "chip_wlan_dxe.h"
#include "dal_device_internal.h"
#include "dal_interrupt.h"
#include "dal_timer.h"
#include "dalsys_log.h"
#include "err.h"
#include "pwrsave_bridge_err.h"
#include "pwrsave_init.h"
#include "pwrsave_offload.h"
#include "pwrsave_rxframes.h"
#include "pwrsave_bmps_tsf.h"
#include "pwrsave_rx.h"
#include "pwrsave_uapsd.h"
#include "slm_fw_rx_wq.h"
#include "slm_rx.h"
#include "hal_bmu.h"
#include "hal_debug.h"
#include "hal_internal.h"
#include "hal_stats.h"
#include "memheap.h"
#include "pwrsave_slm_msgs.h"
#include "slm_rx_route.h"
#include "slm_test_support.h"
#include "sys_heap.h"

using namespace doze_test;

namespace {

constexpr uint8_t kBroadcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
constexpr uint8_t kMcast[6] = {0x01, 0x00, 0x5e, 0x00, 0x00, 0x01};
// LLC/SNAP and an IPv4 header alone (192.168.1.1 to 192.168.1.2, the experimental
// protocol 253): a whole datagram that fits the receive BD.
const std::vector<uint8_t> kLlc = {0xaa, 0xaa, 3,   0, 0,    0,    8,   0,   0x45, 0,   0,   20,  0,  0,
                                   0,    0,    64,  253, 0xf6, 0x99, 192, 168, 1,    1,   192, 168, 1,  2};

sim::RxFields from_ap(bool group = false) {
  sim::RxFields f;
  f.tx_sta = kAp;
  f.group = group;
  return f;
}

uint32_t count_of(const std::vector<uint32_t>& v, uint32_t x) {
  return static_cast<uint32_t>(std::count(v.begin(), v.end(), x));
}

}  // namespace

// A deauthentication that is a wake frame raises one wake indication (534 with reason 7,
// argument 34) and a wake BD on queue 11; the received frame reaches the host, then the
// engine's beacon buffer (the last beacon it copied; none here) as a second frame of the
// received frame's size; a second wake reason sends
// no indication. With wake-on-WLAN on, other management frames are counted and
// dropped; control frames are passed on.
FW_TEST(PwrSaveRxFrames, DeauthWakesOnceAndTheBeaconBufferFollowsTheFrame) {
  Doze N(chip, 2);
  N.rec().psFlagWord |= 1;
  tHalBssPsParams& ps = N.bss(0).psParams;
  ps.wakeConfig = 1u << 12 | 1u << 10;
  ps.uPsFeatures |= PS_FEAT_WOWL | 1u << 17;
  N.bmu().take_host_frames();
  const uint32_t mark = slm_test::history_mark();
  const uint32_t wakeBds = N.bmu().wq(PWRSAVE_WAKE_BD_WQ).nr;
  N.inject(SLM_FW_RX_WQ, frame(0xc0, 0x00, kMe, kApMac, {7, 0}), from_ap());
  std::vector<sim::WlanHostFrame> host = N.bmu().take_host_frames();
  ASSERT_EQ(host.size(), 2u) << "the deauthentication, then the beacon buffer";
  EXPECT_EQ(host[0].frame.at(3), 0xc0) << "frame control, in the BD's word order";
  EXPECT_EQ(host[1].queue, host[0].queue) << "both on the forward queue";
  EXPECT_EQ(count_of(slm_test::history_since(mark, HAL_MSG_HISTORY_SLM), PWRSAVE_WAKE_IND_MSG), 1u);
  const uint8_t* m = N.eng().wakeMsg;
  EXPECT_EQ(m[8], 7);
  EXPECT_EQ(m[12], 34);
  EXPECT_EQ(m[2] | m[3] << 8, 31) << "no frame data: n + 31";
  EXPECT_EQ(N.eng().uWakeState & 1, 1u);
  EXPECT_EQ(N.bmu().wq(PWRSAVE_WAKE_BD_WQ).nr, wakeBds + 1) << "the wake BD";
  // A disassociation (bit 18 off): wake-on-WLAN on drops it and counts it.
  const uint32_t dropped = N.eng().uDroppedMgmt;
  N.inject(SLM_FW_RX_WQ, frame(0xa0, 0x00, kMe, kApMac, {8, 0}), from_ap());
  EXPECT_TRUE(N.bmu().take_host_frames().empty());
  EXPECT_EQ(N.eng().uDroppedMgmt, dropped + 1);
  // A second deauthentication: passed on with the beacon buffer, no second indication.
  N.inject(SLM_FW_RX_WQ, frame(0xc0, 0x00, kMe, kApMac, {7, 0}), from_ap());
  EXPECT_EQ(N.bmu().take_host_frames().size(), 2u);
  EXPECT_EQ(count_of(slm_test::history_since(mark, HAL_MSG_HISTORY_SLM), PWRSAVE_WAKE_IND_MSG), 1u);
  N.eng().ucGtkOffload = 1;
  PwrSave_GetOffloadBss(0)->gtkCfg[0] = 1;
  N.now([] { PwrSave_ClearWakeIndication(0); });
  EXPECT_EQ(N.eng().uWakeState & 1, 0u);
  EXPECT_EQ(N.eng().ucGtkOffload, 0u) << "re-arming the wake indication ends the group-key offload";
  // Bit 18 alone: a disassociation wakes with argument 35, a deauthentication does not.
  ps.uPsFeatures = (ps.uPsFeatures & ~(1u << 17)) | 1u << 18;
  const uint32_t mark2 = slm_test::history_mark();
  N.inject(SLM_FW_RX_WQ, frame(0xc0, 0x00, kMe, kApMac, {7, 0}), from_ap());
  EXPECT_TRUE(N.bmu().take_host_frames().empty()) << "a deauthentication without bit 17 is dropped";
  EXPECT_EQ(count_of(slm_test::history_since(mark2, HAL_MSG_HISTORY_SLM), PWRSAVE_WAKE_IND_MSG), 0u);
  N.inject(SLM_FW_RX_WQ, frame(0xa0, 0x00, kMe, kApMac, {8, 0}), from_ap());
  EXPECT_EQ(N.bmu().take_host_frames().size(), 2u) << "the disassociation, then the beacon buffer";
  EXPECT_EQ(count_of(slm_test::history_since(mark2, HAL_MSG_HISTORY_SLM), PWRSAVE_WAKE_IND_MSG), 1u);
  EXPECT_EQ(m[8], 7);
  EXPECT_EQ(m[12], 35);
  EXPECT_EQ(N.bmu().check_ownership(), "");
}

// The message's layout: frame data above 256 bytes is cut, the length field is n + 31
// and the caller's length stays at offset 20, the header's other bytes are 0; a missing
// BSS answers 25.
FW_TEST(PwrSaveRxFrames, WakeIndicationLayout) {
  Doze N(chip, 2);
  std::vector<uint8_t> data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  int32_t rc = -1, none = -1;
  std::memset(N.eng().wakeMsg, 0xEE, sizeof N.eng().wakeMsg);  // a former message's bytes
  N.now([&] {
    none = PwrSave_WOWLIndication(7, 33, data.data(), 300, nullptr);
    rc = PwrSave_WOWLIndication(7, 33, data.data(), 300, &N.bss(0));
  });
  EXPECT_EQ(none, 25);
  EXPECT_EQ(rc, 0);
  const uint8_t* m = N.eng().wakeMsg;
  uint32_t n = 0, len = 0;
  std::memcpy(&n, m + 16, 4);
  std::memcpy(&len, m + 20, 4);
  EXPECT_EQ(m[0] | m[1] << 8, PWRSAVE_WAKE_IND_MSG);
  EXPECT_EQ(m[2] | m[3] << 8, 256 + 31);
  EXPECT_EQ(n, 256u);
  EXPECT_EQ(len, 300u);
  EXPECT_EQ(m[24], 0);
  EXPECT_EQ(m[28 + 255], 255);
  for (uint32_t at : {4u, 5u, 6u, 7u, 9u, 10u, 11u, 25u, 26u, 27u}) EXPECT_EQ(m[at], 0) << "header byte " << at;
  EXPECT_TRUE(PwrSave_BufGuardsIntact());
}

// The wake BD on queue 11: all zero but word 0 bit 3, word 3 0x24281400 (data and
// header offset 40, header length 36), word 4 0x00240001 (MPDU length 36), word 9 the
// low word of TSF slot 1 and the caller's reason in the u16 at byte 50.
FW_TEST(PwrSaveRxFrames, WakeBdLayout) {
  Doze N(chip, 2);
  N.chip.wlan().mtu().set_tsf(1, 0x0000000512345678ull);
  const std::vector<uint32_t> before = N.bmu().queue(PWRSAVE_WAKE_BD_WQ);
  uint32_t sent = 0, tsfLo = 0, slot = 0;
  const uint8_t mode = gHalBmuTrace.mode;
  N.now([&] {
    tsfLo = WLAN_Util_RegRead(0xFB081418);
    slot = gHalBmuTrace.fullIndex[mode];
    sent = PwrSave_sendWakeFrm(0xA55A);
  });
  EXPECT_EQ(sent, 1u);
  const std::vector<uint32_t> after = N.bmu().queue(PWRSAVE_WAKE_BD_WQ);
  ASSERT_EQ(after.size(), before.size() + 1);
  // The BMU trace records the free BD it took, with the values 44, 0xDEAD and 0xDEAD.
  ASSERT_LE(mode, 1u);
  const tHalBmuTraceEntry& e = gHalBmuTrace.full[mode][slot];
  EXPECT_STREQ(e.function, "PwrSave_sendWakeFrm");
  EXPECT_EQ(e.line, 44u);
  EXPECT_EQ(e.command, 0xDEADu);
  EXPECT_EQ(e.value, after.back());
  EXPECT_EQ(e.queue, 0xDEADu);
  std::vector<uint8_t> want(128, 0);
  const uint32_t w0 = 1u << 3, w3 = 0x24281400, w4 = 0x00240001;
  std::memcpy(&want[0], &w0, 4);
  std::memcpy(&want[12], &w3, 4);
  std::memcpy(&want[16], &w4, 4);
  std::memcpy(&want[36], &tsfLo, 4);
  want[50] = 0x5A;
  want[51] = 0xA5;
  const uint8_t* bd = N.bmu().bd_bytes(after.back());
  EXPECT_EQ(std::vector<uint8_t>(bd, bd + 128), want);
  EXPECT_NE(tsfLo, 0u);
}

// Data frames: without a wake filter they go on untouched; with one they are copied
// into the data buffer and go on while the host is awake, and are dropped when no
// matcher wants them. Group frames: a broadcast with the broadcast filter byte set is
// released, a multicast without its filter byte goes on.
FW_TEST(PwrSaveRxFrames, DataAndGroupFrames) {
  Doze N(chip, 2);
  N.bmu().take_host_frames();
  N.inject(SLM_FW_RX_WQ, frame(0x08, 0x02, kMe, kApMac, kLlc), from_ap());
  EXPECT_EQ(N.bmu().take_host_frames().size(), 1u) << "no wake filter: passed on";
  tHalBssPsParams& ps = N.bss(0).psParams;
  ps.uPsFeatures |= PS_FEAT_PATTERN_WAKE;
  gHalFwConfig.appsAwake = 1;
  N.inject(SLM_FW_RX_WQ, frame(0x08, 0x02, kMe, kApMac, kLlc), from_ap());
  std::vector<sim::WlanHostFrame> host = N.bmu().take_host_frames();
  ASSERT_EQ(host.size(), 1u) << "host awake: copied and sent on";
  EXPECT_EQ(host[0].frame.size(), 24u + kLlc.size());
  uint32_t mark = 0;
  std::memcpy(&mark, host[0].bd.data() + 4, 4);
  EXPECT_EQ(mark, PWRSAVE_RX_COPY_MARK);
  // A QoS data frame whose descriptor counts a 24-byte header goes on with 26 and the
  // data offset 2 further.
  sim::RxFields qos = from_ap();
  qos.header_length = 24;
  const std::vector<uint8_t> qosFrame = frame(0x88, 0x02, kMe, kApMac, {5, 0});  // and the fixture's body
  N.inject(SLM_FW_RX_WQ, qosFrame, qos);
  host = N.bmu().take_host_frames();
  ASSERT_EQ(host.size(), 1u);
  uint32_t w3 = 0;
  std::memcpy(&w3, host[0].bd.data() + 12, 4);
  EXPECT_EQ(w3 >> 24, 26u);
  EXPECT_EQ(w3 >> 7 & 0x1ff, 76u + 26u) << "the data offset moved with it";
  gHalFwConfig.appsAwake = 0;
  N.inject(SLM_FW_RX_WQ, frame(0x08, 0x02, kMe, kApMac, kLlc), from_ap());
  EXPECT_TRUE(N.bmu().take_host_frames().empty()) << "no matcher took it";
  ps.uPsFeatures &= ~PS_FEAT_PATTERN_WAKE;
  N.eng().ucSwBcFilter = 1;
  N.inject(SLM_FW_RX_WQ, frame(0x08, 0x02, kBroadcast, kApMac, kLlc), from_ap(true));
  EXPECT_TRUE(N.bmu().take_host_frames().empty()) << "broadcast filtered";
  N.inject(SLM_FW_RX_WQ, frame(0x08, 0x02, kMcast, kApMac, kLlc), from_ap(true));
  EXPECT_EQ(N.bmu().take_host_frames().size(), 1u) << "multicast filter off";
  EXPECT_EQ(N.bmu().check_ownership(), "");
  EXPECT_TRUE(PwrSave_BufGuardsIntact());
}

namespace {

using hal_bytes::ld32;
using hal_bytes::st32;

// A received data frame whose BD holds its header and `pdus` full PDUs the rest
// (MPDU length 52 + 124 x pdus), queued on queue 7 and handled; the chain as
// the BD and the PDUs' 124 data bytes each.
std::vector<uint8_t> receive_chain(Net& N, uint32_t pdus) {
  sim::RxFields f = from_ap();
  f.length = 52 + 124 * pdus;
  const uint32_t bd = N.rx.take_free_bd();
  N.rx.write(bd, frame(0x08, 0x02, kMe, kApMac, kLlc), f);
  uint8_t* b = N.bmu().bd_bytes(bd);
  std::vector<uint8_t> chain(b, b + 128);
  uint32_t head = 0, tail = 0;
  for (uint32_t i = 0; i < pdus; ++i) {
    const uint32_t p = N.rx.take_free_bd();
    uint8_t* d = N.bmu().bd_bytes(p);
    for (uint32_t j = 0; j < 124; ++j) d[j] = static_cast<uint8_t>(i * 31 + j);
    st32(d + 124, 0);
    if (tail) st32(N.bmu().bd_bytes(tail) + 124, p);
    if (!head) head = p;
    tail = p;
    chain.insert(chain.end(), d, d + 124);
  }
  st32(b + 8, head << 16 | tail);
  b[12] = static_cast<uint8_t>((b[12] & 0x80) | pdus);
  std::memcpy(chain.data(), b, 128);
  N.bmu().hw_push(SLM_FW_RX_WQ, bd);
  N.chip.run_until_idle();
  return chain;
}

// Equal but for the words the DXE sets in a chain it builds (head and tail PDU, the
// PDU count) and the copy's mark in word 1.
bool same_chain(std::vector<uint8_t> a, std::vector<uint8_t> b) {
  if (a.size() != b.size()) return false;
  for (auto* v : {&a, &b}) {
    st32(v->data() + 4, 0);
    st32(v->data() + 8, 0);
    (*v)[12] &= 0x80;
  }
  return a == b;
}

}  // namespace

// An image loaded 1 MB above its link address: a data frame that a wake filter must
// see leaves queue 7 through the DXE into the data buffer and, when it goes on, comes
// back through the DXE as a new chain carrying the same frame; a dropped one is only
// copied out (its BD and PDUs back in the free pool); one larger than the buffer
// never reaches the copy and goes on in its own chain.
FW_TEST(PwrSaveRxFrames, InspectedDataFramesTravelThroughTheDxe) {
  Doze N(chip, 2, BOOT_LINK_BASE + 0x100000);
  sim::DxeChannelModel& dxe = chip.wlan().dxe_channel();
  sim::BmuModel& bmu = N.bmu();
  // The host DMA of queue 24 takes whole chains here.
  std::vector<std::vector<uint8_t>> host;
  bmu.set_consumer(24, [&](uint32_t bd) {
    if (bmu.hw_pop(24) != bd) return;
    const uint8_t* b = bmu.bd_bytes(bd);
    std::vector<uint8_t> v(b, b + 128);
    for (uint32_t pdu = ld32(b + 8) >> 16, n = b[12] & 0x7f; pdu && n; --n) {
      const uint8_t* p = bmu.bd_bytes(pdu);
      v.insert(v.end(), p, p + 124);
      const uint32_t next = ld32(p + 124) & 0x7ff;
      bmu.hw_release(pdu);
      pdu = next;
    }
    bmu.hw_release(bd);
    host.push_back(v);
  });
  auto free_units = [&] { return bmu.wq(0).nr + bmu.wq(27).nr; };
  N.bss(0).psParams.uPsFeatures |= PS_FEAT_PATTERN_WAKE;
  gHalFwConfig.appsAwake = 1;
  uint32_t copies = dxe.copies(), units = free_units();
  std::vector<uint8_t> sent = receive_chain(N, 4);
  ASSERT_EQ(host.size(), 1u);
  EXPECT_EQ(dxe.copies(), copies + 2) << "out and back";
  EXPECT_TRUE(same_chain(host[0], sent));
  EXPECT_EQ(ld32(host[0].data() + 4), PWRSAVE_RX_COPY_MARK);
  EXPECT_EQ(free_units(), units);
  gHalFwConfig.appsAwake = 0;
  copies = dxe.copies();
  receive_chain(N, 4);
  EXPECT_EQ(host.size(), 1u) << "no matcher took it";
  EXPECT_EQ(dxe.copies(), copies + 1);
  EXPECT_EQ(free_units(), units) << "its BD and PDUs freed";
  copies = dxe.copies();
  sent = receive_chain(N, 16);
  ASSERT_EQ(host.size(), 2u) << "larger than the buffer: passed on";
  EXPECT_EQ(host[1], sent);
  EXPECT_EQ(dxe.copies(), copies);
  EXPECT_EQ(free_units(), units);
  EXPECT_TRUE(PwrSave_BufGuardsIntact());
  bmu.set_consumer(24, nullptr);
}

// Regulation with headroom 0: R >= A holds the access point off (PM=1 NULL, the
// periodic re-evaluation), R <= A lets it send again (PM=0 NULL, interrupt 60 armed).
FW_TEST(PwrSaveRxFrames, RegulationHoldsAndResumes) {
  Net N(chip);
  N.on([&] {
    N.bss(0).flags |= 1;
    N.bss(0).bssIdx = 0;
    N.bss(0).psParams.uPsFeatures |= PS_FEAT_TRAFFIC_REG;
    gHalFwConfig.regulateHeadroom = 0;
    gHalFwConfig.regulatePeriodMs = 10;
  });
  slmCoexBssRecords[slmCoex_getActiveSessionBssIdx()].regulate = 1;  // coexistence lets it run
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  struct Step {
    const char* what;
    uint32_t freeBds, freePdus;  // A = their sum; R = 60 BDs + 40 PDUs reserved
    uint8_t state;               // after the step
    int pm;                      // the NULL sent (-1: none)
  } steps[] = {
      {"A = 101 > R: flowing", 60, 41, 0, -1},
      {"A = 100 = R: held", 60, 40, 1, 1},
      {"A = 99 < R while held: still held", 60, 39, 1, -1},
      {"A = 100 = R while held: resumes", 60, 40, 0, 0},
      {"A = 99 < R: held again", 60, 39, 1, 1},
  };
  N.bmu().set_reserve(60, 40);
  N.tx.take();
  for (const Step& s : steps) {
    N.bmu().set_free_counts(s.freeBds, s.freePdus);
    // One evaluation, within the 10 ms period of the re-evaluation timer.
    diag_test::component_work() = [] { PwrSave_RegulateTrafficFlowHandler(); };
    chip.interrupts().pulse(diag_test::kComponentLine);
    chip.run_for(sim::Clock::kTicksPerSecond / 1000);
    EXPECT_EQ(g.ucRegulateState, s.state) << s.what;
    std::vector<sim::TxFrame> air = N.tx.take();
    if (s.pm < 0) {
      EXPECT_TRUE(air.empty()) << s.what;
    } else {
      ASSERT_EQ(air.size(), 1u) << s.what;
      EXPECT_EQ(pm_bit(air[0].frame), s.pm) << s.what;
      N.tx.complete(0);
      chip.run_for(sim::Clock::kTicksPerSecond / 1000);
    }
    if (s.state == 1) {
      EXPECT_TRUE(g.regulateTimer.active) << s.what;
    }
  }
  // Held, the periodic re-evaluation resumes once the buffers are back.
  N.bmu().set_free_counts(100, 100);
  chip.run_for(sim::Clock::kTicksPerSecond / 100 * 2);
  EXPECT_EQ(g.ucRegulateState, 0);
  EXPECT_FALSE(g.regulateTimer.active);
  EXPECT_NE(g.uPsFlags & PS_FLAG_REGULATE_INTR, 0u);
  std::vector<sim::TxFrame> air = N.tx.take();
  ASSERT_EQ(air.size(), 1u);
  EXPECT_EQ(pm_bit(air[0].frame), 0);
  N.tx.complete(0);
  // Coexistence withdraws its leave (bit 0 of the record's regulation byte): short of
  // buffers, nothing is held.
  slmCoexBssRecords[slmCoex_getActiveSessionBssIdx()].regulate = 2;
  N.bmu().set_free_counts(60, 39);
  N.on([] { PwrSave_RegulateTrafficFlowHandler(); });
  EXPECT_EQ(g.ucRegulateState, 0);
  EXPECT_TRUE(N.tx.take().empty());
}

// Interrupt 60 from the buffer manager, with the regulation armed, posts job 49, stays
// off and is enabled again 3 s later; without it only the disable.
FW_TEST(PwrSaveRxFrames, LowBuffersInterruptRearmsAfterThreeSeconds) {
  Doze N(chip, 2);
  auto on = [&] { return (N.reg(0xfb080b20) >> (SLM_RXP_OOM - 47) & 1) != 0; };
  ASSERT_TRUE(on());
  gPwrSaveGlobalCtx.uPsFlags |= PS_FLAG_REGULATE_INTR;
  N.bmu().set_reserve(50, 0);
  N.bmu().set_free_counts(200, 200);
  const uint32_t mark = slm_test::history_mark();
  auto oom_count = [&] { return N.pMac->halDbgFlags >> HAL_DBG_OOM_SHIFT; };
  const uint32_t oomBefore = oom_count();
  gHalDebug.regList[0] = {};
  N.bmu().set_free_counts(40, 200);
  N.ms(1);
  std::vector<uint32_t> jobs = slm_test::jobs_since(mark);
  EXPECT_EQ(count_of(jobs, 49), 1u);
  EXPECT_FALSE(on());
  EXPECT_EQ(oom_count(), oomBefore + 1) << "the HAL counts the event";
  EXPECT_EQ(gHalDebug.regList[0].address, halDebugRegList[0]) << "and keeps the registers";
  N.ms(2900);
  EXPECT_FALSE(on());
  N.ms(200);
  EXPECT_TRUE(on()) << "enabled again by the timer";
  gPwrSaveGlobalCtx.uPsFlags &= ~PS_FLAG_REGULATE_INTR;
  N.bmu().set_free_counts(200, 200);
  const uint32_t mark2 = slm_test::history_mark();
  N.bmu().set_free_counts(40, 200);
  N.ms(1);
  jobs = slm_test::jobs_since(mark2);
  EXPECT_EQ(count_of(jobs, 49), 0u);
  EXPECT_EQ(oom_count(), oomBefore + 2) << "counted without the regulation too";
  EXPECT_FALSE(on());
  N.ms(3100);
  EXPECT_FALSE(on()) << "off until the regulation starts again";
}

// Keep-alive (job 27 reason 6): the first expiry sends the NULL that keeps the PM bit; a
// peer whose frame count moved by 3 x CFG 17 or less gets one too, one that moved more
// does not (the reference follows it); a dozing station asks for a power-down 5 ms later.
FW_TEST(PwrSaveRxFrames, KeepAliveNull) {
  Doze N(chip, 2);
  ASSERT_NE(gHalStats.perSta, nullptr);
  uint32_t& c = gHalStats.perSta[kAp].current[0][0];
  const uint32_t unit = 3 * 15;  // CFG 17's default
  struct Step {
    const char* what;
    uint32_t count;
    bool sent;
  } steps[] = {
      {"first expiry", 100, true},
      {"moved by 3 x CFG 17", 101 + unit, true},
      {"moved by more", 102 + 2 * unit + 1, false},
      {"unchanged since", 102 + 2 * unit + 1, true},
  };
  N.air();
  for (const Step& s : steps) {
    c = s.count;
    const uint32_t downs = N.pwr_downs();
    uint8_t job[SLM_JOB_LEN] = {0, 6};
    N.now([&] { slmPsWakeupJob(job); });
    const Doze::Air a = N.air();
    EXPECT_EQ(a.nulls.size(), s.sent ? 1u : 0u) << s.what;
    if (s.sent && !a.nulls.empty()) {
      EXPECT_EQ(pm_bit(a.nulls[0]), 1) << s.what;
    }
    if (s.sent) N.complete(0);
    EXPECT_EQ(N.eng().uKaTxRef, s.sent ? s.count + 1 : s.count) << s.what;
    N.ms(6);
    EXPECT_GE(N.pwr_downs(), downs + 1) << s.what;
  }
  // Reason 7, the ARP keep-alive: the reply only while its byte is set.
  N.eng().ucArpKeepAlive = 1;
  uint8_t job[SLM_JOB_LEN] = {0, 7};
  N.now([&] { slmPsWakeupJob(job); });
  std::vector<sim::TxFrame> sent = N.tx.take();
  ASSERT_EQ(sent.size(), 1u) << "the unsolicited ARP reply";
  EXPECT_EQ(sent[0].queue, 6u);
  ASSERT_EQ(sent[0].frame.size(), 60u);
  EXPECT_EQ(sent[0].frame[30], 0x08);
  EXPECT_EQ(sent[0].frame[31], 0x06);
  EXPECT_EQ(sent[0].frame[39], 2) << "operation reply";
}

// The start-up: two separate buffers with their guards, the event and the interrupt
// controller, interrupt 108 registered, the work-queue enable bit; a stop and a second
// start work.
FW_TEST(PwrSaveInit, StartUpAndStop) {
  Net N(chip);
  const PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  EXPECT_NE(g.pBcnBuf, nullptr);
  EXPECT_GE(g.pDataBuf - g.pBcnBuf >= 0 ? g.pDataBuf - g.pBcnBuf : g.pBcnBuf - g.pDataBuf,
            static_cast<long>(PWRSAVE_FRAME_BUF_LEN));
  EXPECT_TRUE(PwrSave_BufGuardsIntact());
  EXPECT_NE(g.hPsEvent, nullptr);
  EXPECT_NE(g.hIntrCtrl, nullptr);
  EXPECT_NE(g.hTimerDev, nullptr);
  EXPECT_EQ(g.bRegulateUseIntr, 1u);
  EXPECT_EQ(g.uBcnMissAssertLimit, 0x1FFFFFFFu);
  EXPECT_NE(N.reg(0xFB08006C) & 0x80, 0u);
  EXPECT_EQ(gHalFwConfig.psPollRetryLimit, 1);
  N.on([] {
    EXPECT_EQ(gPwrSaveGlobalCtx.psEventObj.u.normal.signalled, 0u) << "created reset";
    EXPECT_EQ(PwrSave_IntrCtrlCb(), 0);
  });
  EXPECT_FALSE(chip.core().halted());
  EXPECT_EQ(g.psEventObj.u.normal.signalled, 1u) << "the wake-up line triggered the event";
  gCoalesce.gCoalesceDelay = 7;
  N.rig.send(wlan_test::hal_msg(2, 12));
  N.rig.apps.read_packets(N.rig.wlan);
  N.chip.run_until_idle();
  EXPECT_EQ(g.hPsEvent, nullptr);
  EXPECT_EQ(g.hIntrCtrl, nullptr);
  EXPECT_EQ(g.hTimerDev, nullptr);
  EXPECT_EQ(g.pBcnBuf, nullptr);
  EXPECT_EQ(g.pDataBuf, nullptr);
  EXPECT_EQ(gCoalesce.gCoalesceDelay, 0u) << "the coalescing timer stopped";
  N.rig.send(wlan_test::hal_msg(0, 16));
  N.rig.apps.read_packets(N.rig.wlan);
  N.chip.run_until_idle();
  EXPECT_NE(g.hPsEvent, nullptr);
  EXPECT_TRUE(PwrSave_BufGuardsIntact());
}

// A stop and a start called directly: the start returns 0 and takes the two records it
// is given even when they end with the chip's memory (the statistics record's third
// word becomes 0xFF000000), and a record outside memory is not taken; the beacon-miss
// count and its fatal check start anew; interrupt 105 is the controller's rising-edge
// line whose firing triggers the event. The stop unregisters the line without the
// failure line in the log, and a wake-up callback after the stop, with no event left,
// is fatal.
FW_TEST(PwrSaveInit, DirectRestartTakesRecordsAndTheWakeLine) {
  Net N(chip);
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  // The last 12 and the last 4 bytes of the chip's 4 KB IMEM page.
  constexpr uint32_t kImemEnd = 0xfe803000, kStats = kImemEnd - 12, kCounters = kImemEnd - 4;
  uint32_t* stats = static_cast<uint32_t*>(chip_to_host(kStats, 12));
  ASSERT_NE(stats, nullptr);
  const uint32_t saved[3] = {stats[0], stats[1], stats[2]};
  stats[2] = 0x12345678;
  int32_t result = -5;
  uint32_t wqEnable = 0;
  N.on([&] {
    g.uBcnMissCnt = 40;
    g.bBcnMissAssert = 1;
    for (uint8_t b = 0; b < SLM_NUM_BSS; ++b) slmCommonGetBssPrivInfo(b)->pwr.uBssPsFlags = 0x15;
    PwrSave_DeInit();
    WLAN_Util_RegWrite(0xFB08006C, 0x01000000);
    result = PwrSave_Init(kCounters, kStats);
    wqEnable = WLAN_Util_RegRead(0xFB08006C);
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(wqEnable, 0x01000080u) << "bit 7 set, the others kept";
  for (uint8_t b = 0; b < SLM_NUM_BSS; ++b) EXPECT_EQ(N.rec(b).pwr.uBssPsFlags, 0u) << "BSS " << int(b);
  EXPECT_EQ(g.pPsStats, static_cast<void*>(stats));
  EXPECT_EQ(g.pHwCounters, chip_to_host(kCounters, 4));
  EXPECT_EQ(stats[2], 0xFF000000u);
  EXPECT_EQ(g.uBcnMissCnt, 0u);
  EXPECT_EQ(g.bBcnMissAssert, 0u);
  EXPECT_EQ(g.uBcnMissAssertLimit, 0x1FFFFFFFu);
  uint32_t trigger = 0, enabled = 0;
  N.on([&] {
    EXPECT_EQ(DalInterruptController_GetInterruptTrigger(g.hIntrCtrl, 105, &trigger), DAL_SUCCESS);
    EXPECT_EQ(DalInterruptController_IsInterruptEnabled(g.hIntrCtrl, 105, &enabled), DAL_SUCCESS);
    EXPECT_EQ(g.psEventObj.u.normal.signalled, 0u);
    // The controller's state log names the trigger type the line was registered with.
    DalInterruptController_Vtbl(g.hIntrCtrl)->LogState(g.hIntrCtrl, nullptr);
    bool named = false;
    for (uint32_t age = 0; age < 200 && !named; ++age) {
      char text[200];
      dalsys_log_text(dalsys_log_recent(age), text, sizeof text);
      named = std::strcmp(text, "Interrupt: 105 Enabled:1 Fired: 0 Trigger: 4 ") == 0;
    }
    EXPECT_TRUE(named) << "105, rising edge";
    DalInterruptController_InterruptTrigger(g.hIntrCtrl, 105);
  });
  EXPECT_EQ(trigger, DALINTRCTRL_ENABLE_RISING_EDGE_TRIGGER);
  EXPECT_EQ(enabled, 1u);
  EXPECT_EQ(g.psEventObj.u.normal.signalled, 1u) << "line 105 fired: the event triggered";
  // Outside the chip's memory: not taken.
  N.on([&] {
    PwrSave_DeInit();
    result = PwrSave_Init(0x40000000, 0x40000000);
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(g.pHwCounters, nullptr);
  EXPECT_EQ(g.pPsStats, nullptr);
  DalDeviceHandle* ctl = nullptr;
  N.on([&] {
    cliLogSetLevel(4, 2);
    PwrSave_DeInit();
    EXPECT_EQ(g.hPwrSaveSync, nullptr) << "the lock destroyed";
    EXPECT_EQ(g.hPsEvent, nullptr);
    ASSERT_EQ(DAL_DeviceAttachEx(nullptr, DALDEVICEID_INTERRUPTCONTROLLER, 0x00010002, &ctl), DAL_SUCCESS);
    enabled = 1;
    EXPECT_EQ(DalInterruptController_IsInterruptEnabled(ctl, 105, &enabled), DAL_SUCCESS);
    DAL_DeviceDetach(ctl);
  });
  EXPECT_EQ(enabled, 0u) << "line 105 unregistered";
  EXPECT_FALSE(logged_any("Failed to unregister with DAL Interrupt Controller"));
  stats[0] = saved[0], stats[1] = saved[1], stats[2] = saved[2];
  EXPECT_FALSE(chip.core().halted());
  N.on([] { PwrSave_IntrCtrlCb(); });
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "DALSYS_EventCtrl: DALSYS_SyncCreate failure ");
  // The message names no value: the record carries none.
  const uint8_t* rec = static_cast<const uint8_t*>(chip_to_host(ERR_CRASH_RECORD_ADDR, ERR_REC_SIZE));
  for (uint32_t i = 0; i < 3; ++i) {
    uint32_t a = 0;
    std::memcpy(&a, rec + ERR_REC_ARGS + 4 * i, 4);
    EXPECT_EQ(a, 0u) << i;
  }
}

// A stop gives back what the start took: the two frame buffers return to the system
// heap, so the heap holds as much after a stop and a new start as before; the wake-up
// event is destroyed (its old handle no longer triggers), the timer device and the
// interrupt controller lose their client, and the host's state bits no longer reach
// the engine.
FW_TEST(PwrSaveInit, StopReturnsWhatTheStartTook) {
  Net N(chip);
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  static mem_heap_totals_type started{}, stopped{}, restarted{};
  DALSYSEventHandle event = nullptr;
  DALResult trigger = DAL_SUCCESS;
  DalDeviceHandle *timer = nullptr, *intc = nullptr;
  auto refs = [](DalDeviceHandle* h) {
    return static_cast<DALClientCtxt*>(h->pClientCtxt)->pDALDevCtxt->dwRefs;
  };
  uint32_t timerRefs[2] = {}, intcRefs[2] = {};
  N.on([&] {
    ASSERT_EQ(DAL_DeviceAttach(DALDEVICEID_TIMER, &timer), DAL_SUCCESS);
    ASSERT_EQ(DAL_DeviceAttach(DALDEVICEID_INTERRUPTCONTROLLER, &intc), DAL_SUCCESS);
    timerRefs[0] = refs(timer), intcRefs[0] = refs(intc);
    mem_heap_get_totals(&sys_mem_heap, &started);
    event = g.hPsEvent;
    PwrSave_DeInit();
    mem_heap_get_totals(&sys_mem_heap, &stopped);
    timerRefs[1] = refs(timer), intcRefs[1] = refs(intc);
    trigger = DALSYS_EventCtrlEx(event, DALSYS_EVENT_CTRL_TRIGGER, 0, nullptr, 0);
  });
  EXPECT_GE(started.used_bytes - stopped.used_bytes, 2 * PWRSAVE_FRAME_BUF_LEN) << "both buffers freed";
  EXPECT_NE(trigger, DAL_SUCCESS) << "the event destroyed";
  EXPECT_EQ(timerRefs[1], timerRefs[0] - 1) << "the timer device detached";
  EXPECT_EQ(intcRefs[1], intcRefs[0] - 1) << "the interrupt controller detached";
  const uint32_t mark = slm_test::history_mark();
  N.rig.apps.smsm_set(0, PWRSAVE_SMSM_HOST_AWAKE | PWRSAVE_SMSM_RINGS_ACTIVE);
  chip.run_for(2 * sim::Clock::kTicksPerSecond / 1000);
  EXPECT_EQ(g.bRingState, 0u) << "the ring callback deregistered";
  EXPECT_EQ(count_of(slm_test::jobs_since(mark), PWRSAVE_JOB_PWR_UP), 0u) << "the awake callback deregistered";
  N.rig.apps.smsm_set(0, 0, PWRSAVE_SMSM_HOST_AWAKE | PWRSAVE_SMSM_RINGS_ACTIVE);
  chip.run_for(sim::Clock::kTicksPerSecond / 1000);
  N.on([&] {
    PwrSave_Init(0, 0);
    mem_heap_get_totals(&sys_mem_heap, &restarted);
    DAL_DeviceDetach(timer);
    DAL_DeviceDetach(intc);
  });
  EXPECT_EQ(restarted.used_bytes, started.used_bytes) << "nothing kept from the first start";
  EXPECT_EQ(restarted.used_blocks, started.used_blocks);
  EXPECT_FALSE(chip.core().halted());
}

namespace {

// The DAL's driver list without the drivers of `device`.
const DALREG_DriverInfoList* drivers_without(uint32_t device) {
  static const DALREG_DriverInfo* kept[64];
  static DALREG_DriverInfoList without;
  const DALREG_DriverInfoList* all = dal_driver_list();
  uint32_t n = 0;
  for (uint32_t i = 0; i < all->dwLen && n < 64; ++i) {
    const DALREG_DriverInfo* d = all->pDriverInfo[i];
    bool match = false;
    for (uint32_t k = 0; k < d->dwNumDevices; ++k) match |= d->pDeviceId[k] == device;
    if (!match) kept[n++] = d;
  }
  without = {n, kept};
  return &without;
}

// A start that cannot attach the DAL timer device (0x2000003) or the interrupt
// controller (0x2000004) stops the firmware with its own message, naming no value.
void start_without(sim::Chip& chip, uint32_t device, const char* message) {
  Net N(chip);
  const DALREG_DriverInfoList* without = drivers_without(device);
  N.on([&] {
    PwrSave_DeInit();
    dal_set_driver_tables(without, dal_string_devices());
    PwrSave_Init(0, 0);
  });
  dal_set_driver_tables(nullptr, nullptr);
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, message);
  const uint8_t* rec = static_cast<const uint8_t*>(chip_to_host(ERR_CRASH_RECORD_ADDR, ERR_REC_SIZE));
  for (uint32_t i = 0; i < 3; ++i) {
    uint32_t a = 0;
    std::memcpy(&a, rec + ERR_REC_ARGS + 4 * i, 4);
    EXPECT_EQ(a, 0u) << i;
  }
}

}  // namespace

FW_TEST(PwrSaveInit, StartWithoutTheTimerDeviceIsFatal) {
  start_without(chip, 0x2000003, "PwrSave_Init: DAL_TimerDeviceAttach failure ");
}

FW_TEST(PwrSaveInit, StartWithoutTheInterruptControllerIsFatal) {
  start_without(chip, 0x2000004, "PwrSave_Init: Failed to Attach to DAL Interrupt Controller Device ");
}

// The host hooks through the applications processor's state bits: the awake bit with
// the hardware mutex held starts the DXE upkeep and sends PM=0 for the dozing BSS;
// without the mutex two rises before the job runs post job 31 once; IMPS defers the
// wake; the ring bit holds bRingState.
FW_TEST(PwrSaveInit, HostHooks) {
  Doze N(chip, 0);
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  N.air();
  chip.wlan().ccu_mutex7_owner(7);  // the host side holds mutex 7
  N.rig.apps.smsm_set(0, PWRSAVE_SMSM_HOST_AWAKE);
  N.ms(1);
  EXPECT_TRUE(g.dxeKeepTimer.active);
  const Doze::Air a = N.air();
  ASSERT_EQ(a.nulls.size(), 1u);
  EXPECT_EQ(pm_bit(a.nulls[0]), 0);
  uint32_t ch0 = 0;
  N.on([&] { ch0 = WLAN_Util_RegRead(0xFB202400); });
  EXPECT_EQ(ch0, 0x843E8A4Du) << "the host DXE channels suspended while the host is awake";
  N.rig.apps.smsm_set(0, 0, PWRSAVE_SMSM_HOST_AWAKE);
  N.ms(1);
  const uint32_t mark0 = slm_test::history_mark();
  chip.wlan().ccu_mutex7_owner(0);
  N.ms(5);
  EXPECT_EQ(count_of(slm_test::jobs_since(mark0), PWRSAVE_JOB_PWR_UP), 0u) << "nothing pending";
  const uint32_t mark = slm_test::history_mark();
  // A rise through the state bits posts job 31, which clears the pending flag; a
  // rise while the job is still queued (the flag set) posts none.
  N.rig.apps.smsm_set(0, PWRSAVE_SMSM_HOST_AWAKE);
  N.ms(2);
  EXPECT_EQ(count_of(slm_test::jobs_since(mark), PWRSAVE_JOB_PWR_UP), 1u);
  EXPECT_EQ(g.bWakeJobPending, 0u) << "cleared when the job ran";
  const uint32_t mark1 = slm_test::history_mark();
  N.now([&] {
    g.bWakeJobPending = 1;
    PwrSave_HostAwakeSmsmCb(nullptr, 0, PWRSAVE_SMSM_HOST_AWAKE);
  });
  EXPECT_EQ(count_of(slm_test::jobs_since(mark1), PWRSAVE_JOB_PWR_UP), 0u);
  g.bWakeJobPending = 0;
  // Two rises in one interrupt, before the job can run: the first post leaves the flag
  // set, so one job. The two callbacks run from a spare controller line's handler.
  const uint32_t markTwo = slm_test::history_mark();
  static uint32_t pendingAfterFirst;
  pendingAfterFirst = 0;
  uint32_t spare = 0;
  N.now([&] {
    for (uint32_t id = 110; id < 140 && !spare; ++id) {
      uint32_t used = 1;
      if (DalInterruptController_IsInterruptEnabled(g.hIntrCtrl, id, &used) == DAL_SUCCESS && !used) spare = id;
    }
    ASSERT_NE(spare, 0u) << "a line nobody uses";
    DalInterruptController_RegisterISR(
        g.hIntrCtrl, spare,
        [](void*) {
          PwrSave_HostAwakeSmsmCb(nullptr, 0, PWRSAVE_SMSM_HOST_AWAKE);
          pendingAfterFirst = gPwrSaveGlobalCtx.bWakeJobPending;
          PwrSave_HostAwakeSmsmCb(nullptr, 0, PWRSAVE_SMSM_HOST_AWAKE);
        },
        nullptr, DALINTRCTRL_ENABLE_RISING_EDGE_TRIGGER);
    DalInterruptController_InterruptTrigger(g.hIntrCtrl, spare);
  });
  N.now([&] { DalInterruptController_Unregister(g.hIntrCtrl, spare); });
  EXPECT_EQ(pendingAfterFirst, 1u);
  EXPECT_EQ(count_of(slm_test::jobs_since(markTwo), PWRSAVE_JOB_PWR_UP), 1u);
  EXPECT_EQ(g.bWakeJobPending, 0u) << "cleared when the job ran";
  gHalFwConfig.impsCtrl = 1;
  g.uPsFlags2 |= PS_FLAG2_IMPS;
  const uint32_t deferred = gPwrSaveHostStats.awakeInImps, mark2 = slm_test::history_mark();
  N.now([] { PwrSave_HostAwakeSmsmCb(nullptr, 0, PWRSAVE_SMSM_HOST_AWAKE); });
  EXPECT_EQ(gPwrSaveHostStats.awakeInImps, deferred + 1);
  EXPECT_NE(g.uPsFlags2 & 1u << 12, 0u);
  EXPECT_EQ(count_of(slm_test::jobs_since(mark2), PWRSAVE_JOB_PWR_UP), 0u);
  // Out of IMPS the next awake clears the deferral and wakes the chip.
  g.uPsFlags2 &= ~PS_FLAG2_IMPS;
  const uint32_t mark3 = slm_test::history_mark();
  N.now([] { PwrSave_HostAwakeSmsmCb(nullptr, 0, PWRSAVE_SMSM_HOST_AWAKE); });
  EXPECT_EQ(g.uPsFlags2 & 1u << 12, 0u);
  EXPECT_EQ(gPwrSaveHostStats.awakeInImps, deferred + 1);
  EXPECT_EQ(count_of(slm_test::jobs_since(mark3), PWRSAVE_JOB_PWR_UP), 1u);
  gHalFwConfig.impsCtrl = 0;
  N.now([] { cliLogSetLevel(4, 2); });
  N.rig.apps.smsm_set(0, PWRSAVE_SMSM_RINGS_ACTIVE);
  N.ms(1);
  EXPECT_EQ(g.bRingState, 1);
  N.rig.apps.smsm_set(0, 0, PWRSAVE_SMSM_RINGS_ACTIVE);
  N.ms(1);
  EXPECT_EQ(g.bRingState, 0);
  EXPECT_FALSE(logged_any("@Error in RingStateSmsmCb")) << "real changes";
  N.now([] { RingStateSmsmCb(nullptr, 0, 0); });
  EXPECT_EQ(g.bRingState, 0) << "no change: only the log line";
  EXPECT_TRUE(logged_any("@Error in RingStateSmsmCb"));
}

// The bridge's bus error (source 102): counted with its tick, the 13 error and timeout
// registers kept and logged, the interrupt enabled again afterwards.
FW_TEST(PwrSaveInit, BridgeBusErrorIsCountedAndKept) {
  Doze N(chip, 2);
  for (uint32_t i = 0; i < PWRSAVE_BRIDGE_ERR_REGS; ++i)
    N.chip.memory().hw_set(PWRSAVE_REG_BRIDGE_ERR_FIRST + 4 * i, 0xA000 + i);
  const uint64_t before = gPwrSaveBridgeErr.count;
  for (uint32_t round = 1; round <= 2; ++round) {
    N.beacon(102);
    EXPECT_EQ(gPwrSaveBridgeErr.count, before + round);
  }
  EXPECT_EQ(gPwrSaveBridgeErr.regs[0], 0xA000u);
  EXPECT_EQ(gPwrSaveBridgeErr.regs[12], 0xA00Cu) << "the timeout source, last";
  EXPECT_TRUE(logged_any("mcu_cbr_ccahb_err_addr 0xa000mcu_cbr_cahb_err_addr  0xa001mcu_cbr_ccahb_timeout_addr 0xa002"));
  EXPECT_TRUE(logged_any("mcu_wlan_bridge_err_timeout_src 0xa00c"));
  EXPECT_EQ(N.reg(0xfb080e68) >> (102 - 79) & 1, 1u) << "enabled again";
  EXPECT_FALSE(N.chip.wlan().source_pending(102));
}

// The arm bits: bits 0-2 of the argument become the TIM, TIM-cleared and DTIM arm
// bits of every valid BSS.
FW_TEST(PwrSaveInit, TimArmBitsCopyTheArgument) {
  Doze N(chip, 2);
  for (uint32_t bits : {0u, 1u, 5u, 7u}) {
    N.now([&] { PwrSaveUtility_SetTimIntrArmBits(bits); });
    EXPECT_EQ(N.eng().uBssPsCtrl >> 21 & 7, bits) << bits;
  }
}

// Dynamic WMM power save (algorithm bit 0): each service period that ends with More
// Data counts; at CFG 201 (10) the BSS is switched to PM0; a period that ends without
// More Data resets the count.
FW_TEST(PwrSaveRxFrames, ConsecutiveServicePeriodsSwitchToPm0) {
  Doze N(chip, 2);
  PwrSaveBssPsInfo& p = N.eng();
  auto sp_end = [&](uint32_t bits, uint32_t alg = 1) {
    N.now([&] {
      p.uBssPsFlags |= BSS_PS_UAPSD;
      p.bDynWmmPs = 1;
      p.uUapsdCurrentPmMode = 1;
      p.uSwitchToPm0Alg = alg;
      p.uTrigAcMask = 0x3f << 6;   // AC1
      p.uDelivAcMask = 0x3f << 6;
      p.uRxAcFlags = (bits | PWRSAVE_RX_DATA) << 6;
      PwrSaveUapsd_ProcessRxAcFlags(&N.bss(0));
    });
  };
  for (uint32_t i = 1; i <= 9; ++i) sp_end(PWRSAVE_RX_MD_SET | PWRSAVE_RX_EOSP);
  EXPECT_EQ(p.uConsecSpCnt, 9u);
  EXPECT_EQ(p.bPm0InProgress, 0u);
  sp_end(PWRSAVE_RX_MD_SET | PWRSAVE_RX_EOSP);
  EXPECT_EQ(p.bPm0InProgress, 1u) << "the tenth";
  EXPECT_EQ(p.uUapsdCurrentPmMode, 0u);
  EXPECT_EQ(p.bmpsState, BMPS_STATE_PM0_SENT);
  EXPECT_FALSE(p.rxActTimer.active || p.txActTimer.active);
  p.bPm0InProgress = 0;
  sp_end(PWRSAVE_RX_MD_CLEAR);
  EXPECT_EQ(p.uConsecSpCnt, 0u);
  // Without algorithm bit 0 nothing counts.
  sp_end(PWRSAVE_RX_MD_SET | PWRSAVE_RX_EOSP, 0);
  EXPECT_EQ(p.uConsecSpCnt, 0u);
}

// The receive path's questions to the engine, one table each: whether the BSS's beacons
// stay in the firmware, and whether the U-APSD receive check runs after a receive run.
FW_TEST(PwrSaveRxFrames, BeaconConsumedAndRxCheckNeeded) {
  Doze N(chip, 2);
  PwrSaveBssPsInfo& p = N.eng();
  struct Bcn {
    const char* what;
    bool bmps, wait;
    uint32_t divert;
    uint32_t want;
  };
  for (const Bcn& c : {Bcn{"in BMPS", true, false, 0, 1}, Bcn{"waiting for a beacon", true, true, 0, 0},
                       Bcn{"beacons diverted to the scan", true, false, 1, 0},
                       Bcn{"only probe responses diverted", true, false, 2, 1}, Bcn{"awake", false, false, 0, 0}}) {
    uint32_t got = 9;
    N.now([&] {
      const uint32_t flags = p.uBssPsFlags;
      p.uBssPsFlags = (flags & ~(BSS_PS_BMPS | BSS_PS_BCN_WAIT)) | (c.bmps ? BSS_PS_BMPS : 0) |
                      (c.wait ? BSS_PS_BCN_WAIT : 0);
      WlanRxMgmtRt2Hal_SetDivergeMask(c.divert);
      got = PwrSaveUtility_IsBcnConsumed(&N.bss(0));
      WlanRxMgmtRt2Hal_SetDivergeMask(0);
      p.uBssPsFlags = flags;
    });
    EXPECT_EQ(got, c.want) << c.what;
  }
  struct Chk {
    const char* what;
    bool fwdp, bmps, uapsd, dyn;
    uint32_t mode, state;
    uint8_t bcast;
    uint32_t want;
  };
  const Chk checks[] = {
      {"U-APSD", true, true, true, false, 0, BMPS_STATE_DOZE, 0, 1},
      {"U-APSD, the firmware off the data path", false, true, true, false, 0, BMPS_STATE_DOZE, 0, 0},
      {"U-APSD, awake", true, false, true, false, 0, BMPS_STATE_DOZE, 0, 0},
      {"dozing, nothing pending", true, true, false, false, 0, BMPS_STATE_DOZE, 0, 0},
      {"dynamic WMM-PS in PM1", true, true, true, true, 1, BMPS_STATE_DOZE, 0, 1},
      {"dynamic WMM-PS in PM0", true, true, true, true, 0, BMPS_STATE_DOZE, 0, 0},
      {"dynamic WMM-PS in PM1 without U-APSD", true, true, false, true, 1, BMPS_STATE_DOZE, 0, 0},
      {"a PS-Poll exchange", true, true, false, false, 0, BMPS_STATE_PS_POLL, 0, 1},
      {"broadcast data", true, true, false, false, 0, BMPS_STATE_BCAST, 0, 1},
      {"broadcast pending", true, true, false, false, 0, BMPS_STATE_DOZE, 1, 1},
      {"a pending byte of 2", true, true, false, false, 0, BMPS_STATE_DOZE, 2, 0},
  };
  for (const Chk& c : checks) {
    uint32_t got = 9;
    N.now([&] {
      const PwrSaveBssPsInfo saved = p;
      const uint32_t mask = slmFwDataPathMask;
      slmFwDataPathMask = c.fwdp ? mask | 1u << SLM_FWDP_PS : mask & ~(1u << SLM_FWDP_PS);
      p.uBssPsFlags = (p.uBssPsFlags & ~(BSS_PS_BMPS | BSS_PS_UAPSD)) | (c.bmps ? BSS_PS_BMPS : 0) |
                      (c.uapsd ? BSS_PS_UAPSD : 0);
      p.bDynWmmPs = c.dyn ? 1 : 0;
      p.uUapsdCurrentPmMode = c.mode;
      p.bmpsState = c.state;
      p.bBcastPending = c.bcast;
      got = PwrSaveUtility_IsRxCheckNeeded(&N.bss(0));
      slmFwDataPathMask = mask;
      p.uBssPsFlags = saved.uBssPsFlags;
      p.bDynWmmPs = saved.bDynWmmPs;
      p.uUapsdCurrentPmMode = saved.uUapsdCurrentPmMode;
      p.bmpsState = saved.bmpsState;
      p.bBcastPending = saved.bBcastPending;
    });
    EXPECT_EQ(got, c.want) << c.what;
  }
  // A BSS entry that is not valid, or of an index past the table, gets 0 and no mark.
  N.now([&] {
    tHalBssEntry off = N.bss(0), past = N.bss(0);
    off.flags &= ~1u;
    past.bssIdx = 2;
    const uint32_t ctrl = p.uBssPsCtrl & ~(1u << 18);
    p.uBssPsCtrl = ctrl;
    EXPECT_EQ(PwrSaveUtility_IsBcnConsumed(&off), 0u);
    EXPECT_EQ(PwrSaveUtility_IsBcnConsumed(&past), 0u);
    EXPECT_EQ(PwrSaveUtility_IsRxCheckNeeded(&off), 0u);
    PwrSaveUtility_SetTrafficSeen(&off);
    PwrSaveUtility_SetTrafficSeen(&past);
    EXPECT_EQ(p.uBssPsCtrl, ctrl);
    PwrSaveUtility_SetTrafficSeen(&N.bss(0));
    EXPECT_EQ(p.uBssPsCtrl, ctrl | 1u << 18) << "the received-data flag, nothing else";
  });
}

// The time stamp of a received frame: the BSS's TSF, and TSF slot 1's low word with the
// one before it and their difference.
FW_TEST(PwrSaveRxFrames, ReceivedFrameTimeStamps) {
  Doze N(chip, 2);
  PwrSaveBssPsInfo& p = N.eng();
  for (uint64_t tsf : {0x0000000700001000ull, 0x0000000700023456ull}) {
    N.set_tsf(tsf);
    uint64_t before = 0, after = 0;
    uint32_t loBefore = 0, loAfter = 0, prev = 0;
    N.now([&] {
      prev = gPwrSaveStats.rxTsfLo;
      before = PwrSave_GetBssTsf(&N.bss(0));
      loBefore = WLAN_Util_RegRead(0xFB081418);
      PwrSaveUtility_RecordRxTsf(&N.bss(0));
      loAfter = WLAN_Util_RegRead(0xFB081418);
      after = PwrSave_GetBssTsf(&N.bss(0));
    });
    EXPECT_GE(p.ullLastBcnTsf, before);
    EXPECT_LE(p.ullLastBcnTsf, after);
    EXPECT_GE(gPwrSaveStats.rxTsfLo, loBefore);
    EXPECT_LE(gPwrSaveStats.rxTsfLo, loAfter);
    EXPECT_EQ(gPwrSaveStats.rxTsfLoPrev, prev);
    EXPECT_EQ(gPwrSaveStats.rxTsfDelta, gPwrSaveStats.rxTsfLo - prev);
  }
  EXPECT_GT(gPwrSaveStats.rxTsfDelta, 0x20000u) << "the second frame, some 0x22456 us later";
  // An invalid BSS leaves everything as it was.
  const PwrSaveStats stats = gPwrSaveStats;
  const uint64_t last = p.ullLastBcnTsf;
  N.now([&] {
    tHalBssEntry off = N.bss(0);
    off.flags &= ~1u;
    PwrSaveUtility_RecordRxTsf(&off);
  });
  EXPECT_EQ(gPwrSaveStats.rxTsfLo, stats.rxTsfLo);
  EXPECT_EQ(p.ullLastBcnTsf, last);
}

// After a data frame: the groups of the ACs that are not delivery-enabled and the
// legacy group drive the legacy More Data handling; the delivery-enabled groups end the
// service period, re-trigger or keep it open; More Fragments is cleared everywhere.
FW_TEST(PwrSaveRxFrames, AcFlagsAfterADataFrame) {
  Doze N(chip, 2);
  PwrSaveBssPsInfo& p = N.eng();
  constexpr uint32_t kMd = PWRSAVE_RX_MD_SET, kNoMd = PWRSAVE_RX_MD_CLEAR, kEosp = PWRSAVE_RX_EOSP,
                     kData = PWRSAVE_RX_DATA, kMf = PWRSAVE_RX_MORE_FRAG;
  auto g = [](uint32_t group, uint32_t bits) { return bits << (6 * group); };
  struct Case {
    const char* what;
    bool uapsd, dyn;
    uint32_t mode;
    uint32_t flags;  // uRxAcFlags; AC1 is the delivery-enabled one
    uint32_t result, acState;
    uint32_t legacyCalls;  // PS-Poll More Data count added
    uint8_t bcastAfter;    // bBcastPending, 1 before
    uint8_t mccTrg;        // 0xFF: untouched
    bool timer;
  };
  const Case cases[] = {
      {"service period over with more to come: the next trigger", true, false, 0, g(1, kMd | kEosp | kData), 1, 2, 0, 1, 0, true},
      {"service period over", true, false, 0, g(1, kNoMd | kData), 1, 0, 0, 1, 0, false},
      {"EOSP alone ends it", true, false, 0, g(1, kEosp | kData), 1, 0, 0, 1, 0, false},
      {"more data, no EOSP: the period goes on", true, false, 0, g(1, kMd | kData), 0, 2, 0, 1, 1, true},
      {"dynamic WMM-PS in PM1 goes on too", true, true, 1, g(1, kMd | kData), 0, 2, 0, 1, 1, true},
      {"dynamic WMM-PS in PM0: no U-APSD step", true, true, 0, g(1, kMd | kData), 1, 7, 0, 1, 0xFF, false},
      {"no U-APSD session", false, false, 0, g(1, kMd | kData), 1, 7, 0, 1, 0xFF, false},
      {"nothing on a delivery-enabled AC", true, false, 0, g(4, kMd), 1, 7, 1, 1, 0xFF, false},
      {"legacy More Data 0 ends the broadcast wait", true, false, 0, g(4, kNoMd), 1, 7, 1, 0, 0xFF, false},
      {"an AC without delivery counts as legacy", true, false, 0, g(2, kNoMd | kData), 1, 7, 1, 0, 0xFF, false},
      {"More Data 0 wins over 1", true, false, 0, g(4, kMd) | g(0, kNoMd), 1, 7, 1, 0, 0xFF, false},
      {"a delivery-enabled AC is not legacy", true, false, 0, g(1, kNoMd | kData), 1, 0, 0, 1, 0, false},
  };
  for (const Case& c : cases) {
    uint32_t result = 9, flagsAfter = 0, moreData = 0;
    bool timer = false;
    uint32_t period = 0;
    N.now([&] {
      tHalBssEntry& b = N.bss(0);
      const PwrSaveBssPsInfo saved = p;
      const uint8_t session = b.ucSessionId;
      b.ucSessionId = 2;
      b.psParams.ucUapsdSpTimeoutMs = 37;
      CorexTimer_Stop(&p.uapsdTimer);
      p.uBssPsFlags = (p.uBssPsFlags & ~BSS_PS_UAPSD) | (c.uapsd ? BSS_PS_UAPSD : 0);
      p.bDynWmmPs = c.dyn ? 1 : 0;
      p.uUapsdCurrentPmMode = c.mode;
      p.uSwitchToPm0Alg = 0;
      p.uTrigAcMask = g(1, 0x3f);
      p.uDelivAcMask = g(1, 0x3f);
      p.uapsdAcState = 7;
      p.bMccTrg = 0xFF;
      p.bBcastPending = 1;
      p.bmpsState = BMPS_STATE_DOZE;
      const uint8_t polls = p.ucPsPollMoreData;
      p.uRxAcFlags = c.flags | g(0, kMf) | g(1, kMf) | g(2, kMf) | g(3, kMf) | g(4, kMf);
      result = PwrSaveUapsd_ProcessRxAcFlags(&b);
      flagsAfter = p.uRxAcFlags;
      moreData = static_cast<uint8_t>(p.ucPsPollMoreData - polls);
      timer = p.uapsdTimer.active;
      period = p.uapsdTimer.period;
      if (c.timer) {
        EXPECT_EQ(p.uapsdTimer.periodic, 0u) << c.what << ": one-shot";
        EXPECT_EQ(p.uapsdTimer.freezeInHold, 1u) << c.what << ": frozen in hold";
        EXPECT_EQ(p.uapsdTimer.deferInHold, 0u) << c.what;
      }
      EXPECT_EQ(p.uapsdAcState, c.acState) << c.what;
      EXPECT_EQ(p.bMccTrg, c.mccTrg) << c.what;
      EXPECT_EQ(p.bBcastPending, c.bcastAfter) << c.what;
      CorexTimer_Stop(&p.uapsdTimer);
      b.ucSessionId = session;
      p.uBssPsFlags = saved.uBssPsFlags;
      p.bDynWmmPs = saved.bDynWmmPs;
      p.uUapsdCurrentPmMode = saved.uUapsdCurrentPmMode;
      p.uTrigAcMask = saved.uTrigAcMask;
      p.uDelivAcMask = saved.uDelivAcMask;
      p.uapsdAcState = saved.uapsdAcState;
      p.bMccTrg = saved.bMccTrg;
      p.bBcastPending = saved.bBcastPending;
      p.bmpsState = saved.bmpsState;
      p.uRxAcFlags = 0;
    });
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(flagsAfter, c.flags) << c.what << ": More Fragments cleared in every group, the rest kept";
    EXPECT_EQ(moreData, c.legacyCalls) << c.what;
    EXPECT_EQ(timer, c.timer) << c.what;
    if (c.timer) {
      EXPECT_EQ(period, 37u) << c.what;
    }
  }
}

// A frame control field in the BD's last two bytes is still read: a legacy data frame
// there marks the legacy group.
FW_TEST(PwrSaveRxFrames, FrameControlInTheLastBdBytes) {
  Doze N(chip, 2);
  for (uint8_t hdr : {uint8_t{124}, uint8_t{126}}) {
    uint8_t bd[128] = {};
    bd[14] = hdr;
    // Byte n of the frame sits at (n & ~3) + 3 - (n & 3) of its word.
    const auto at = [&](uint32_t n) { return ((hdr + n) & ~3u) + 3 - ((hdr + n) & 3); };
    bd[at(0)] = 0x08;
    bd[at(1)] = 0x20;  // More Data
    N.now([&] {
      N.eng().uRxAcFlags = 0;
      PwrSaveUtility_InspectRxDataFrame(bd, &N.bss(0));
    });
    EXPECT_EQ(N.eng().uRxAcFlags, PWRSAVE_RX_MD_SET << (6 * PWRSAVE_RX_LEGACY_GROUP)) << unsigned{hdr};
  }
}
