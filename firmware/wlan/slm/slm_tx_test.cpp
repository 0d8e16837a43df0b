// The link manager's own frames, read back from the transmit queue as 802.11
// frames and dissected by tshark, and the BTQM station control and control-2
// votes against the buffer manager's model.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "hal_bmu.h"
#include "slm_ap.h"
#include "slm_link.h"
#include "slm_net_test_support.h"
#include "slm_tx.h"
#include "wlan_util_io.h"

namespace {

using slm_net::kAp;
using slm_net::kOther;
using slm_net::kSelf;
using slm_net::Net;

uint32_t ld32(const std::vector<uint8_t>& b, uint32_t at) { return hal_bytes::ld32(&b[at]); }

// tshark's fields of each frame of a pcap file, one line per frame.
std::vector<std::string> dissect(const sim::TxReader& tx, const char* fields) {
  char path[] = "/tmp/slm_tx_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  close(fd);
  if (!tx.write_pcap(path)) return {};
  const std::string cmd = std::string("tshark -r ") + path + " -T fields -E separator=, " + fields + " 2>/dev/null";
  std::vector<std::string> lines;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    std::array<char, 512> line{};
    while (fgets(line.data(), line.size(), p)) {
      std::string l(line.data());
      while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
      lines.push_back(l);
    }
    pclose(p);
  }
  std::remove(path);
  return lines;
}
bool have_tshark() { return std::system("command -v tshark >/dev/null 2>&1") == 0; }

// NULL and QoS-NULL frames through job 56 as the SoftAP code posts it: the BD
// fields, the header in air order and tshark's reading of the same frames.
FW_TEST(SlmTx, NullFramesThroughJob56) {
  Net N(chip);
  N.sta(kOther).staType = 4;  // a TDLS peer: no DS bit, the BSSID in address 3
  struct Case {
    const char* what;
    uint8_t dst;
    uint32_t flags;
    uint8_t fc0, fc1;
    uint32_t hdrLen, tid;
    uint8_t qos;
  } cases[] = {
      {"NULL to the AP", kAp, 3u << 20 | 2u << 12 | 0x80, 0x48, 0x02, 24, 0, 0},
      {"QoS-NULL, TID 5, EOSP, bits 1-5 without effect", kAp, 1 | 0x3e | 0x40 | 5u << 16 | 6u << 20, 0xc8, 0x02, 26, 5,
       0x15},
      {"NULL to a TDLS peer", kOther, 0, 0x48, 0x00, 24, 0, 0},
  };
  for (const Case& c : cases) N.on([&] { Common_PostSendNullFrameJob(0, kSelf, c.dst, c.flags); });
  N.chip.run_until_idle();
  const std::vector<sim::TxFrame> frames = N.tx.frames();
  ASSERT_EQ(frames.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const Case& c = cases[i];
    const sim::TxFrame& t = frames[i];
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ld32(t.bd_bytes, 0) >> 4 & 1, c.flags >> 7 & 1);
    EXPECT_EQ(ld32(t.bd_bytes, 12), 70u << 7 | 44u << 16 | c.hdrLen << 24);
    EXPECT_EQ(ld32(t.bd_bytes, 16), c.tid << 8 | c.hdrLen << 16);
    EXPECT_EQ(ld32(t.bd_bytes, 20), (c.flags >> 20 & 0xf) << 7 | (c.flags >> 12 & 3) << 12 | uint32_t{c.dst} << 16);
    ASSERT_EQ(t.frame.size(), c.hdrLen);
    EXPECT_EQ(t.frame[0], c.fc0);
    EXPECT_EQ(t.frame[1], c.fc1);
    EXPECT_TRUE(std::equal(t.frame.begin() + 4, t.frame.begin() + 10, N.sta(c.dst).mac));
    EXPECT_TRUE(std::equal(t.frame.begin() + 10, t.frame.begin() + 16, N.sta(kSelf).mac));
    const uint8_t* a3 = c.dst == kOther ? N.sta(kAp).mac : N.sta(kSelf).mac;
    EXPECT_TRUE(std::equal(t.frame.begin() + 16, t.frame.begin() + 22, a3));
    EXPECT_EQ((t.frame[22] | t.frame[23] << 8) >> 4, i);  // sequence numbers 0, 1, 2
    if (c.hdrLen == 26) {
      EXPECT_EQ(t.frame[24], c.qos);
    }
  }
  EXPECT_TRUE(wlan_test::logged("entering slmCommonSendNullFrameHandler 2,1"));
  EXPECT_TRUE(wlan_test::logged("QoS NULL seq NO: 2 "));
  EXPECT_EQ(N.bmu().check_ownership(), "");
  if (!have_tshark()) GTEST_SKIP() << "tshark is not installed";
  const std::vector<std::string> lines =
      dissect(N.tx, "-e wlan.fc.type_subtype -e wlan.fc.ds -e wlan.seq -e wlan.qos.tid -e wlan.qos.eosp");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].substr(0, 12), "0x0024,0x02,");  // NULL, FromDS
  EXPECT_EQ(lines[1].substr(0, 12), "0x002c,0x02,");  // QoS-NULL, FromDS
  EXPECT_NE(lines[1].find(",1,5,"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2].substr(0, 12), "0x0024,0x00,");  // to the TDLS peer
}

