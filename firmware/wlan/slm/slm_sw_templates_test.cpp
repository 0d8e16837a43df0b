// Message 0x143 re-rates the PS-Poll and CTS software templates in the template memory:
// the rate, the power the TX power constraint manager allows, the BSS entry's
// control-frame word, the PS-Poll's association id and addresses and the CTS receiver.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "firmware_test.h"
#include "hal_core.h"
#include "hal_internal.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "phy_rf_config.h"
#include "chip_wlan_air.h"
#include "pwrsave_ctx.h"
#include "pwrsave_bss.h"
#include "slm_coex.h"
#include "slm_named_only.h"
#include "slm_common.h"
#include "slm_main.h"
#include "slm_callees.h"
#include "slm_sw_templates.h"
#include "slm_test_support.h"
#include "slm_tx.h"
#include "txpwr_test_support.h"
#include "wlan_test_support.h"
#include "wlan_util_io.h"
#include "wlan_txpwr_mgr.h"

namespace {

constexpr uint8_t kBssid[6] = {2, 0, 0, 0, 7, 0}, kSelf[6] = {2, 0, 0, 0, 8, 0};
constexpr uint16_t kAid = 5;
// Descriptor word 0 and word 1 flags a re-rating must keep.
constexpr uint32_t kWord0 = 0x2029ae9, kWord1Kept = 1u << 29;

// A started link manager with BSS 0 on channel 6 and its self station (AID 5); every
// rate's power index 31, so that with no constraint the template power is 31.
struct Templates {
  explicit Templates(sim::Chip& c) : rig(c) {
    rig.open_and_start();
    WLAN_LogSetMask(WLAN_MODULE_SLM, 6, 1);
    on([&] {
      tHalMacContext* pMac = halGetMacContext();
      phyRfConfig.isSCPC = 0;
      pMac->hphy.curChannel = 6;
      uint8_t bss = 9, self = 0;
      halTable_GetBssIndex(pMac, kBssid, &bss);
      ASSERT_EQ(bss, 0);
      halTable_SetBssTimingPair(pMac, bss, 6, 0);
      halTable_GetStaId(pMac, 0, kBssid, kSelf, &self, 0);
      halTable_SetBssSelfStaIdx(pMac, bss, self);
      halTable_SetStaAssocId(pMac, self, kAid);
      wlanTxPwrMgr_ResetAllConstraints(pMac);
      txpwr_test::set_rate_powers(31);
      for (uint32_t k = 0; k < 2; ++k) {
        uint8_t t[SLM_PS_POLL_TEMPLATE_LEN] = {};
        hal_bytes::st32(t, kWord0);
        hal_bytes::st32(t + 4, kWord1Kept | 7);
        halWriteDeviceMemory(slmPsPollCtsTemplates(0, k), t, sizeof t);
      }
    });
  }
  template <typename F>
  void on(F f) {
    rig.host.component(f);
  }
  // The dispatcher's result (1: handled with success) for {bss, rate, type, subtype}.
  uint32_t send(uint8_t bss, uint32_t rate, uint32_t type, uint32_t subtype) {
    std::vector<uint8_t> body(16, 0);
    body[0] = bss;
    hal_bytes::st32(body.data() + 4, rate);
    hal_bytes::st32(body.data() + 8, type);
    hal_bytes::st32(body.data() + 12, subtype);
    uint32_t r = 9;
    on([&] { r = slmMsgDispatch(slm_test::slm_msg(0x143, SLM_SW_TEMPLATE_MSG_LEN, body), SLM_SW_TEMPLATE_MSG_LEN); });
    return r;
  }
  // The template of kind k with its MPDU back in frame byte order.
  std::vector<uint8_t> read(uint32_t k) {
    std::vector<uint8_t> t(SLM_PS_POLL_TEMPLATE_LEN);
    on([&] { halReadDeviceMemory(slmPsPollCtsTemplates(0, k), t.data(), k ? SLM_CTS_TEMPLATE_LEN : t.size()); });
    slmCommonSwapWords(t.data() + SLM_TMPL_MPDU, t.size() - SLM_TMPL_MPDU);
    return t;
  }
  wlan_test::Rig rig;
};

uint32_t word1(const std::vector<uint8_t>& t) { return hal_bytes::ld32(t.data() + 4); }
std::vector<uint8_t> bytes(const uint8_t* p, size_t n) { return std::vector<uint8_t>(p, p + n); }

FW_TEST(SlmSwTemplates, PsPollTakesRatePowerAidAndAddresses) {
  Templates T(chip);
  EXPECT_EQ(T.send(0, 44, 1, 26), 1u);
  const std::vector<uint8_t> t = T.read(SLM_TMPL_PS_POLL);
  EXPECT_EQ(hal_bytes::ld32(t.data()), kWord0);
  EXPECT_EQ(word1(t), kWord1Kept | 44 | 31u << 15);
  EXPECT_EQ(halBssTableGetBssInfo(0)->ctrlRatePwr, 44u << 8 | 31u << 17);
  const uint8_t* mpdu = t.data() + SLM_TMPL_MPDU;
  EXPECT_EQ(hal_bytes::ld16(mpdu + 2), kAid | 0xc000);
  EXPECT_EQ(bytes(mpdu + 4, 6), bytes(kBssid, 6));
  EXPECT_EQ(bytes(mpdu + 10, 6), bytes(kSelf, 6));
  EXPECT_TRUE(wlan_test::logged("Here to update Template for PS POLL Frame 0:44"));
  EXPECT_TRUE(wlan_test::logged("PSPOLL rateIndex = 44, pSwTemplate->tx_power  = 31"));
  // The CTS template is not touched.
  EXPECT_EQ(word1(T.read(SLM_TMPL_CTS)), kWord1Kept | 7);
}

// A constraint lowers the power the next re-rating writes; the CTS goes to the station
// itself.
FW_TEST(SlmSwTemplates, CtsFollowsThePrevailingConstraint) {
  Templates T(chip);
  T.on([&] { wlanTxPwrMgr_SetConstraintGlobal(halGetMacContext(), COEX_TX_PWR, 12); });
  EXPECT_EQ(T.send(0, 8, 1, 28), 1u);
  const std::vector<uint8_t> t = T.read(SLM_TMPL_CTS);
  EXPECT_EQ(word1(t), kWord1Kept | 8 | 12u << 15);
  EXPECT_EQ(bytes(t.data() + SLM_TMPL_MPDU + 4, 6), bytes(kSelf, 6));
  EXPECT_EQ(halBssTableGetBssInfo(0)->ctrlRatePwr, 8u << 8 | 12u << 17);
  EXPECT_TRUE(wlan_test::logged("bssIdx 0 CTS rateIndex = 8, pSwTemplate->tx_power  = 12"));
  EXPECT_EQ(word1(T.read(SLM_TMPL_PS_POLL)), kWord1Kept | 7);
}

FW_TEST(SlmSwTemplates, OtherTemplatesBssAndRates) {
  Templates T(chip);
  struct Case {
    const char* what;
    uint8_t bss;
    uint32_t rate, type, subtype, result;
    uint32_t psPollWord1, ctsWord1;
  } cases[] = {
      {"type 2 changes nothing and succeeds", 0, 44, 2, 26, 1, kWord1Kept | 7, kWord1Kept | 7},
      {"an unknown control subtype", 0, 44, 1, 27, 1, kWord1Kept | 7, kWord1Kept | 7},
      {"a BSS outside the two is refused", 2, 44, 1, 26, 0, kWord1Kept | 7, kWord1Kept | 7},
      {"a rate above 255 keeps its ninth bit", 0, 260, 1, 26, 1, kWord1Kept | 260 | 31u << 15, kWord1Kept | 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(T.send(c.bss, c.rate, c.type, c.subtype), c.result) << c.what;
    EXPECT_EQ(word1(T.read(SLM_TMPL_PS_POLL)), c.psPollWord1) << c.what;
    EXPECT_EQ(word1(T.read(SLM_TMPL_CTS)), c.ctsWord1) << c.what;
  }
  EXPECT_TRUE(wlan_test::logged("slmUpdateSwTemplate() called for Unknown Template Type-(2) SubType-(26)"));
  uint8_t handled = 0;
  uint32_t r = 0;
  T.on([&] { r = slmUpdateSwTemplate(nullptr, 0, &handled); });
  EXPECT_EQ(r, SLM_STATUS_INVALID_BSS);
  EXPECT_TRUE(wlan_test::pools_full());
}

// The CTS receiver follows coexistence's flags (bit 1 the first peer, bit 3 the second,
// else the station itself); sending with a duration or scheduling words hands the
// template to the transmit engine, which puts it on the air.
FW_TEST(SlmSwTemplates, CtsReceiverAndSends) {
  Templates T(chip);
  sim::TxReader tx(chip);
  constexpr uint8_t kPeer0[6] = {2, 0, 0, 0, 9, 1}, kPeer1[6] = {2, 0, 0, 0, 9, 2};
  std::memcpy(slmCoexBssRecords[0].peer[0], kPeer0, 6);
  std::memcpy(slmCoexBssRecords[0].peer[1], kPeer1, 6);
  struct Case {
    uint8_t flags;
    const uint8_t* ra;
  } cases[] = {{0x2, kPeer0}, {0x8, kPeer1}, {0xa, kPeer0}, {0, kSelf}};
  T.on([] { slmCtsTemplateInit(0); });
  for (const Case& c : cases) {
    slmCoexBssRecords[0].flags = c.flags;
    EXPECT_EQ(T.send(0, 8, 1, 28), 1u);
    EXPECT_EQ(bytes(T.read(SLM_TMPL_CTS).data() + SLM_TMPL_MPDU + 4, 6), bytes(c.ra, 6)) << int(c.flags);
  }
  T.on([] { slmSendCtsWithDuration(300, 0); });
  T.on([] { slmSendCtsSched(0x11, 0x22, 0); });
  const std::vector<sim::TxFrame> f = tx.take();
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].queue, sim::kTxTemplateQueue);
  ASSERT_EQ(f[0].frame.size(), 10u);
  EXPECT_EQ(f[0].frame[0], 0xc4);
  EXPECT_EQ(f[0].frame[2] | f[0].frame[3] << 8, 300);
  EXPECT_EQ(bytes(f[0].frame.data() + 4, 6), bytes(kSelf, 6));
  const std::vector<uint8_t> t = T.read(SLM_TMPL_CTS);
  EXPECT_NE(word1(t) & 1u << 29, 0u) << "scheduling words apply";
  EXPECT_EQ(hal_bytes::ld32(t.data() + 16), 0x11u);
  EXPECT_EQ(hal_bytes::ld32(t.data() + 20), 0x22u);
  EXPECT_EQ(chip.memory().hw_value(SLM_REG_TMPL_TRIGGER) & 0x20, 0u) << "bit 5 stays clear";
  for (auto& r : slmCoexBssRecords) r = {};
}

