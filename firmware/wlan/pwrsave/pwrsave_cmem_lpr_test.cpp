// The hand-over of BMPS to the low-power image on a started firmware with BSS 0 in
// BMPS: the registration with the power manager, the shared record's fill at entry,
// the read-back at exit and the actions on the low-power image's reasons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "chip_io.h"
#include "cli_log.h"
#include "hal_ps_offload.h"
#include "hal_phy.h"
#include "pwrsave_cmem_lpr.h"
#include "pwrsave_doze_test_support.h"
#include "pwrsave_ntbtt.h"
#include "sleep_modes.h"
#include "ubsp.h"
#include "ubsp_wlan_record.h"

using namespace doze_test;

namespace {

constexpr uint32_t kIrqLine = 123, kFiqLine = 122;


struct Lpr : Doze {
  explicit Lpr(sim::Chip& c) : Doze(c, 0) {
    on([] { cliLogInit(1); });
  }
  uint8_t* record() { return gCmemLpr.pCmemRecord; }
  uint8_t* slot() { return record() + CMEM_LPR_SLOT0; }
  template <typename T>
  T get(const uint8_t* p, uint32_t at) {
    T v;
    std::memcpy(&v, p + at, sizeof v);
    return v;
  }
  template <typename T>
  void put(uint8_t* p, uint32_t at, T v) {
    std::memcpy(p + at, &v, sizeof v);
  }
  void enter() {
    on([] { WLAN_PS_CmemEnterLPR(nullptr); });
  }
  // The exit callback, `between`, then the handler of its event, in one run of the
  // component task (the workloop would run the handler at once, and the running
  // firmware changes the state afterwards).
  void exit(const std::function<void()>& between = {}, const std::function<void()>& before = {}) {
    on([&] {
      if (before) before();
      const DALSYSEventHandle event = gCmemLpr.hWLLpwrExitEvent;
      gCmemLpr.hWLLpwrExitEvent = nullptr;
      WLAN_PS_CmemExitLPR(nullptr);
      gCmemLpr.hWLLpwrExitEvent = event;
      if (between) between();
      if (record()[CMEM_LPR_REASON] != CMEM_LPR_REASON_EARLY_WAKE) slmPsLpwrExitIndHandler(event, nullptr);
    });
  }
};

}  // namespace

// The start-up registers client 0 with the power manager and takes CMEM record 6; the
// power manager's init of the low-power mode runs the init callback.
FW_TEST(CmemLpr, RegistrationAndInit) {
  Lpr L(chip);
  uint8_t* expected = nullptr;
  L.on([&] {
    expected = static_cast<uint8_t*>(chip_to_host(ubsp_cmem_alloc(CMEM_LPR_RECORD_BYTES, UBSP_CMEM_ID_WLAN), 1072));
  });
  ASSERT_NE(expected, nullptr);
  EXPECT_EQ(L.record(), expected);
  EXPECT_NE(gCmemLpr.hWLLpwrExitEvent, nullptr);
  EXPECT_EQ(gCmemLpr.bExitEventAdded, 1u);
  L.record()[0x100] = 0x5A;
  gCmemLpr.bCmemLprInit = 0;
  gCmemLpr.aCmemBssMap[0] = 1;
  L.on([] { pm_ubsp_init(); });
  EXPECT_EQ(gCmemLpr.bCmemLprInit, 1u);
  EXPECT_EQ(gCmemLpr.aCmemBssMap[0], 0xFF);
  EXPECT_EQ(L.record()[0x100], 0u) << "the record is zeroed";
  EXPECT_EQ(wlan_test::logged_count("WLAN_PS_CmemInitLPR"), 1u);
}