// The sequence counter wraps after 4095 and keeps its top four bits; the field
// is published at byte 354 of the status block. Without a free BD nothing goes out.
FW_TEST(SlmTx, SequenceWrapAndNoFreeBd) {
  Net N(chip);
  slmUtilMgmtSeq = 0xa000 | 4095;
  N.on([&] {
    Common_SendNullFrm(0, kSelf, kAp, 0);
    Common_SendNullFrm(0, kSelf, kAp, 0);
  });
  N.chip.run_until_idle();
  const std::vector<sim::TxFrame> frames = N.tx.take();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ((frames[0].frame[22] | frames[0].frame[23] << 8) >> 4, 4095);
  EXPECT_EQ((frames[1].frame[22] | frames[1].frame[23] << 8) >> 4, 0);
  EXPECT_EQ(slmUtilMgmtSeq, 0xa001);
  EXPECT_EQ(N.cfg16(FW_CFG_SLM_BYTES_354), 0);
  N.bmu().drain_free_list();
  N.on([&] { Common_SendNullFrm(0, kSelf, kAp, 0); });
  N.chip.run_until_idle();
  EXPECT_TRUE(wlan_test::logged("zero BdIdx in Common_SendNullFrm"));
  EXPECT_TRUE(N.tx.frames().empty());
}

// A frame to a virtual station served by the BTQM: mapped, it goes out on the
// carrying station with the mapping's counter advanced; unmapped, its BD goes
// back to the pool; a not-usable mapping queues it on the virtual station.
FW_TEST(SlmTx, VirtualStationHandOver) {
  Net N(chip);
  constexpr uint8_t kVsta = 20;
  uint8_t mapping[4] = {kOther, 0, 7, 0};
  slmCommonStaPrivInfo& v = *slmCommonGetStaPrivInfo(kVsta);
  v.btqmServed = 1;
  v.vstaState = 1u << 16;
  v.vstaMap = mapping;
  N.on([&] { Common_SendNullFrm(0, kSelf, kVsta, 4u << 20); });
  N.chip.run_until_idle();
  std::vector<sim::TxFrame> frames = N.tx.take();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].bd_bytes[22], kOther);
  EXPECT_EQ(mapping[2], 8);
  v.vstaFlags = 2;
  N.on([&] { Common_SendNullFrm(0, kSelf, kVsta, 4u << 20); });
  N.chip.run_until_idle();
  EXPECT_TRUE(N.tx.frames().empty());
  // It waits in the station's software queue 4; cleaning the queues gives it back.
  EXPECT_EQ(ApSwQ_QueueCount(kVsta, 4), 1u);
  EXPECT_EQ(N.bmu().check_ownership(), "");
  N.on([&] { ApSwQ_CleanQueues(kVsta); });
  N.chip.run_until_idle();
  v.vstaState = 0;
  const uint32_t free = N.bmu().free_count();
  N.on([&] { Common_SendNullFrm(0, kSelf, kVsta, 0); });
  N.chip.run_until_idle();
  EXPECT_TRUE(N.tx.frames().empty());
  EXPECT_EQ(N.bmu().free_count(), free);
  EXPECT_EQ(N.bmu().check_ownership(), "");
}