// The initial CTS template and the ACK templates: a slot the area could not hold answers
// 25; a placed one holds the station's address.
FW_TEST(SlmSwTemplates, CtsInitAndAckTemplates) {
  Templates T(chip);
  uint32_t r = 0;
  T.on([&] { r = slmCtsTemplateInit(1); });
  EXPECT_EQ(r, 0u);
  std::vector<uint8_t> cts(SLM_CTS_TEMPLATE_LEN);
  T.on([&] { halReadDeviceMemory(slmPsPollCtsTemplates(1, SLM_TMPL_CTS), cts.data(), cts.size()); });
  EXPECT_EQ(hal_bytes::ld32(cts.data()), 0x1c031u);
  EXPECT_EQ(word1(cts), 1u << 29 | 287);
  uint8_t placed = SLM_ACK_TEMPLATES, missing = SLM_ACK_TEMPLATES;
  for (uint8_t i = 0; i < SLM_ACK_TEMPLATES; ++i) {
    if (slmGlobalCtx.ackTemplate[i] && placed == SLM_ACK_TEMPLATES) placed = i;
    if (!slmGlobalCtx.ackTemplate[i] && missing == SLM_ACK_TEMPLATES) missing = i;
  }
  ASSERT_LT(missing, SLM_ACK_TEMPLATES);
  const uint8_t self = halBssTableGetBssInfo(0)->selfStaIdx;
  T.on([&] { r = slmComposeAckTemplate(self, 8, missing); });
  EXPECT_EQ(r, SLM_STATUS_INVALID_BSS);
  ASSERT_LT(placed, SLM_ACK_TEMPLATES);
  T.on([&] { r = slmComposeAckTemplate(self, 8, placed); });
  EXPECT_EQ(r, 0u);
  std::vector<uint8_t> ack(SLM_ACK_TEMPLATE_LEN);
  T.on([&] { halReadDeviceMemory(slmGlobalCtx.ackTemplate[placed], ack.data(), ack.size()); });
  slmCommonSwapWords(ack.data() + SLM_TMPL_MPDU, ack.size() - SLM_TMPL_MPDU);
  EXPECT_EQ(hal_bytes::ld32(ack.data()), 0x1c035u);
  EXPECT_EQ(word1(ack) & 0x1ff, 8u);
  EXPECT_EQ(ack[SLM_TMPL_MPDU], 0xd4);
  EXPECT_EQ(bytes(ack.data() + SLM_TMPL_MPDU + 4, 6), bytes(kSelf, 6));
}