// The enter callback writes the header and BSS 0's slot as the low-power image reads them.
FW_TEST(CmemLpr, EnterFillsTheRecord) {
  Lpr L(chip);
  PwrSaveBssPsInfo& p = L.eng();
  uint32_t chain = 0;
  L.on([&] {
    gPwrSaveGlobalCtx.uWakeLeadUs = 4500;
    gPwrSaveGlobalCtx.uPwrDownInDown = 1;
    gPwrSaveGlobalCtx.uHostIntrMask = 0x1234;
    gPwrSaveChip.ullSavedTsf1 = 0x1122334455ull;
    L.bss(0).ucSessionId = 0;
    L.bss(0).psParams.fwListenInterval = 3;
    L.bss(0).psParams.uPsFeatures |= PS_FEAT_BCN_FILTER;
    p.ullRefTbtt = 0xABCDEF01ull;
    p.ullNextWakeTbtt = 0xABCDEF01ull + 3 * 102400;
    p.uBssPsCtrl |= BSS_PS_CTRL_BET_OFF | 5u << 10;
    p.ucTimCount = 7;
    p.uBssPsFlags = (p.uBssPsFlags & ~(0xFFu << 19)) | 3u << 19;
    chain = phyGetChainMode();
    WLAN_PS_CmemEnterLPR(nullptr);
  });
  const uint8_t* r = L.record();
  const uint8_t* s = L.slot();
  const uint32_t handle = PwrSave_GetBssTimers(0)->ntbtt.hTimer;
  EXPECT_EQ(L.get<uint32_t>(r, CMEM_LPR_WAKE_LEAD), 2500u) << "the wake lead less 2000";
  const uint32_t flags = L.get<uint32_t>(r, CMEM_LPR_FLAGS);
  EXPECT_EQ(flags & 1, 1u) << "uPwrDownInDown";
  EXPECT_EQ(flags >> 4 & 3, chain);
  EXPECT_EQ(L.get<uint32_t>(r, CMEM_LPR_HOST_INTR_MASK), 0x1234u);
  EXPECT_EQ(L.get<uint16_t>(r, CMEM_LPR_BET_OFF), 1u) << "slot 0's BET-off bit";
  EXPECT_EQ(L.get<uint16_t>(s, CMEM_LPR_S_WORD0), 1u | 1u << 4) << "valid, slot 0, beacon filter on";
  EXPECT_EQ(L.get<uint16_t>(s, CMEM_LPR_S_BI), 100u);
  EXPECT_EQ(L.get<uint16_t>(s, CMEM_LPR_S_DTIM_PERIOD), 3u);
  EXPECT_EQ(s[CMEM_LPR_S_LI], 3u);
  EXPECT_EQ(s[CMEM_LPR_S_SESSION], 0u);
  EXPECT_EQ(L.get<uint32_t>(s, CMEM_LPR_S_STATE) & 0xF, 5u) << "the telescopic level";
  EXPECT_EQ(L.get<uint32_t>(s, CMEM_LPR_S_STATE) >> 9 & 0xFF, 7u) << "ucTimCount";
  EXPECT_EQ(L.get<uint32_t>(s, CMEM_LPR_S_TSF_REG), p.pTsfLoReg);
  EXPECT_EQ(L.get<uint64_t>(s, CMEM_LPR_S_REF_TBTT), 0xABCDEF01ull);
  EXPECT_EQ(L.get<uint64_t>(s, CMEM_LPR_S_NEXT_WAKE), 0xABCDEF01ull + 3 * 102400);
  EXPECT_EQ(L.get<uint64_t>(s, CMEM_LPR_S_SAVED_TSF), 0x1122334455ull) << "role 3: TSF slot 1";
  EXPECT_EQ(s[CMEM_LPR_S_TABLE], 52u);
  EXPECT_EQ(s[CMEM_LPR_S_TABLE + 1], 54u);
  EXPECT_EQ(s[CMEM_LPR_S_TABLE + 2], 55u);
  EXPECT_EQ(s[CMEM_LPR_S_SLOT_BYTE], (handle & 0xF) << 1) << "the TBTT timer's slot in bits 1-4, bit 0 clear";
  EXPECT_EQ(L.get<uint32_t>(s, UB_SLOT_WORD) >> 25 & 0xF, handle) << "the word the low-power image reads";
  EXPECT_EQ(L.get<uint16_t>(s, UB_BI_SEEN), 100u);
  EXPECT_EQ(L.get<uint16_t>(s, UB_CAP_IGNORE), 0xFFFFu);
  EXPECT_EQ(std::memcmp(s + CMEM_LPR_S_BSSID, kApMac, 6), 0);
  EXPECT_EQ(gCmemLpr.aCmemBssMap[0], 0u);
}