// The proximity action frame: SSID length 0 gives a 22-byte body and an MPDU of
// 46, category 127 and the vendor bytes; a stored length of 33 is refused and
// its BD returned.
FW_TEST(SlmTx, ProximityActionFrame) {
  Net N(chip);
  auto& px = N.rec().proximity;
  px.ch = 0x0906;
  const uint8_t addr[6] = {1, 2, 3, 4, 5, 6};
  std::memcpy(px.addr, addr, 6);
  N.on([&] { Common_SendPublicActionFrm(0); });
  N.chip.run_until_idle();
  std::vector<sim::TxFrame> frames = N.tx.frames();
  ASSERT_EQ(frames.size(), 1u);
  const sim::TxFrame& t = frames[0];
  EXPECT_EQ(ld32(t.bd_bytes, 16) >> 16, 46u);
  EXPECT_EQ(ld32(t.bd_bytes, 12), 68u << 7 | 44u << 16 | 24u << 24);
  EXPECT_EQ(ld32(t.bd_bytes, 20), 10u << 7 | 3u << 12 | uint32_t{kSelf} << 16);
  ASSERT_EQ(t.frame.size(), 46u);
  const std::vector<uint8_t> body(t.frame.begin() + 24, t.frame.end());
  const std::vector<uint8_t> want = {127, 0x00, 0x10, 0x20, 0x32, 1, 0, 0, 2, 6, 0, 1, 2, 3, 4, 5, 6, 3, 2, 0, 0x06, 0x09};
  EXPECT_EQ(body, want);
  EXPECT_EQ(t.frame[0], 0xd0);
  EXPECT_EQ(t.frame[1], 0x02);
  EXPECT_TRUE(wlan_test::logged("Sent Vtr Act frm"));
  if (have_tshark()) {
    const std::vector<std::string> lines = dissect(N.tx, "-e wlan.fc.type_subtype -e wlan.da -e wlan.fixed.category_code");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "0x000d,ff:ff:ff:ff:ff:ff,127");
  }
  N.tx.take();
  px.ssidLen = 33;
  const uint32_t free = N.bmu().free_count();
  N.on([&] { Common_SendPublicActionFrm(0); });
  N.chip.run_until_idle();
  EXPECT_TRUE(N.tx.frames().empty());
  EXPECT_EQ(N.bmu().free_count(), free);
  EXPECT_EQ(N.bmu().check_ownership(), "");
}