// A PS-Poll template composed afresh: descriptor words 0x2029AE9 and a word 1 that holds
// only the rate (index 1 from the BMPS entry) and its power, the PS-Poll frame control
// with the Power Management bit, the AID with bits 14 and 15 and both addresses; the rate
// setter changes the 9-bit rate field only.
FW_TEST(SlmSwTemplates, ComposedPsPollAndItsRateField) {
  Templates T(chip);
  T.on([] { slmComposePsPollTemplate(0); });
  std::vector<uint8_t> t = T.read(SLM_TMPL_PS_POLL);
  EXPECT_EQ(hal_bytes::ld32(t.data()), kWord0);
  EXPECT_EQ(word1(t), 1u | 31u << 15) << "composed afresh: bit 29 and the old rate go";
  EXPECT_EQ(t[8] | t[9] << 8, 0);
  const uint8_t* mpdu = t.data() + SLM_TMPL_MPDU;
  EXPECT_EQ(mpdu[0], 0xa4);
  EXPECT_EQ(mpdu[1], 0x10);
  EXPECT_EQ(hal_bytes::ld16(mpdu + 2), kAid | 0xc000);
  EXPECT_EQ(bytes(mpdu + 4, 6), bytes(kBssid, 6));
  EXPECT_EQ(bytes(mpdu + 10, 6), bytes(kSelf, 6));
  EXPECT_EQ(halBssTableGetBssInfo(0)->ctrlRatePwr, 1u << 8 | 31u << 17);
  T.on([] { slmComposePsPollTemplate(44, 0); });
  EXPECT_EQ(word1(T.read(SLM_TMPL_PS_POLL)), 44u | 31u << 15);
  T.on([] { slmPsPollSetRate(0x3ff, 0); });
  t = T.read(SLM_TMPL_PS_POLL);
  EXPECT_EQ(word1(t), 0x1ffu | 31u << 15) << "nine rate bits, the power kept";
  EXPECT_EQ(hal_bytes::ld16(t.data() + SLM_TMPL_MPDU + 2), kAid | 0xc000);
  // A BSS outside the two leaves both templates as they are.
  T.on([] {
    slmComposePsPollTemplate(9, 2);
    slmPsPollSetRate(9, 2);
  });
  EXPECT_EQ(word1(T.read(SLM_TMPL_PS_POLL)), 0x1ffu | 31u << 15);
  EXPECT_EQ(word1(T.read(SLM_TMPL_CTS)), kWord1Kept | 7);
}