// The beacon element filter goes over in the low-power image's form: the watched ids in
// both bitmaps, one entry each (checks at most 4), at most 15 entries.
FW_TEST(CmemLpr, EnterCopiesTheElementFilter) {
  Lpr L(chip);
  PwrSaveBssPsInfo& p = L.eng();
  for (uint32_t count : {2u, 16u, 18u}) {
    L.on([&] {
      for (uint32_t e = 0; e < PWRSAVE_IE_FILTER_ENTRIES; ++e) {
        PwrSaveIeFilterEntry& f = p.aBcnIeFilter[e];
        f.id = static_cast<uint8_t>(e == 0 ? 221 : e == 1 ? 5 : 40 + e);
        f.checks = static_cast<uint8_t>(e == 0 ? 6 : e);
        for (uint8_t k = 0; k < 4; ++k) {
          f.offset[k] = static_cast<uint8_t>(e * 16 + k);
          f.value[k] = static_cast<uint8_t>(e * 16 + 4 + k);
          f.ignoreMask[k] = static_cast<uint8_t>(e * 16 + 8 + k);
          f.learned[k] = static_cast<uint8_t>(e * 16 + 12 + k);
        }
      }
      p.uBcnIeFilterCount = count;
      WLAN_PS_CmemEnterLPR(nullptr);
    });
    const uint8_t* s = L.slot();
    const uint32_t n = count < 15 ? count : 15;
    EXPECT_EQ(L.get<uint16_t>(s, UB_MON_COUNT), n) << count;
    for (uint32_t e = 0; e < n; ++e) {
      const uint8_t id = p.aBcnIeFilter[e].id;
      EXPECT_TRUE(s[UB_MON_BITMAP + id / 8] & 1u << (id % 8)) << e;
      EXPECT_TRUE(s[UB_EXPECT_BITMAP + id / 8] & 1u << (id % 8)) << e;
      const uint8_t* entry = s + UB_MON_ENTRIES + e * UB_MON_ENTRY_BYTES;
      EXPECT_EQ(entry[0], id) << e;
      EXPECT_EQ(entry[1], e == 0 ? 4 : std::min<uint32_t>(e, 4)) << e;
      for (uint32_t k = 0; k < 16; ++k) EXPECT_EQ(entry[2 + k], e * 16 + k) << e << " " << k;
    }
    // Ids past the copied entries are not watched.
    const uint8_t past = static_cast<uint8_t>(40 + 15);
    EXPECT_FALSE(s[UB_MON_BITMAP + past / 8] & 1u << (past % 8)) << count;
    L.exit();
  }
}

// Which BSS takes the one slot: BSS 1 alone takes slot 0; with both valid BSS 0 does and
// BSS 1 is refused with one log line.
FW_TEST(CmemLpr, SlotChoice) {
  Lpr L(chip);
  struct Case {
    bool bss0, bss1;
    uint8_t mapped;
    size_t exceeding;
  };
  for (const Case& c : {Case{false, true, 1, 0}, Case{true, true, 0, 1}, Case{false, false, 0xFF, 0}}) {
    const size_t before = wlan_test::logged_count("WLAN_PS_CmemEnterLPR: Exceeding Max BSS in cMEM");
    L.on([&] {
      L.bss(0).flags = c.bss0 ? L.bss(0).flags | 1 : L.bss(0).flags & ~1u;
      L.bss(1).flags = c.bss1 ? L.bss(1).flags | 1 : L.bss(1).flags & ~1u;
      L.bss(1).bssIdx = 1;
    });
    L.enter();
    EXPECT_EQ(WLAN_PS_CmemSlotToBssIdx(0), c.mapped) << c.bss0 << c.bss1;
    EXPECT_EQ(L.get<uint16_t>(L.slot(), CMEM_LPR_S_WORD0) & 1, c.mapped != 0xFF ? 1u : 0u)
        << "a slot without a BSS is not left valid";
    EXPECT_EQ(wlan_test::logged_count("WLAN_PS_CmemEnterLPR: Exceeding Max BSS in cMEM") - before, c.exceeding) << c.bss0 << c.bss1;
  }
  L.on([&] { L.bss(0).flags |= 1; L.bss(1).flags &= ~1u; });
}