// Station BTQM control by reasons, one table: the commands each step sends.
FW_TEST(SlmBtqm, EnableDisableByReasons) {
  Net N(chip);
  struct Step {
    const char* what;
    uint8_t persona;
    uint8_t sta;
    uint32_t before, enable, mask;
    std::vector<uint32_t> commands;
    uint32_t after;
    uint8_t still;
  } steps[] = {
      {"a reason added to a disabled station", 0, kAp, 1, 0, 2, {}, 3, 1},
      {"the last reason of a SoftAP client removed", 1, kAp, 2, 1, 2, {1, 4}, 0, 0},
      {"a SoftAP client disabled", 1, kAp, 0, 0, 4, {5}, 4, 1},
      {"a station of another persona disabled", 0, kAp, 0, 0, 1, {6}, 1, 1},
      {"and enabled", 0, kAp, 1, 1, 1, {1}, 0, 0},
      {"nothing to nothing", 0, kAp, 0, 1, 1, {}, 0, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    N.bss(0).halBssPersona = s.persona;
    slmCommonGetStaPrivInfo(s.sta)->btqmDisableReasons = s.before;
    const size_t n = N.bmu().station(s.sta).commands.size();
    uint8_t still = 0;
    N.on([&] { Common_EnDisBtqmSta(&N.bss(0), s.sta, s.enable, 0, &still, s.mask); });
    const std::vector<uint32_t>& all = N.bmu().station(s.sta).commands;
    EXPECT_EQ(std::vector<uint32_t>(all.begin() + n, all.end()), s.commands);
    EXPECT_EQ(slmCommonGetStaPrivInfo(s.sta)->btqmDisableReasons, s.after);
    EXPECT_EQ(still, s.still);
  }
  // Per BSS with skipOwn: the own station and stations 16-40 are left alone;
  // the disabled stations come back in the mask.
  N.bss(0).halBssPersona = 0;
  for (uint8_t s : {kAp, kSelf, kOther}) slmCommonGetStaPrivInfo(s)->btqmDisableReasons = 0;
  const size_t own = N.bmu().station(kSelf).commands.size();
  uint16_t mask = 0;
  N.on([&] { Common_EnDisBtqmForBss(0, 0, 1, &mask, 8); });
  EXPECT_EQ(mask, 1u << kAp | 1u << kOther);
  EXPECT_EQ(N.bmu().station(kSelf).commands.size(), own);
  EXPECT_EQ(gApCtx.vsta.pauseMask[0], 8u) << "the BSS's virtual stations are held for the same reason";
  N.on([&] { Common_EnDisBtqmForBss(2, 0, 1, &mask, 8); });
  EXPECT_TRUE(wlan_test::logged("Invalid Bssidx\n"));
  // Restore on wake-up: command 1 where no reason is left, 6 elsewhere.
  slmCommonGetStaPrivInfo(kAp)->btqmDisableReasons = 0;
  N.on([&] { Common_RestoreBtqmOnWakeUp(0); });
  EXPECT_EQ(N.bmu().station(kAp).last_command, 1u);
  EXPECT_EQ(N.bmu().station(kOther).last_command, 6u);
  EXPECT_TRUE(wlan_test::logged("Restore Btqm on wake up, enable :0, staIdx : 3"));
  gApCtx.vsta.pauseMask[0] = 0;
}

// A station command the BTQM holds busy keeps polling, 10 us a poll, each one
// counted, and completes once the engine lets go.
FW_TEST(SlmBtqm, BusyStationCommandWaits) {
  Net N(chip);
  sim::BmuModel& bmu = N.bmu();
  bmu.hold(sim::BmuModel::kHoldStationCommand, true);
  const uint32_t polls = slmCommonWaitStats.btqmCmdPolls;
  N.chip.clock().schedule_in(19200 * 5 / 10, [&] { bmu.hold(sim::BmuModel::kHoldStationCommand, false); });  // 500 us
  N.on([&] { Common_BtqmStaCmd(kAp, 6); });
  const uint32_t waited = slmCommonWaitStats.btqmCmdPolls - polls;
  EXPECT_GE(waited, 45u);
  EXPECT_LE(waited, 55u);
  EXPECT_EQ(bmu.station(kAp).last_command, 6u);
  // The queue count gives up after its 20000 polls with 0.
  bmu.hold(sim::BmuModel::kHoldQueueAccess, true);
  uint32_t count = 99;
  N.on([&] { count = Common_BtqmGetQueueFrameCount(kAp, 2); });
  EXPECT_EQ(count, 0u);
  bmu.hold(sim::BmuModel::kHoldQueueAccess, false);
  bmu.set_btqm_chain(kAp, 2, {300, 301, 302});
  bmu.set_btqm_chain(kAp, 8, {303});
  N.on([&] {
    EXPECT_EQ(Common_BtqmGetQueueFrameCount(kAp, 2), 3u);
    EXPECT_EQ(Common_BtqmGetStaFrameCount(kAp), 4u);
    EXPECT_EQ(Common_BtqmIsStaBacklogAbove(kAp, 3), 1u);
    EXPECT_EQ(Common_BtqmIsStaBacklogAbove(kAp, 4), 0u);
  });
  // Station configuration: reconfigure, read back, reset.
  N.on([&] {
    Common_BtqmReconfigStaQueue(kAp, 0x10, 0xff, 0x12, 0x34);
    uint32_t c2 = 0, c3 = 0, c4 = 0;
    Common_BtqmReadStaConfig(kAp, &c2, &c3, &c4);
    EXPECT_EQ(c2 & 0xff, 0x10u);
    EXPECT_EQ(c3, 0x120034u);
    Common_BtqmResetStaConfig(kAp);
    Common_BtqmReadStaConfig(kAp, &c2, &c3, &c4);
    EXPECT_EQ(c2, 1u);
    EXPECT_EQ(c3, 0u);
  });
  EXPECT_EQ(N.reg(SLM_REG_BTQM_CTRL1) & 3, 3u);
}

// Control-2 votes: two sources disable and one enables, still disabled; the
// second enables: the cached bits come back and the longest disable is kept;
// an unknown source changes nothing.
FW_TEST(SlmBtqm, Control2Votes) {
  Net N(chip);
  N.chip.memory().hw_set(SLM_REG_BTQM_CTRL2, 0xf000 | 0x5a5);
  N.on([&] {
    Common_InitBtqmCtrl2State();
    EXPECT_EQ(Common_UpdateBtqmCtrl2Reg(1, 0), 1u);
    EXPECT_EQ(Common_UpdateBtqmCtrl2Reg(3, 0), 0u);
  });
  EXPECT_EQ(N.reg(SLM_REG_BTQM_CTRL2), 0xf000u);
  N.chip.run_for(19200 * 10);  // 10 ms disabled
  N.on([&] { EXPECT_EQ(Common_UpdateBtqmCtrl2Reg(1, 1), 0u); });
  EXPECT_EQ(N.reg(SLM_REG_BTQM_CTRL2), 0xf000u);
  EXPECT_EQ(slmBtqmCtrl2State.state, 0u);
  N.on([&] { EXPECT_EQ(Common_UpdateBtqmCtrl2Reg(3, 1), 1u); });
  EXPECT_EQ(N.reg(SLM_REG_BTQM_CTRL2), 0xf5a5u);
  const auto& s = slmBtqmCtrl2State;
  EXPECT_EQ(s.state, 1u);
  EXPECT_EQ(s.longest.disabledBy, 1u);
  EXPECT_EQ(s.longest.enabledBy, 3u);
  EXPECT_GE(s.longest.duration, 19200u * 10);
  EXPECT_EQ(s.history[3][s.historyIndex[3]].enable, 1u);
  N.on([&] { EXPECT_EQ(Common_UpdateBtqmCtrl2Reg(5, 0), 0u); });
  EXPECT_EQ(s.state, 1u);
  EXPECT_TRUE(wlan_test::logged("Common_UpdateBtqmCtrl2Reg: Src(0x3) Enable(1)"));
}

// The BD address map and the small register helpers.
FW_TEST(SlmTx, BdAddressesAndRegisterHelpers) {
  Net N(chip);
  N.on([&] {
    const uint32_t n = WLAN_Util_RegRead(SLM_REG_BD_COUNT) & 0xffff;
    EXPECT_EQ(Common_BdIdxToAddr(0), 0u);
    EXPECT_EQ(Common_BdIdxToAddr(5), WLAN_Util_RegRead(SLM_REG_BD_BASE) + 5 * 128);
    EXPECT_EQ(Common_BdIdxToAddr(n), WLAN_Util_PhysToVirt(WLAN_Util_RegRead(SLM_REG_PDU_BASE)));
    EXPECT_EQ(Common_BdIdxToAddr(300), N.bmu().bd_address(300));
    Common_SetSwitchGuardBit(1);
    EXPECT_NE(WLAN_Util_RegRead(0xfb080cb8) & 1u << 31, 0u);
    Common_SetSwitchGuardBit(0);
    EXPECT_EQ(WLAN_Util_RegRead(0xfb080cb8) & 1u << 31, 0u);
    Common_SetRxpCfgBit21(0);
    EXPECT_NE(WLAN_Util_RegRead(0xfb080964) & 1u << 21, 0u);
    Common_SetRxpCfgBit21(1);
    EXPECT_EQ(WLAN_Util_RegRead(0xfb080964) & 1u << 21, 0u);
  });
  struct {
    uint8_t mode, shared;
    uint32_t value;
  } tpe[] = {{1, 1, 500}, {1, 0, 1000}, {7, 1, 450}, {7, 0, 900}, {0, 0, 0}};
  // Both coexistence sessions connected, on one channel or on two.
  for (uint8_t s = 0; s < SLM_COEX_SESSIONS; ++s) slmCoexContext.session[s].wlanState = COEX_WLAN_CONNECTED;
  for (const auto& c : tpe) {
    slmCoexContext.opMode = c.mode;
    slmCoexContext.session[0].channel = 6;
    slmCoexContext.session[1].channel = c.shared ? 6 : 36;
    N.on([&] { Common_ProgramTpeCoexValue(); });
    EXPECT_EQ(N.reg(0xfb082020), c.value << 16 | c.value);
    EXPECT_EQ(N.reg(0xfb0821bc), c.value);
  }
}

}  // namespace