// Sending a PS-Poll: held by coexistence or by the traffic regulation, a BMPS request is
// deferred and a coexistence one is lost; otherwise it goes on the air and the BSS's
// coexistence record notes it, the TSF low word only for the first one. The deferred
// PS-Poll goes out once the BSS is in BMPS and the regulation lets it.
FW_TEST(SlmSwTemplates, PsPollHoldDeferAndSend) {
  Templates T(chip);
  sim::TxReader tx(chip);
  T.on([] { slmComposePsPollTemplate(0); });
  slmCoexBssRecord& c = slmCoexBssRecords[0];
  uint32_t r = 9;
  struct Hold {
    const char* what;
    uint8_t hold, regulate;
  } holds[] = {{"coexistence hold", 1, 0}, {"traffic regulation", 0, 1}};
  for (const Hold& h : holds) {
    SCOPED_TRACE(h.what);
    slmPsPollState = {h.hold, 0};
    gPwrSaveGlobalCtx.ucRegulateState = h.regulate;
    c.psPollSent = 0;
    T.on([&] { r = slmSendPsPoll(1, 0); });
    EXPECT_EQ(r, 1u) << "held: the source comes back";
    EXPECT_EQ(slmPsPollState.deferred, 0) << "a coexistence PS-Poll is lost";
    T.on([&] { r = slmSendPsPoll(0, 0); });
    EXPECT_EQ(r, 0u);
    EXPECT_EQ(slmPsPollState.deferred, 1);
    EXPECT_EQ(c.psPollSent, 0);
    EXPECT_TRUE(tx.take().empty());
  }
  slmPsPollState = {};
  gPwrSaveGlobalCtx.ucRegulateState = 0;
  c.psPollSent = 0;
  c.psPollTsf = 0x1234;
  uint32_t before = 0, after = 0;
  T.on([&] {
    before = WLAN_Util_RegRead(0xfb0815d4);
    r = slmSendPsPoll(1, 0);
    after = WLAN_Util_RegRead(0xfb0815d4);
  });
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(c.psPollSent, 1);
  EXPECT_NE(c.psPollTsf, 0x1234u) << "the first PS-Poll records the TSF";
  EXPECT_GE(c.psPollTsf, before);
  EXPECT_LE(c.psPollTsf, after);
  c.psPollTsf = 0x1234;
  T.on([&] { r = slmSendPsPoll(0, 0); });
  EXPECT_EQ(c.psPollTsf, 0x1234u) << "one already outstanding keeps its time";
  std::vector<sim::TxFrame> f = tx.take();
  ASSERT_EQ(f.size(), 2u);
  ASSERT_EQ(f[0].frame.size(), 16u);
  EXPECT_EQ(f[0].frame[0], 0xa4);
  EXPECT_EQ(f[0].frame[2] | f[0].frame[3] << 8, kAid | 0xc000);
  EXPECT_EQ(bytes(f[0].frame.data() + 4, 6), bytes(kBssid, 6));
  EXPECT_EQ(bytes(f[0].frame.data() + 10, 6), bytes(kSelf, 6));
  EXPECT_EQ(T.rig.chip.memory().hw_value(SLM_REG_TMPL_ADDR), slmPsPollCtsTemplates(0, SLM_TMPL_PS_POLL));

  // The deferred one: not while the BSS is out of BMPS or regulated, then once.
  uint32_t& ps = slmCommonGetBssPrivInfo(0)->pwr.uBssPsFlags;
  struct Step {
    const char* what;
    bool bmps;
    uint8_t regulate, hold;
    size_t sent;
    uint8_t deferredAfter;
  } steps[] = {
      {"out of BMPS", false, 0, 0, 0, 1},
      {"regulated", true, 1, 0, 0, 1},
      {"in BMPS, a coexistence hold is not looked at", true, 0, 1, 1, 0},
      {"nothing deferred any more", true, 0, 0, 0, 0},
  };
  slmPsPollState = {0, 1};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    ps = s.bmps ? (ps | BSS_PS_BMPS) : (ps & ~BSS_PS_BMPS);
    gPwrSaveGlobalCtx.ucRegulateState = s.regulate;
    slmPsPollState.hold = s.hold;
    T.on([] { slmSendDeferredPsPoll(0); });
    EXPECT_EQ(tx.take().size(), s.sent);
    EXPECT_EQ(slmPsPollState.deferred, s.deferredAfter);
  }
  slmPsPollState = {0, 1};
  T.on([] {
    slmSendDeferredPsPoll(2);
    PwrSave_SendHeldFrame(1);
  });
  EXPECT_TRUE(wlan_test::logged("slmSendDeferredPsPoll() Unknown Bss Ctxt (2)"));
  EXPECT_TRUE(wlan_test::logged("slmSendDeferredPsPoll() Unknown Bss Ctxt (1)")) << "BSS 1 is not set up";
  EXPECT_TRUE(tx.take().empty());
  EXPECT_EQ(slmPsPollState.deferred, 1);
  for (auto& rec : slmCoexBssRecords) rec = {};
}