// The exit callback copies the low-power image's state back, adds its beacon and
// chip-on counts to the firmware's statistics and zeroes them in the record.
FW_TEST(CmemLpr, ExitRestoresTheStateAndTakesTheCounts) {
  Lpr L(chip);
  PwrSaveBssPsInfo& p = L.eng();
  L.enter();
  uint8_t* r = L.record();
  uint8_t* s = L.slot();
  // What the low-power image leaves (reason 0: only the common steps).
  L.put<uint64_t>(s, CMEM_LPR_S_REF_TBTT, 0x7777000ull);
  L.put<uint64_t>(s, CMEM_LPR_S_NEXT_WAKE, 0x7777000ull + 102400);
  L.put<uint32_t>(s, CMEM_LPR_S_STATE, CMEM_LPR_SS_BCN_WAIT | 2u);
  s[CMEM_LPR_S_CONS_MISS] = 4;
  s[CMEM_LPR_S_HISTORY_IDX] = 200;  // outside the history: the index is kept inside
  L.put<uint32_t>(s, CMEM_LPR_S_BCN_RX, 9);
  L.put<uint32_t>(s, CMEM_LPR_S_ON_MS, 12);
  L.put<uint16_t>(r, CMEM_LPR_BET_OFF, 1);
  L.put<uint64_t>(r, CMEM_LPR_PWRDOWN_TICK, 0x4242ull);
  L.put<uint32_t>(r, CMEM_LPR_FLAGS, L.get<uint32_t>(r, CMEM_LPR_FLAGS) | CMEM_LPR_F_DOWN);  // the core stays down
  r[CMEM_LPR_REASON] = 0;
  uint32_t bcnRx = 0, onMs = 0;
  L.exit([&] {
    EXPECT_EQ(p.ullRefTbtt, 0x7777000ull);
    EXPECT_EQ(p.ullNextWakeTbtt, 0x7777000ull + 102400);
    EXPECT_EQ(p.uBssPsCtrl >> 10 & 0xF, 2u);
    EXPECT_NE(p.uBssPsFlags & BSS_PS_BCN_WAIT, 0u) << "state bit 27: the BSS waits for a beacon";
    EXPECT_NE(p.uBssPsCtrl & BSS_PS_CTRL_BET_OFF, 0u);
    EXPECT_EQ(p.uConsBcnMiss, 4u);
    EXPECT_LT(p.earlyWakeHistIdx, 50u);
    EXPECT_EQ(gPwrSaveChip.ullPwrDownTick, 0x4242ull);
    EXPECT_EQ(gPwrSaveGlobalCtx.uPwrDownInDown, 1u);
    EXPECT_EQ(gPwrSaveNtbttStats.bcnRx[0], bcnRx + 9);
    EXPECT_EQ(gPwrSaveChipOn.totalOnMs, onMs + 12);
    EXPECT_EQ(L.get<uint32_t>(s, CMEM_LPR_S_BCN_RX), 0u);
    EXPECT_EQ(L.get<uint32_t>(s, CMEM_LPR_S_ON_MS), 0u);
    EXPECT_EQ(std::memcmp(gCmemLpr.snapshot, r, CMEM_LPR_RECORD_BYTES), 0) << "the snapshot of the exit";
  }, [&] {
    bcnRx = gPwrSaveNtbttStats.bcnRx[0];
    onMs = gPwrSaveChipOn.totalOnMs;
    p.uBssPsFlags &= ~BSS_PS_BCN_WAIT;
    p.uBssPsCtrl &= ~BSS_PS_CTRL_BET_OFF;
  });
  EXPECT_EQ(wlan_test::logged_count("WLAN_PS_CmemExitLPR: JDDR Reason 0"), 1u);
  // Through the power manager's path the exit event reaches its handler on the workloop.
  const uint32_t events = gCmemLpr.exitEvents;
  L.on([] { WLAN_PS_CmemExitLPR(nullptr); });
  EXPECT_EQ(gCmemLpr.exitEvents, events + 1);
  EXPECT_EQ(wlan_test::logged_count("slmPsLpwrExitIndHandler: JumpToDDR Reason Code 0"), 2u);
}