// The CTS template composed afresh at the control rate of the BSS's peer station:
// whatever the template held before, word 0 0x1C031, bit 29 and the rate with its power
// in word 1, the CTS frame control with a zero duration; a CTS-to-self carries the NAV
// asked for.
FW_TEST(SlmSwTemplates, ComposedCtsAndCtsToSelf) {
  Templates T(chip);
  sim::TxReader tx(chip);
  T.on([] {
    uint8_t junk[SLM_CTS_TEMPLATE_LEN];
    std::memset(junk, 0x5a, sizeof junk);
    halWriteDeviceMemory(slmPsPollCtsTemplates(0, SLM_TMPL_CTS), junk, sizeof junk);
  });
  uint32_t r = 9, rate = 0;
  T.on([&] {
    rate = slmRaGetCtrlRate(halBssTableGetBssInfo(0)->peerStaIdx);
    r = slmComposeCtsTemplate(0);
  });
  EXPECT_EQ(r, 0u);
  std::vector<uint8_t> t = T.read(SLM_TMPL_CTS);
  EXPECT_EQ(hal_bytes::ld32(t.data()), 0x1c031u);
  EXPECT_EQ(word1(t), 1u << 29 | (rate & 0x1ff) | 31u << 15);
  EXPECT_EQ(t[8] | t[9] << 8, 0);
  EXPECT_EQ(t[SLM_TMPL_MPDU], 0xc4);
  EXPECT_EQ(t[SLM_TMPL_MPDU + 1], 0);
  EXPECT_EQ(t[SLM_TMPL_MPDU + 2] | t[SLM_TMPL_MPDU + 3] << 8, 0);
  EXPECT_EQ(bytes(t.data() + SLM_TMPL_MPDU + 4, 6), bytes(kSelf, 6));
  char line[64];
  std::snprintf(line, sizeof line, "slmComposeCtsTemplate bssIdx = 0 rate idx %u", rate);
  EXPECT_TRUE(wlan_test::logged(line)) << line;
  T.on([&] { r = slmComposeCtsTemplate(2); });
  EXPECT_EQ(r, SLM_STATUS_INVALID_BSS);
  T.on([&] { r = slmCtsTemplateInit(2); });
  EXPECT_EQ(r, SLM_STATUS_INVALID_BSS);
  T.on([] { slmSendCts2Self(32000, 0); });
  const std::vector<sim::TxFrame> f = tx.take();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].frame[0], 0xc4);
  EXPECT_EQ(f[0].frame[2] | f[0].frame[3] << 8, 32000);
  EXPECT_EQ(word1(T.read(SLM_TMPL_CTS)) & 1u << 29, 0u) << "a send with a duration clears bit 29";
}