// The reasons the low-power image gives for the return, one row each.
FW_TEST(CmemLpr, ExitReasons) {
  Lpr L(chip);
  struct Case {
    const char* name;
    uint8_t reason;
    bool down;        // header bit 0: the core is still powered down
    bool linkLossBit;  // slot byte 0x13B bit 0
    bool irq, fiq;  // after the exit callback (the link manager's interrupt lock turns them on later)
    bool wakeSeq, linkLoss, rssi;
  };
  const Case cases[] = {
      {"early wake, core up", 5, false, false, true, true, false, false, false},
      {"early wake, core down", 5, true, false, true, false, false, false, false},
      {"link loss", 3, false, true, false, false, true, true, false},
      {"reason 3 without the loss bit", 3, false, false, false, false, true, false, false},
      {"RSSI crossing", 4, false, false, false, false, true, false, true},
      {"core still down", 3, true, true, false, false, false, false, false},
      {"RSSI crossing for a slot without a BSS", 4, false, false, false, false, true, false, false},
  };
  for (const Case& c : cases) {
    L.enter();
    uint8_t* r = L.record();
    uint8_t* s = L.slot();
    r[CMEM_LPR_REASON] = c.reason;
    L.put<uint32_t>(r, CMEM_LPR_FLAGS, (L.get<uint32_t>(r, CMEM_LPR_FLAGS) & ~1u) | (c.down ? 1u : 0u));
    s[CMEM_LPR_S_SLOT_BYTE] = static_cast<uint8_t>((s[CMEM_LPR_S_SLOT_BYTE] & ~1u) | (c.linkLossBit ? 1u : 0u));
    const uint32_t slotNamed = std::strstr(c.name, "without a BSS") ? 1 : 0;
    L.put<uint32_t>(r, CMEM_LPR_SESSION, slotNamed | 62u << 8);  // the slot, average -62 dBm
    r[CMEM_LPR_RSSI_T] = static_cast<uint8_t>(-60);
    r[CMEM_LPR_RSSI_T + 1] = static_cast<uint8_t>(-70);
    r[CMEM_LPR_RSSI_T + 2] = static_cast<uint8_t>(-80);
    r[CMEM_LPR_RSSI_FLAGS] = 0x42;  // bits 0-5 only
    gPwrSaveGlobalCtx.uPsFlags &= ~PS_FLAG_LINK_LOSS;
    chip.interrupts().set_enabled(kIrqLine, false);
    chip.interrupts().set_enabled(kFiqLine, false);
    const uint32_t wakeUps = gPwrSaveChipPwrStats.wakeUps;
    const uint16_t seq = gPwrSaveGlobalCtx.uFwStatusSeqNum;
    const uint32_t mark = slm_test::history_mark();
    gPwrSaveGlobalCtx.bNtbttWake = 1;  // the hand-over found the core powered down by job 15
    bool irq = false, fiq = false, irqAfter = false;
    L.exit([&] {
      irq = chip.interrupts().enabled(kIrqLine);
      fiq = chip.interrupts().enabled(kFiqLine);
      chip.interrupts().set_enabled(kIrqLine, false);
    });
    irqAfter = chip.interrupts().enabled(kIrqLine);
    const std::vector<Msg> host = L.host();
    const std::vector<uint32_t> toHal = slm_test::history_since(mark, HAL_MSG_HISTORY_SLM);
    auto sent = [&](uint32_t id) { return std::find(toHal.begin(), toHal.end(), id) != toHal.end(); };
    EXPECT_EQ(irq, c.irq) << c.name;
    EXPECT_EQ(fiq, c.fiq) << c.name;
    EXPECT_EQ(irqAfter, c.irq || c.reason != CMEM_LPR_REASON_EARLY_WAKE) << c.name << ": the handler turns it on";
    EXPECT_EQ(gPwrSaveChipPwrStats.wakeUps - wakeUps, c.wakeSeq ? 1u : 0u) << c.name;
    EXPECT_EQ((gPwrSaveGlobalCtx.uPsFlags & PS_FLAG_LINK_LOSS) != 0, c.linkLoss) << c.name;
    EXPECT_EQ(sent(PWRSAVE_FW_STATUS_MSG), c.linkLoss) << c.name << ": FW status 10";
    EXPECT_EQ(sent(526), c.rssi) << c.name;
    if (c.rssi) {
      EXPECT_EQ(gPwrSaveGlobalCtx.uFwStatusSeqNum, static_cast<uint16_t>(seq + 1)) << "the next sequence number";
      bool found = false;
      for (const Msg& m : host) {
        if (m.size() < 15 || (m[0] | m[1] << 8) != HAL_RSSI_NOTIFICATION_IND) continue;
        found = true;
        uint32_t bits = 0;
        std::memcpy(&bits, m.data() + 8, 4);
        EXPECT_EQ(bits & 0x3F, 0x02u) << "the crossing flags";
        EXPECT_EQ(bits >> 6 & 0xFF, 62u) << "the average RSSI, negated";
        EXPECT_EQ(bits >> 14 & 0xFF, 0u) << "the slot map's BSS index";
        EXPECT_EQ(static_cast<int8_t>(m[12]), -60);
        EXPECT_EQ(static_cast<int8_t>(m[14]), -80);
      }
      EXPECT_TRUE(found) << "the host's RSSI notification";
    }
    if (slotNamed) {
      EXPECT_TRUE(wlan_test::logged("slmPsLpwrExitIndHandler: no BSS for slot 1"));
      EXPECT_EQ(gPwrSaveGlobalCtx.uFwStatusSeqNum, seq) << "no message";
    }
    if (c.reason == 5) {
      EXPECT_TRUE(wlan_test::logged("DDR Early wakeup requested by UBSP Session 15872")) << c.name;
    }
  }
}

// The jump-to-DDR log keeps 50 entries and wraps; the debug print lists them.
FW_TEST(CmemLpr, JumpLogWrapsAndPrints) {
  Lpr L(chip);
  L.on([] {
    gCmemLpr.jumpToDdrLogIdx = 0;
    for (uint32_t i = 0; i < 53; ++i) WLAN_PS_LogJumpToDdr(i, 1000 + i);
    CmemLpr_PrintWlanLog();
  });
  EXPECT_EQ(gCmemLpr.jumpToDdrLogIdx, 3u);
  EXPECT_EQ(gCmemLpr.jumpToDdrLog[2].reason, 52u);
  EXPECT_EQ(gCmemLpr.jumpToDdrLog[3].reason, 3u);
  EXPECT_EQ(gCmemLpr.jumpToDdrLog[2].requestTime, 1052u);
  EXPECT_TRUE(wlan_test::logged(" Printing Jump to DDR info"));
  EXPECT_TRUE(wlan_test::logged("Idx=   2 :Reason Code= 52 :JumpRequest TICK= 0 1052"));
  EXPECT_TRUE(wlan_test::logged("SPD Reset Tbtt fail Cnt"));
}