// A BSS outside the two sends no PS-Poll and the source comes back; a BSS that names no
// self station (index 41, past the table) is re-rated without touching the addresses.
FW_TEST(SlmSwTemplates, PsPollOfAnUnknownBssOrWithoutSelfStation) {
  Templates T(chip);
  sim::TxReader tx(chip);
  T.on([] { slmComposePsPollTemplate(0); });
  slm_test::RegisterLog log(chip.memory(), {SLM_REG_TMPL_ADDR, SLM_REG_TMPL_TRIGGER});
  uint32_t r = 9;
  T.on([&] { r = slmSendPsPoll(1, 2); });
  EXPECT_EQ(r, 1u);
  EXPECT_TRUE(log.writes().empty());
  EXPECT_TRUE(tx.take().empty());
  halBssTableGetBssInfo(0)->selfStaIdx = HAL_NUM_STA;
  EXPECT_EQ(T.send(0, 44, 1, 26), 1u);
  const std::vector<uint8_t> t = T.read(SLM_TMPL_PS_POLL);
  EXPECT_EQ(word1(t), 44u | 31u << 15);
  EXPECT_EQ(bytes(t.data() + SLM_TMPL_MPDU + 4, 6), bytes(kBssid, 6)) << "the addresses composed before stay";
}

}  // namespace
