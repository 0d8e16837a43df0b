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
#include "phy_rf_config.h"
#include "pwrsave_adu_table.h"
#include "pwrsave_ntbtt.h"
#include "pwrsave_sleep_test_support.h"
#include "sleep_modes.h"
#include "ubsp.h"
#include "ubsp_wlan.h"
#include "ubsp_wlan_record.h"
#include "wlan_util_io.h"

using namespace doze_test;

namespace {

// Interrupt lines whose enable state ExitReasons switches off before an exit and reads back, first
// between the exit callback and the event's handler and again at the end, to tell which step
// turned them on.
constexpr uint32_t kIrqLine = 123, kFiqLine = 122;


// Fixture for the hand-over tests, built on Doze with BSS 0. A test fills firmware state inside
// on(), calls enter(), edits the bytes through record() and slot() as the low-power image would,
// then calls exit() and checks what came back. The accessors point into the live record, so an
// enter() after such edits overwrites the fields it fills.
struct Lpr : Doze {
  explicit Lpr(sim::Chip& c) : Doze(c, 0) {
    // Many tests here match or count log lines, so the log is set up on the component task before
    // a test body runs.
    on([] { cliLogInit(1); });
  }
  // Reads the kept pointer again on each call, so it follows a registration that changes
  // pCmemRecord. It is null while no record is held, and slot() would then be a bare offset.
  uint8_t* record() { return gCmemLpr.pCmemRecord; }
  uint8_t* slot() { return record() + CMEM_LPR_SLOT0; }
  // Copies through memcpy because the fields lie at plain byte offsets, so neither alignment nor
  // aliasing rules matter. The caller picks the width through T, and neither the width nor the
  // offset is checked against the record.
  template <typename T>
  T get(const uint8_t* p, uint32_t at) {
    T v;
    std::memcpy(&v, p + at, sizeof v);
    return v;
  }
  // Name T explicitly at the call. A plain literal such as 1 would deduce int and write four
  // bytes, running over the neighbour of a 16-bit field like the one at CMEM_LPR_BET_OFF.
  template <typename T>
  void put(uint8_t* p, uint32_t at, T v) {
    std::memcpy(p + at, &v, sizeof v);
  }
  void enter() {
    // Null selects the record kept at registration, the same one that record() returns.
    on([] { WLAN_PS_CmemEnterLPR(nullptr); });
  }
  // The exit callback, `between`, then the handler of its event, in one run of the
  // component task (the workloop would run the handler at once, and the running
  // firmware changes the state afterwards).
  void exit(const std::function<void()>& between = {}, const std::function<void()>& before = {}) {
    on([&] {
      // `before` runs in the same task run, directly ahead of the callback. Baselines taken and
      // bits cleared there cannot be changed by the running firmware before the callback sees
      // them.
      if (before) before();
      const DALSYSEventHandle event = gCmemLpr.hWLLpwrExitEvent;
      // With the handle taken away the callback has no event to signal, so the handler does not
      // run on the workloop ahead of `between`. The handle is put back right after the callback,
      // since later exits through the normal path need it.
      gCmemLpr.hWLLpwrExitEvent = nullptr;
      WLAN_PS_CmemExitLPR(nullptr);
      gCmemLpr.hWLLpwrExitEvent = event;
      if (between) between();
      // The handler is called by hand for the reasons other than early wake. The reason byte is
      // read after `between` has run, so a `between` that changed it would also change this
      // choice.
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
    // Asks for the WLAN record's id again and expects the block the firmware already holds. The
    // length 1072 is 0x430, the value of CMEM_LPR_RECORD_SIZE.
    expected = static_cast<uint8_t*>(chip_to_host(ubsp_cmem_alloc(CMEM_LPR_RECORD_BYTES, UBSP_CMEM_ID_WLAN), 1072));
  });
  ASSERT_NE(expected, nullptr);
  EXPECT_EQ(L.record(), expected);
  EXPECT_NE(gCmemLpr.hWLLpwrExitEvent, nullptr);
  EXPECT_EQ(gCmemLpr.bExitEventAdded, 1u);
  // Spoils one record byte, the init flag and the slot map, so that the checks after
  // pm_ubsp_init() show work done by this run of the init callback and not values left from
  // start-up.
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
    // 4500 is chosen to make the subtraction visible: the header must carry 4500 - 2000 = 2500.
    gPwrSaveGlobalCtx.uWakeLeadUs = 4500;
    gPwrSaveGlobalCtx.uPwrDownInDown = 1;
    gPwrSaveGlobalCtx.uHostIntrMask = 0x1234;
    gPwrSaveChip.ullSavedTsf1 = 0x1122334455ull;
    L.bss(0).ucSessionId = 0;
    L.bss(0).psParams.fwListenInterval = 3;
    L.bss(0).psParams.uPsFeatures |= PS_FEAT_BCN_FILTER;
    p.ullRefTbtt = 0xABCDEF01ull;
    // 102400 us is one beacon interval of 100 time units of 1024 us, the 100 expected in the
    // slot's interval field below. Three of them match the listen interval of 3 set above.
    p.ullNextWakeTbtt = 0xABCDEF01ull + 3 * 102400;
    // Puts level 5 into bits 10-13. OR can only add bits, so the field reads back as 5 only if
    // bits 11 and 13 were clear before.
    p.uBssPsCtrl |= BSS_PS_CTRL_BET_OFF | 5u << 10;
    p.ucTimCount = 7;
    // Bits 19-26 hold an eight-bit value, so the old one is masked out before 3 goes in. A plain
    // OR would mix the two.
    p.uBssPsFlags = (p.uBssPsFlags & ~(0xFFu << 19)) | 3u << 19;
    // Read in the same task run as the enter callback, so the mode cannot change between the two
    // reads that are compared.
    chain = phyGetChainMode();
    WLAN_PS_CmemEnterLPR(nullptr);
  });
  const uint8_t* r = L.record();
  const uint8_t* s = L.slot();
  // The hardware timer number is not fixed by the test, so the expectations on the slot byte and
  // on the word around it are both derived from the live handle.
  const uint32_t handle = PwrSave_GetBssTimers(0)->ntbtt.hTimer;
  EXPECT_EQ(L.get<uint32_t>(r, CMEM_LPR_WAKE_LEAD), 2500u) << "the wake lead less 2000";
  const uint32_t flags = L.get<uint32_t>(r, CMEM_LPR_FLAGS);
  EXPECT_EQ(flags & 1, 1u) << "uPwrDownInDown";
  EXPECT_EQ(flags >> 4 & 3, chain);
  EXPECT_EQ(L.get<uint32_t>(r, CMEM_LPR_HOST_INTR_MASK), 0x1234u);
  EXPECT_EQ(L.get<uint16_t>(r, CMEM_LPR_BET_OFF), 1u) << "slot 0's BET-off bit";
  // The expected word is 0x11: bit 0 marks the slot valid, the slot number adds nothing because it
  // is 0, and bit 4 comes from PS_FEAT_BCN_FILTER set above.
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
  // Checks the same bits through the other layout's offset. The byte is the top one of this
  // little-endian word, so its bits 1-4 are the word's bits 25-28: handle 5 gives byte 0x0A and
  // reads back as 5 here. Moving either offset alone breaks this line.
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
  // One count below the limit of 15 and two above it. With 2 the number of entries follows the
  // count, with 16 and 18 it stays at 15.
  for (uint32_t count : {2u, 16u, 18u}) {
    L.on([&] {
      // Fills the whole table whatever the count is, so entries beyond the count hold plausible
      // ids too. A copy loop that ran too far would then set bits or bytes that the checks can
      // tell apart.
      for (uint32_t e = 0; e < PWRSAVE_IE_FILTER_ENTRIES; ++e) {
        PwrSaveIeFilterEntry& f = p.aBcnIeFilter[e];
        // Gives distinct ids: 221, 5, then 42, 43 and so on. Since no two copied entries share an
        // id, each bitmap bit belongs to one entry.
        f.id = static_cast<uint8_t>(e == 0 ? 221 : e == 1 ? 5 : 40 + e);
        // Entry 0 asks for 6 checks to exercise the limit of 4. The others ask for their own
        // index, so entry 1 keeps 1, entry 3 keeps 3 and entry 5 is cut to 4.
        f.checks = static_cast<uint8_t>(e == 0 ? 6 : e);
        for (uint8_t k = 0; k < 4; ++k) {
          // The four arrays get consecutive numbers, offsets from e * 16, values from +4, masks
          // from +8 and learned bytes from +12. A copied entry must therefore show one unbroken
          // run of 16 bytes. Entry 2 gives 32 to 47, and a swapped array or byte breaks the run.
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
      // Id 221 is byte 27, bit 5 of the bitmap (27 * 8 + 5), and id 5 is byte 0, bit 5. The first
      // two entries thus catch a bit position taken without its byte index.
      EXPECT_TRUE(s[UB_MON_BITMAP + id / 8] & 1u << (id % 8)) << e;
      EXPECT_TRUE(s[UB_EXPECT_BITMAP + id / 8] & 1u << (id % 8)) << e;
      const uint8_t* entry = s + UB_MON_ENTRIES + e * UB_MON_ENTRY_BYTES;
      EXPECT_EQ(entry[0], id) << e;
      EXPECT_EQ(entry[1], e == 0 ? 4 : std::min<uint32_t>(e, 4)) << e;
      // The 16 bytes start at offset 2, after the id and the number of checks. The last copied
      // entry, 14, holds 224 to 239.
      for (uint32_t k = 0; k < 16; ++k) EXPECT_EQ(entry[2 + k], e * 16 + k) << e << " " << k;
    }
    // Ids past the copied entries are not watched.
    const uint8_t past = static_cast<uint8_t>(40 + 15);
    // 55 is the id of entry 15, the first one past the limit, at byte 6, bit 7. It must stay clear
    // even for counts 16 and 18, which include that entry.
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
  // The order matters. The row without a BSS comes last, after a row that left the slot valid, so
  // it shows that entry clears a stale valid bit and sets the map to 0xFF.
  for (const Case& c : {Case{false, true, 1, 0}, Case{true, true, 0, 1}, Case{false, false, 0xFF, 0}}) {
    // The log keeps the lines of earlier rows, so each row compares against the count taken here.
    const size_t before = wlan_test::logged_count("WLAN_PS_CmemEnterLPR: Exceeding Max BSS in cMEM");
    L.on([&] {
      // Bit 0 of flags marks a BSS as valid. The other bits are kept, so BSS 0 can be switched off
      // and on again without losing its set-up.
      L.bss(0).flags = c.bss0 ? L.bss(0).flags | 1 : L.bss(0).flags & ~1u;
      L.bss(1).flags = c.bss1 ? L.bss(1).flags | 1 : L.bss(1).flags & ~1u;
      // The fixture is built around BSS 0, so BSS 1 needs its index written here. The map is
      // checked for the value 1 when BSS 1 takes the slot.
      L.bss(1).bssIdx = 1;
    });
    L.enter();
    EXPECT_EQ(WLAN_PS_CmemSlotToBssIdx(0), c.mapped) << c.bss0 << c.bss1;
    EXPECT_EQ(L.get<uint16_t>(L.slot(), CMEM_LPR_S_WORD0) & 1, c.mapped != 0xFF ? 1u : 0u)
        << "a slot without a BSS is not left valid";
    EXPECT_EQ(wlan_test::logged_count("WLAN_PS_CmemEnterLPR: Exceeding Max BSS in cMEM") - before, c.exceeding) << c.bss0 << c.bss1;
  }
  // Gives the firmware back its valid BSS 0 and drops BSS 1 before the test ends, because the last
  // row left both invalid.
  L.on([&] { L.bss(0).flags |= 1; L.bss(1).flags &= ~1u; });
}

// The exit callback copies the low-power image's state back, adds its beacon and
// chip-on counts to the firmware's statistics and zeroes them in the record.
FW_TEST(CmemLpr, ExitRestoresTheStateAndTakesTheCounts) {
  Lpr L(chip);
  PwrSaveBssPsInfo& p = L.eng();
  // Entry comes first because it maps BSS 0 to the slot and fills it. The values written below
  // stand for the changes made during the stay, and an entry after them would overwrite them.
  L.enter();
  uint8_t* r = L.record();
  uint8_t* s = L.slot();
  // What the low-power image leaves (reason 0: only the common steps).
  L.put<uint64_t>(s, CMEM_LPR_S_REF_TBTT, 0x7777000ull);
  L.put<uint64_t>(s, CMEM_LPR_S_NEXT_WAKE, 0x7777000ull + 102400);
  L.put<uint32_t>(s, CMEM_LPR_S_STATE, CMEM_LPR_SS_BCN_WAIT | 2u);
  s[CMEM_LPR_S_CONS_MISS] = 4;
  // 200 lies far outside the 50 history words. The check below asks just for an index under 50,
  // since an unbounded one would make the next history write land beyond the array.
  s[CMEM_LPR_S_HISTORY_IDX] = 200;  // outside the history: the index is kept inside
  L.put<uint32_t>(s, CMEM_LPR_S_BCN_RX, 9);
  L.put<uint32_t>(s, CMEM_LPR_S_ON_MS, 12);
  L.put<uint16_t>(r, CMEM_LPR_BET_OFF, 1);
  L.put<uint64_t>(r, CMEM_LPR_PWRDOWN_TICK, 0x4242ull);
  // With bit 0 set the handler leaves out its wake-up steps, so they cannot disturb the restored
  // state. The same bit must come back as uPwrDownInDown.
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
    // The image's count is added to the old total, so the expectation is the baseline plus 9.
    // Copying it over the total would lose what the firmware had counted itself.
    EXPECT_EQ(gPwrSaveNtbttStats.bcnRx[0], bcnRx + 9);
    EXPECT_EQ(gPwrSaveChipOn.totalOnMs, onMs + 12);
    // The counts must be zeroed once taken. A second exit on the same record, as further down in
    // this test, would otherwise add the 9 and the 12 again.
    EXPECT_EQ(L.get<uint32_t>(s, CMEM_LPR_S_BCN_RX), 0u);
    EXPECT_EQ(L.get<uint32_t>(s, CMEM_LPR_S_ON_MS), 0u);
    // By now the beacon and on-time counts in the record are zero, so equality also fixes the
    // order: the snapshot is taken after the counts have been cleared.
    EXPECT_EQ(std::memcmp(gCmemLpr.snapshot, r, CMEM_LPR_RECORD_BYTES), 0) << "the snapshot of the exit";
  }, [&] {
    bcnRx = gPwrSaveNtbttStats.bcnRx[0];
    onMs = gPwrSaveChipOn.totalOnMs;
    // Both bits are cleared just before the callback, so finding them set afterwards proves that
    // they came from the record and not from the state before entry.
    p.uBssPsFlags &= ~BSS_PS_BCN_WAIT;
    p.uBssPsCtrl &= ~BSS_PS_CTRL_BET_OFF;
  });
  EXPECT_EQ(wlan_test::logged_count("WLAN_PS_CmemExitLPR: JDDR Reason 0"), 1u);
  // Through the power manager's path the exit event reaches its handler on the workloop.
  const uint32_t events = gCmemLpr.exitEvents;
  // The event handle is in place this time, so the callback signals the event and the workloop
  // runs the handler. That is the path which the fixture's exit() steps around.
  L.on([] { WLAN_PS_CmemExitLPR(nullptr); });
  EXPECT_EQ(gCmemLpr.exitEvents, events + 1);
  // Two lines are expected: one from the handler called directly in exit(), one from the event
  // just signalled.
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
  // In the early-wake rows the callback itself turns interrupts on, and the fast one only if the
  // core is up. The other rows leave both to later steps. Link loss needs reason 3 together with
  // the slot bit, an RSSI message needs a slot that has a BSS, and a core still down suppresses
  // the wake sequence and the actions.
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
    // Replaces bit 0 alone. The other header flags stay as the enter callback wrote them.
    L.put<uint32_t>(r, CMEM_LPR_FLAGS, (L.get<uint32_t>(r, CMEM_LPR_FLAGS) & ~1u) | (c.down ? 1u : 0u));
    s[CMEM_LPR_S_SLOT_BYTE] = static_cast<uint8_t>((s[CMEM_LPR_S_SLOT_BYTE] & ~1u) | (c.linkLossBit ? 1u : 0u));
    // The row's name decides whether the record names slot 1, so rewording "without a BSS" in the
    // table would silently turn that row into an ordinary RSSI crossing.
    const uint32_t slotNamed = std::strstr(c.name, "without a BSS") ? 1 : 0;
    // The low byte is the slot and the next byte the average with its sign dropped. For slot 0 the
    // whole word is 62 * 256 = 15872, which is the number the early-wake log line prints at the
    // end of the loop.
    L.put<uint32_t>(r, CMEM_LPR_SESSION, slotNamed | 62u << 8);  // the slot, average -62 dBm
    r[CMEM_LPR_RSSI_T] = static_cast<uint8_t>(-60);
    r[CMEM_LPR_RSSI_T + 1] = static_cast<uint8_t>(-70);
    r[CMEM_LPR_RSSI_T + 2] = static_cast<uint8_t>(-80);
    // 0x42 has bits 1 and 6 set. Bit 6 lies outside the six crossing flags, so the host's message
    // must carry 0x02.
    r[CMEM_LPR_RSSI_FLAGS] = 0x42;  // bits 0-5 only
    // The flag, like the two interrupt enables below, would otherwise carry over from the row
    // before and make a later row pass without any action of its own.
    gPwrSaveGlobalCtx.uPsFlags &= ~PS_FLAG_LINK_LOSS;
    chip.interrupts().set_enabled(kIrqLine, false);
    chip.interrupts().set_enabled(kFiqLine, false);
    const uint32_t wakeUps = gPwrSaveChipPwrStats.wakeUps;
    const uint16_t seq = gPwrSaveGlobalCtx.uFwStatusSeqNum;
    // Marks the message history, so that the search after the exit sees messages of this row and
    // not those of earlier ones.
    const uint32_t mark = slm_test::history_mark();
    gPwrSaveGlobalCtx.bNtbttWake = 1;  // the hand-over found the core powered down by job 15
    bool irq = false, fiq = false, irqAfter = false;
    L.exit([&] {
      irq = chip.interrupts().enabled(kIrqLine);
      fiq = chip.interrupts().enabled(kFiqLine);
      // Switched off again after sampling, so that an enabled line at the end of exit() must come
      // from a step after the callback.
      chip.interrupts().set_enabled(kIrqLine, false);
    });
    irqAfter = chip.interrupts().enabled(kIrqLine);
    const std::vector<Msg> host = L.host();
    const std::vector<uint32_t> toHal = slm_test::history_since(mark, HAL_MSG_HISTORY_SLM);
    auto sent = [&](uint32_t id) { return std::find(toHal.begin(), toHal.end(), id) != toHal.end(); };
    EXPECT_EQ(irq, c.irq) << c.name;
    EXPECT_EQ(fiq, c.fiq) << c.name;
    // The expected value works out as true for each row: both early-wake rows have irq set, and
    // the remaining rows have another reason.
    EXPECT_EQ(irqAfter, c.irq || c.reason != CMEM_LPR_REASON_EARLY_WAKE) << c.name << ": the handler turns it on";
    EXPECT_EQ(gPwrSaveChipPwrStats.wakeUps - wakeUps, c.wakeSeq ? 1u : 0u) << c.name;
    EXPECT_EQ((gPwrSaveGlobalCtx.uPsFlags & PS_FLAG_LINK_LOSS) != 0, c.linkLoss) << c.name;
    EXPECT_EQ(sent(PWRSAVE_FW_STATUS_MSG), c.linkLoss) << c.name << ": FW status 10";
    EXPECT_EQ(sent(526), c.rssi) << c.name;
    if (c.rssi) {
      // The cast keeps the 16-bit wrap. After 65535 the next number is 0, while seq + 1 alone
      // would be the int 65536.
      EXPECT_EQ(gPwrSaveGlobalCtx.uFwStatusSeqNum, static_cast<uint16_t>(seq + 1)) << "the next sequence number";
      bool found = false;
      for (const Msg& m : host) {
        // Skips messages too short for the last byte read below, index 14, before looking at the
        // little-endian id in bytes 0 and 1.
        if (m.size() < 15 || (m[0] | m[1] << 8) != HAL_RSSI_NOTIFICATION_IND) continue;
        found = true;
        uint32_t bits = 0;
        std::memcpy(&bits, m.data() + 8, 4);
        // The word at byte 8 packs the flags in bits 0-5, the negated average in bits 6-13 and the
        // BSS index in bits 14-21. For this row its lower 22 bits are 2 + 62 * 64 = 3970, or
        // 0xF82.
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
      // The sequence number moves on only for a message that is really built, so a slot without a
      // BSS must not use one up.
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
    // Starting from index 0 makes the positions predictable. Of the 53 entries, numbers 50, 51 and
    // 52 overwrite places 0, 1 and 2, and the next write would go to 3, where reason 3 is now the
    // oldest.
    gCmemLpr.jumpToDdrLogIdx = 0;
    for (uint32_t i = 0; i < 53; ++i) WLAN_PS_LogJumpToDdr(i, 1000 + i);
    CmemLpr_PrintWlanLog();
  });
  EXPECT_EQ(gCmemLpr.jumpToDdrLogIdx, 3u);
  EXPECT_EQ(gCmemLpr.jumpToDdrLog[2].reason, 52u);
  EXPECT_EQ(gCmemLpr.jumpToDdrLog[3].reason, 3u);
  EXPECT_EQ(gCmemLpr.jumpToDdrLog[2].requestTime, 1052u);
  EXPECT_TRUE(wlan_test::logged(" Printing Jump to DDR info"));
  // The 64-bit request time is printed as two 32-bit halves, the high one first, hence "0 1052".
  EXPECT_TRUE(wlan_test::logged("Idx=   2 :Reason Code= 52 :JumpRequest TICK= 0 1052"));
  EXPECT_TRUE(wlan_test::logged("SPD Reset Tbtt fail Cnt"));
}

// Every slot field the low-power image reads, from distinct values in the BSS's state,
// for both TSF slots a station role can use (role 3 slot 1, role 6 slot 3).
FW_TEST(CmemLpr, EnterWritesEverySlotField) {
  Lpr L(chip);
  PwrSaveBssPsInfo& p = L.eng();
  for (uint8_t role : {uint8_t{3}, uint8_t{6}}) {
    L.on([&] {
      // Fills the areas with 0xEE first. Bytes that entry merely skipped would keep that value, so
      // the zero checks below prove that it really writes them.
      std::memset(L.slot() + CMEM_LPR_S_HISTORY, 0xEE, CMEM_LPR_S_HISTORY_BYTES);
      L.slot()[CMEM_LPR_S_NOA] = 0xEE;
      tHalBssEntry& b = L.bss(0);
      b.systemRole = role;
      tHalBssPsParams& prm = b.psParams;
      // The slot has one byte for the listen interval, so 0x1234 must arrive as 0x34.
      prm.fwListenInterval = 0x1234;
      prm.ucBcnRxWindowMs = 23;
      prm.ucBcnMissWaitBi = 41;
      prm.cfg71Value = 71;
      // Just the low byte of this word travels, 0x5E. The word below gives its low 16 bits,
      // 0x2345. The upper digits are there to expose a wrong shift or width.
      prm.keepAliveWord = 0x00ABCD5E;
      prm.earlyWakeWord = 0x03C12345;
      prm.bcnFilterPeriod = 0x9A;
      prm.rssiFilterPeriod = 11;
      prm.numBcnPerRssiAvg = 12;
      prm.rssiThresholds[0] = 0xC4;
      prm.rssiThresholds[1] = 0xBA;
      prm.rssiThresholds[2] = 0xB0;
      // 0xEA has bits 0-5 equal to 0x2A and bits 6 and 7 set. Bit 6 of the slot byte comes from
      // the RSSI filter feature instead, so 0x6A is expected here and 0x2A once the feature is
      // off.
      prm.rssiThresholdFlags = 0xEA;
      prm.uPsFeatures |= PS_FEAT_RSSI_FILTER;
      gCmemLpr.thru.bssWord[0] = 0x00A7BEEF;
      gCmemLpr.thru.bssWord[1] = 0x00111111;
      // Both saved TSFs get different values, so a slot filled from the wrong one for the role
      // shows up.
      gPwrSaveChip.ullSavedTsf1 = 0x1111000011ull;
      gPwrSaveChip.ullSavedTsf3 = 0x3333000033ull;
      // Clears whole groups of bits and sets one in each of the upper two, 19 and 27. Their
      // neighbours are zero, so an extraction that is off by one position yields 0.
      p.uBssPsCtrl = (p.uBssPsCtrl & ~(0xFFu << 10 | 0xFu << 18 | 0xFu << 26)) | 5u << 10 | 9u << 14 |
                     1u << 19 | 1u << 27;
      p.ucTimCount = 0x7E;
      p.ucDtimSkip = 0x81;
      // Bit 8 is the part that travels. The eight low bits are the retry count, set to ones here
      // to show that they do not leak into the state word.
      p.uPsPollRetryWord = 0x1FF;
      p.rssi.savedFlags = 0x02;
      p.uLeftAdjust = 0x11112222;
      p.uMaxBcnAirUs = 0x3333;
      for (uint32_t i = 0; i < 50; ++i) p.earlyWakeHist[i] = 7 * i + 1;
      p.earlyWakeHistIdx = 17;
      p.ullLastBcnTsf = 0x5555000055ull;
      p.ullBcnTsfReserved = 0x6666000066ull;
      // This counter and the sums around it are given values above 255, while their slot fields
      // hold one byte: 0x1C3 arrives as 0xC3 and 0x12D as 0x2D. The RSSI miss count has a 32-bit
      // field and must arrive whole.
      p.uMissedAtLastCheck = 0x1C3;
      p.uSleptLiSum = 0x12D;
      p.uConsBcnMiss = 0x11E;
      p.rssi.consBcnMiss = 0x70000001;
      p.uBcnSinceReset = 0x148;
      p.ucBcnFltPeriod = 0x4A;
      for (uint32_t i = 0; i < 3; ++i) {
        p.aLiLevel[i].listenInterval = 0x100 + i;
        // The dwell time is 64 bits wide here and 32 in the slot. The added 0x100000000 must drop
        // out, leaving 1000, 2000 and 3000.
        p.aLiLevel[i].dwellUs = 0x100000000ull + 1000 * (i + 1);
        p.aLiLevel[i].enteredTsf = 0x7000000000ull + i;
      }
      p.rssi.ucRssiSampleIdx = 3;
      for (uint32_t i = 0; i < PWRSAVE_RSSI_SLOTS; ++i) {
        p.rssi.aRssiSamples[i][0] = 1;
        p.rssi.aRssiSamples[i][1] = static_cast<uint8_t>(40 + i);
        p.rssi.acRssiAvgSamples[i] = static_cast<int8_t>(-50 - static_cast<int>(i));
      }
      p.rssi.ucNumRssiSamples = 9;
      p.rssi.rssiPtr = 4;
      p.rssi.rssiSum = -1234;
      p.rssiMon.filterCount = 6;
      p.uBssPsFlags = (p.uBssPsFlags & ~(0xFFu << 19)) | 3u << 19;
      p.uLastLeftAdjUs = 0x0ABC;
      p.bDynWmmPs = 1;
      WLAN_PS_CmemEnterLPR(nullptr);
    });
    const uint8_t* s = L.slot();
    // The word is 0x2702FD95: two four-bit levels, then the bytes 0x7E and 0x81 from bits 9 and
    // 17. The four single bits 8, 25, 26 and 29 stand for control bits 19 and 27, bit 8 of
    // uPsPollRetryWord and bit 1 of savedFlags.
    const uint32_t state = 5u | 9u << 4 | 1u << 8 | 0x7Eu << 9 | 0x81u << 17 | 1u << 25 | 1u << 26 | 1u << 29;
    EXPECT_EQ(L.get<uint32_t>(s, CMEM_LPR_S_STATE), state) << unsigned{role};
    EXPECT_EQ(s[CMEM_LPR_S_LI], 0x34u);
    EXPECT_EQ(L.get<uint16_t>(s, CMEM_LPR_S_DTIM_PERIOD), 3u);
    EXPECT_EQ(s[CMEM_LPR_S_DTIM], 3u);
    EXPECT_EQ(L.get<uint32_t>(s, CMEM_LPR_S_LEFT_ADJUST), 0x11112222u);
    EXPECT_EQ(L.get<uint32_t>(s, CMEM_LPR_S_MAX_BCN_AIR), 0x3333u);
    for (uint32_t i = 0; i < 50; ++i) EXPECT_EQ(L.get<uint32_t>(s, CMEM_LPR_S_HISTORY + 4 * i), 7 * i + 1) << i;
    for (uint32_t i = 200; i < CMEM_LPR_S_HISTORY_BYTES; ++i)
      EXPECT_EQ(s[CMEM_LPR_S_HISTORY + i], 0u) << "the history area past the 50 words is cleared " << i;
    EXPECT_EQ(s[CMEM_LPR_S_HISTORY_IDX], 17u);
    EXPECT_EQ(L.get<uint64_t>(s, CMEM_LPR_S_SAVED_TSF), role == 6 ? 0x3333000033ull : 0x1111000011ull);
    EXPECT_EQ(L.get<uint64_t>(s, CMEM_LPR_S_LAST_BCN), 0x5555000055ull);
    EXPECT_EQ(L.get<uint64_t>(s, CMEM_LPR_S_AFTER_LAST_BCN), 0x6666000066ull);
    EXPECT_EQ(s[CMEM_LPR_S_MISSED_AT_CHECK], 0xC3u);
    EXPECT_EQ(s[CMEM_LPR_S_SLEPT_LI], 0x2Du);
    EXPECT_EQ(s[CMEM_LPR_S_CONS_MISS], 0x1Eu);
    EXPECT_EQ(L.get<uint32_t>(s, CMEM_LPR_S_CONS_MISS32), 0x70000001u);
    EXPECT_EQ(s[CMEM_LPR_S_BCN_SINCE_RESET], 0x48u);
    EXPECT_EQ(s[CMEM_LPR_S_WINDOW], 23u);
    EXPECT_EQ(s[CMEM_LPR_S_FLT_PERIOD], 0x4Au);
    for (uint32_t i = 0; i < 3; ++i) {
      // A level takes 16 bytes: the interval in two, two of zero, the dwell time in four and the
      // 64-bit entry TSF in eight. The three levels start at 0, 16 and 32.
      const uint32_t at = CMEM_LPR_S_LI_LEVELS + 16 * i;
      EXPECT_EQ(L.get<uint16_t>(s, at), 0x100 + i) << i;
      EXPECT_EQ(L.get<uint16_t>(s, at + 2), 0u) << i;
      EXPECT_EQ(L.get<uint32_t>(s, at + 4), 1000 * (i + 1)) << i;
      EXPECT_EQ(L.get<uint64_t>(s, at + 8), 0x7000000000ull + i) << i;
    }
    EXPECT_EQ(s[CMEM_LPR_S_RSSI_IDX], 3u);
    for (uint32_t i = 0; i < PWRSAVE_RSSI_SLOTS; ++i) {
      EXPECT_EQ(s[CMEM_LPR_S_RSSI_RING + 2 * i], 1u) << i;
      EXPECT_EQ(s[CMEM_LPR_S_RSSI_RING + 2 * i + 1], 40 + i) << i;
      EXPECT_EQ(static_cast<int8_t>(s[CMEM_LPR_S_RSSI_AVG + i]), -50 - static_cast<int>(i)) << i;
    }
    EXPECT_EQ(s[CMEM_LPR_S_RSSI_COUNT], 9u);
    EXPECT_EQ(s[CMEM_LPR_S_RSSI_PTR], 4u);
    EXPECT_EQ(L.get<int32_t>(s, CMEM_LPR_S_RSSI_SUM), -1234);
    EXPECT_EQ(s[CMEM_LPR_S_RSSI_FILTER_COUNT], 6u);
    EXPECT_EQ(L.get<uint16_t>(s, CMEM_LPR_S_LAST_LEFT_ADJ), 0x0ABCu);
    EXPECT_EQ(L.get<uint32_t>(s, CMEM_LPR_S_DYN_WMM), 1u);
    EXPECT_EQ(s[CMEM_LPR_S_RX_WINDOW], 23u);
    EXPECT_EQ(s[CMEM_LPR_S_WINDOW_MIN], 0xA7u) << "bits 16-23 of BSS 0's word";
    EXPECT_EQ(s[CMEM_LPR_S_MISS_WAIT], 41u);
    EXPECT_EQ(s[CMEM_LPR_S_CFG71], 71u);
    EXPECT_EQ(s[CMEM_LPR_S_FLT_MISS_LIMIT], 0x5Eu);
    EXPECT_EQ(L.get<uint16_t>(s, CMEM_LPR_S_EARLY_STEP), 0x2345u);
    EXPECT_EQ(L.get<uint16_t>(s, CMEM_LPR_S_FLT_RELOAD), 0x9Au);
    EXPECT_EQ(L.get<uint16_t>(s, CMEM_LPR_S_BSS_WORD_LO), 0xBEEFu);
    EXPECT_EQ(s[CMEM_LPR_S_RSSI_CFG], 11u);
    EXPECT_EQ(s[CMEM_LPR_S_RSSI_CFG + 1], 12u);
    EXPECT_EQ(s[CMEM_LPR_S_THRESHOLDS], 0xC4u);
    EXPECT_EQ(s[CMEM_LPR_S_THRESHOLDS + 1], 0xBAu);
    EXPECT_EQ(s[CMEM_LPR_S_THRESHOLDS + 2], 0xB0u);
    EXPECT_EQ(s[CMEM_LPR_S_NOTIFY], 0x2Au | 0x40u) << "the flags' bits 0-5 and the RSSI filter";
    EXPECT_EQ(s[CMEM_LPR_S_NOA], 0u);
    L.exit();
  }
  // Neither the beacon filter nor the RSSI filter: their bits stay clear.
  L.on([&] {
    L.bss(0).systemRole = 3;
    // The features are switched off while rssiThresholdFlags stays as it is, so the notify byte
    // should lose bit 6 and keep the six crossing flags.
    L.bss(0).psParams.uPsFeatures &= ~(PS_FEAT_RSSI_FILTER | PS_FEAT_BCN_FILTER);
    p.uBssPsCtrl &= ~BSS_PS_CTRL_BET_OFF;
    WLAN_PS_CmemEnterLPR(nullptr);
  });
  EXPECT_EQ(L.slot()[CMEM_LPR_S_NOTIFY], 0x2Au);
  EXPECT_EQ(L.get<uint16_t>(L.slot(), CMEM_LPR_S_WORD0), 1u);
  EXPECT_EQ(L.get<uint16_t>(L.record(), CMEM_LPR_BET_OFF), 0u);
}

// The header words the enter callback copies from the firmware's state.
FW_TEST(CmemLpr, EnterWritesTheHeader) {
  Lpr L(chip);
  uint32_t adu[4] = {};
  uint32_t macIntr = 0;
  const uint32_t restoreTable = gHalFwConfig.regRestoreTable;
  struct Case {
    bool down, swapped, hal;
    uint32_t flags;
  };
  for (const Case& c : {Case{true, true, true, CMEM_LPR_F_DOWN | CMEM_LPR_F_RXP_TIM | CMEM_LPR_F_HAL},
                        Case{false, false, false, 0}}) {
    L.on([&] {
      uint8_t* r = L.record();
      // All four flags are set beforehand. The second row expects none of them, so entry has to
      // clear old bits as well as set new ones, including the skip-restore bit, which neither row
      // expects.
      L.put<uint32_t>(r, CMEM_LPR_FLAGS, CMEM_LPR_F_NO_PHY_RESTORE | CMEM_LPR_F_DOWN | CMEM_LPR_F_RXP_TIM | CMEM_LPR_F_HAL);
      L.put<uint16_t>(r, CMEM_LPR_HANDLING, 0xFFFF);
      PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
      // 3 and 2 are both non-zero and differ in bit 0. The second row would fail if entry tested
      // the whole value and not that bit.
      g.uPwrDownInDown = c.down ? 3 : 2;
      g.uPsFlags = c.swapped ? g.uPsFlags | PS_FLAG_RXP_TIM_SWAPPED : g.uPsFlags & ~PS_FLAG_RXP_TIM_SWAPPED;
      gCmemLpr.thru.halFlagByte = c.hal ? 3 : 2;
      gCmemLpr.thru.halFlagWord = c.hal ? 1 : 2;
      // Bit 0 is set in both rows, so bit 1 of the mode word stays on. The mode is 3 when
      // halFlagWord has its bit 0 and 2 when that word is 2.
      gCmemLpr.thru.fwConfigWord15C = c.hal ? 3 : 1;
      gCmemLpr.thru.fwConfigByte160 = 0x5C;
      gCmemLpr.thru.phyWords[0] = 0xA0A0A0A0;
      gCmemLpr.thru.phyWords[1] = 0xB1B1B1B1;
      gCmemLpr.thru.halWords[0] = 0xC2C2C2C2;
      gCmemLpr.thru.halWords[1] = 0xD3D3D3D3;
      gPwrSaveChip.ullPwrDownTick = 0x0102030405060708ull;
      g.uSavedRxpTim0 = 0x7070;
      g.uSavedRxpTim1 = 0x7171;
      g.bBcnMissAssert = 1;
      g.uBcnMissAssertLimit = 0x99;
      gPwrSaveAduSlots.bmuThr0InBatch = 1;
      uint32_t* slots[4] = {gPwrSaveAduSlots.rxpCfg, gPwrSaveAduSlots.bet, gPwrSaveAduSlots.bmuPktMem,
                            gPwrSaveAduSlots.bmuThr0};
      for (uint32_t i = 0; i < 4; ++i) {
        adu[i] = 0;
        // The record must hold addresses as the chip sees them, so the host pointers are
        // translated before they are compared. A slot that is absent counts as 0.
        if (slots[i]) host_to_chip(slots[i], &adu[i]);
      }
      // Read in the same task run, directly before the entry whose copy of the register is
      // compared with it, so nothing can change the enable bits in between.
      macIntr = WLAN_Util_RegRead(0xFB080E48);
      pttPhyRecord.saved044 = 0x44;
      pttPhyRecord.saved120 = 0x120;
      pttPhyRecord.saved124 = 0x124;
      pttPhyRecord.savedExtra = 0xE0;
      WLAN_PS_CmemEnterLPR(nullptr);
    });
    const uint8_t* r = L.record();
    const uint32_t f = L.get<uint32_t>(r, CMEM_LPR_FLAGS);
    EXPECT_EQ(f & (CMEM_LPR_F_NO_PHY_RESTORE | CMEM_LPR_F_DOWN | CMEM_LPR_F_RXP_TIM | CMEM_LPR_F_HAL), c.flags) << c.down;
    EXPECT_NE(restoreTable, 0u);
    EXPECT_EQ(L.get<uint32_t>(r, CMEM_LPR_FW_CONFIG0), restoreTable);
    EXPECT_EQ(L.get<uint32_t>(r, CMEM_LPR_PS_WORD), 2000u);
    EXPECT_EQ(L.get<uint64_t>(r, CMEM_LPR_PWRDOWN_TICK), 0x0102030405060708ull);
    EXPECT_EQ(L.get<uint32_t>(r, CMEM_LPR_MODE), c.hal ? 3u : 2u) << "bit 0 the HAL word, bit 1 the configuration word";
    EXPECT_EQ(L.get<uint32_t>(r, CMEM_LPR_LEVEL), 0x5Cu);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(L.get<uint32_t>(r, CMEM_LPR_ADU_SLOTS + 4 * i), adu[i]) << i;
    // An absent slot is expected as 0, so the loop above would also pass on an empty list. This
    // line rules that out for the BET slot.
    EXPECT_NE(adu[1], 0u) << "the BET slot is in the restore list";
    EXPECT_EQ(r[CMEM_LPR_ADU_THR0_IN_BATCH], 1u);
    EXPECT_EQ(L.get<uint32_t>(r, CMEM_LPR_RXP_TIM), 0x7070u);
    EXPECT_EQ(L.get<uint32_t>(r, CMEM_LPR_RXP_TIM + 4), 0x7171u);
    EXPECT_EQ(L.get<uint16_t>(r, CMEM_LPR_HANDLING), 0u);
    EXPECT_EQ(L.get<uint32_t>(r, CMEM_LPR_PHY_WORDS), 0xA0A0A0A0u);
    EXPECT_EQ(L.get<uint32_t>(r, CMEM_LPR_PHY_WORDS + 4), 0xB1B1B1B1u);
    EXPECT_EQ(L.get<uint32_t>(r, CMEM_LPR_HAL_WORD0), 0xC2C2C2C2u);
    EXPECT_EQ(L.get<uint32_t>(r, CMEM_LPR_HAL_WORD1), macIntr);
    EXPECT_EQ(L.get<uint32_t>(r, CMEM_LPR_HAL_WORD2), 0xD3D3D3D3u);
    const uint32_t chain[4] = {0x44, 0x120, 0x124, 0xE0};
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(L.get<uint32_t>(r, CMEM_LPR_CHAIN_CTRL + 4 * i), chain[i]) << i;
    EXPECT_EQ(r[CMEM_LPR_PS_BYTE], 1u);
    EXPECT_EQ(L.get<uint32_t>(r, CMEM_LPR_PS_WORD2), 0x99u);
    L.exit();
  }
}

// What the low-power image leaves in the slot comes back into the BSS's state: every
// field marked for the way back, the indices kept inside their rings, the counts
// clamped, and the header's words.
FW_TEST(CmemLpr, ExitCopiesEveryFieldBack) {
  Lpr L(chip);
  PwrSaveBssPsInfo& p = L.eng();
  for (uint8_t role : {uint8_t{3}, uint8_t{6}}) {
    L.on([&] { L.bss(0).systemRole = role; });
    L.enter();
    uint8_t* r = L.record();
    uint8_t* s = L.slot();
    // The word is 0x278EBBA6, laid out as at entry but with other values in its fields, so a field
    // that the callback skipped would keep its earlier value and fail.
    const uint32_t state = 6u | 0xAu << 4 | 1u << 8 | 0x5Du << 9 | 0xC7u << 17 | 1u << 25 | 1u << 26 | 1u << 29;
    L.put<uint32_t>(s, CMEM_LPR_S_STATE, state);
    L.put<uint32_t>(s, CMEM_LPR_S_LEFT_ADJUST, 0x0EADBEEF);
    L.put<uint32_t>(s, CMEM_LPR_S_MAX_BCN_AIR, 0x4444);
    for (uint32_t i = 0; i < 50; ++i) L.put<uint32_t>(s, CMEM_LPR_S_HISTORY + 4 * i, 1000 + i);
    // 49 is the largest valid index and must come back unchanged, which catches a bound that is
    // one too tight.
    s[CMEM_LPR_S_HISTORY_IDX] = 49;
    L.put<uint64_t>(s, CMEM_LPR_S_SAVED_TSF, 0x9999000099ull);
    L.put<uint64_t>(s, CMEM_LPR_S_LAST_BCN, 0x5151000051ull);
    L.put<uint64_t>(s, CMEM_LPR_S_AFTER_LAST_BCN, 0x6161000061ull);
    s[CMEM_LPR_S_MISSED_AT_CHECK] = 0x91;
    s[CMEM_LPR_S_SLEPT_LI] = 0x92;
    L.put<uint32_t>(s, CMEM_LPR_S_CONS_MISS32, 0x80000002);
    s[CMEM_LPR_S_BCN_SINCE_RESET] = 0x93;
    s[CMEM_LPR_S_FLT_PERIOD] = 0x94;
    // Past the end by two, so the index must wrap to 2. The pointer further down wraps from +3 to
    // 3 in the same way, whereas the sample count is a quantity and is cut to the ring's size.
    s[CMEM_LPR_S_RSSI_IDX] = PWRSAVE_RSSI_SLOTS + 2;
    for (uint32_t i = 0; i < PWRSAVE_RSSI_SLOTS; ++i) {
      s[CMEM_LPR_S_RSSI_RING + 2 * i] = 1;
      s[CMEM_LPR_S_RSSI_RING + 2 * i + 1] = static_cast<uint8_t>(60 + i);
      s[CMEM_LPR_S_RSSI_AVG + i] = static_cast<uint8_t>(-70 - static_cast<int>(i));
    }
    s[CMEM_LPR_S_RSSI_COUNT] = PWRSAVE_RSSI_SLOTS + 1;
    s[CMEM_LPR_S_RSSI_PTR] = PWRSAVE_RSSI_SLOTS + 3;
    L.put<int32_t>(s, CMEM_LPR_S_RSSI_SUM, -4321);
    s[CMEM_LPR_S_RSSI_FILTER_COUNT] = 8;
    s[CMEM_LPR_S_DTIM] = 0xC5;
    L.put<uint16_t>(s, CMEM_LPR_S_LAST_LEFT_ADJ, 0x0DEF);
    s[CMEM_LPR_S_NOTIFY] = 0xD5;
    L.put<uint64_t>(s, CMEM_LPR_S_UP_TICK, 0x2468ull);
    L.put<uint32_t>(s, CMEM_LPR_S_ON_MS, 7);
    L.put<uint16_t>(r, CMEM_LPR_BET_OFF, 0);
    // The down bit again holds back the handler's wake-up steps, and the second bit must set the
    // swapped flag that was cleared before the callback.
    L.put<uint32_t>(r, CMEM_LPR_FLAGS, CMEM_LPR_F_DOWN | CMEM_LPR_F_RXP_TIM);
    const uint32_t chain[4] = {0x1441, 0x2442, 0x3443, 0x4444};
    for (uint32_t i = 0; i < 4; ++i) L.put<uint32_t>(r, CMEM_LPR_CHAIN_CTRL + 4 * i, chain[i]);
    r[CMEM_LPR_REASON] = 0;
    uint32_t slotOnMs = 0;
    L.exit([&] {
      EXPECT_EQ(p.uBssPsCtrl >> 10 & 0xF, 6u) << unsigned{role};
      EXPECT_EQ(p.uBssPsCtrl >> 14 & 0xF, 0xAu);
      EXPECT_NE(p.uBssPsCtrl & 1u << 19, 0u);
      EXPECT_NE(p.uBssPsCtrl & 1u << 27, 0u);
      EXPECT_EQ(p.uBssPsCtrl & BSS_PS_CTRL_BET_OFF, 0u) << "header word 0x40 without the slot's bit";
      EXPECT_EQ(p.ucTimCount, 0x5Du);
      EXPECT_EQ(p.ucDtimSkip, 0xC7u);
      // Before the exit the word is 0x07. The state word adds bit 8 and leaves the count alone,
      // giving 0x107.
      EXPECT_EQ(p.uPsPollRetryWord & 0x1FFu, 0x107u) << "the miss-declared bit back, the retry count kept";
      EXPECT_EQ(p.rssi.savedFlags & 0x3u, 0x3u) << "bit 1 back, bit 0 kept";
      EXPECT_EQ(p.uBssPsFlags & BSS_PS_BCN_WAIT, 0u) << "state bit 27 clear";
      EXPECT_EQ(p.uLeftAdjust, 0x0EADBEEFu);
      EXPECT_EQ(p.uMaxBcnAirUs, 0x4444u);
      for (uint32_t i = 0; i < 50; ++i) EXPECT_EQ(p.earlyWakeHist[i], 1000 + i) << i;
      EXPECT_EQ(p.earlyWakeHistIdx, 49u) << "the last entry of the history";
      EXPECT_EQ(role == 6 ? gPwrSaveChip.ullSavedTsf3 : gPwrSaveChip.ullSavedTsf1, 0x9999000099ull);
      // Both saved TSFs are zeroed before the callback, so a value written to the slot of the
      // other role would be seen here.
      EXPECT_NE(role == 6 ? gPwrSaveChip.ullSavedTsf1 : gPwrSaveChip.ullSavedTsf3, 0x9999000099ull);
      EXPECT_EQ(p.ullLastBcnTsf, 0x5151000051ull);
      EXPECT_EQ(p.ullBcnTsfReserved, 0x6161000061ull);
      EXPECT_EQ(p.uMissedAtLastCheck, 0x91u);
      // Set to 5 before the exit and expected as 0 after it: the callback resets this word.
      EXPECT_EQ(p.uMissedWord, 0u);
      EXPECT_EQ(p.uSleptLiSum, 0x92u);
      EXPECT_EQ(p.rssi.consBcnMiss, 0x80000002u);
      EXPECT_EQ(p.uBcnSinceReset, 0x93u);
      EXPECT_EQ(p.ucBcnFltPeriod, 0x94u);
      EXPECT_EQ(p.rssi.ucRssiSampleIdx, 2u) << "kept inside the ring";
      for (uint32_t i = 0; i < PWRSAVE_RSSI_SLOTS; ++i) {
        EXPECT_EQ(p.rssi.aRssiSamples[i][1], 60 + i) << i;
        EXPECT_EQ(p.rssi.acRssiAvgSamples[i], -70 - static_cast<int>(i)) << i;
      }
      EXPECT_EQ(p.rssi.ucNumRssiSamples, PWRSAVE_RSSI_SLOTS) << "clamped to the ring";
      EXPECT_EQ(p.rssi.rssiPtr, 3u);
      EXPECT_EQ(p.rssi.rssiSum, -4321);
      EXPECT_EQ(p.rssiMon.filterCount, 8u);
      EXPECT_EQ(p.uBssPsFlags >> 19 & 0xFF, 0xC5u);
      EXPECT_EQ(p.uLastLeftAdjUs, 0x0DEFu);
      // 0xD5 in the slot gives 0x15 in its six low bits. Bits 6 and 7 belong to the firmware's own
      // value and are checked once the exit is over.
      EXPECT_EQ(L.bss(0).psParams.rssiThresholdFlags & 0x3F, 0x15u);
      EXPECT_EQ(gPwrSaveChipOn.pwrUpTick, 0x2468ull);
      EXPECT_EQ(gPwrSaveChipOn.slotOnMs[1], slotOnMs + 7) << "the current channel slot's on-time";
      EXPECT_NE(gPwrSaveGlobalCtx.uPsFlags & PS_FLAG_RXP_TIM_SWAPPED, 0u) << "header bit 1";
      EXPECT_EQ(pttPhyRecord.saved044, chain[0]);
      EXPECT_EQ(pttPhyRecord.saved120, chain[1]);
      EXPECT_EQ(pttPhyRecord.saved124, chain[2]);
      EXPECT_EQ(pttPhyRecord.savedExtra, chain[3]);
    }, [&] {
      // Selects channel slot 1 inside the same run, so the 7 ms must land in slotOnMs[1] on top of
      // the baseline taken next.
      gPwrSaveChipOn.slot = 1;
      slotOnMs = gPwrSaveChipOn.slotOnMs[1];
      p.uPsPollRetryWord = 0x07;
      p.rssi.savedFlags = 0x01;
      p.uMissedWord = 5;
      p.uBssPsCtrl &= ~BSS_PS_CTRL_BET_OFF;
      gPwrSaveGlobalCtx.uPsFlags &= ~PS_FLAG_RXP_TIM_SWAPPED;
      L.bss(0).psParams.rssiThresholdFlags = 0xC0;
      gPwrSaveChip.ullSavedTsf1 = gPwrSaveChip.ullSavedTsf3 = 0;
    });
    EXPECT_EQ(L.bss(0).psParams.rssiThresholdFlags & 0xC0, 0xC0u) << "bits 6-7 kept";
  }
  // Header bit 1 clear takes the swapped flag away again.
  L.enter();
  L.put<uint32_t>(L.record(), CMEM_LPR_FLAGS, CMEM_LPR_F_DOWN);
  L.record()[CMEM_LPR_REASON] = 0;
  // The flag is set right before the callback and the header bit is clear, so the callback has to
  // remove the flag and not merely leave it unset.
  L.exit([&] { EXPECT_EQ(gPwrSaveGlobalCtx.uPsFlags & PS_FLAG_RXP_TIM_SWAPPED, 0u); },
         [&] { gPwrSaveGlobalCtx.uPsFlags |= PS_FLAG_RXP_TIM_SWAPPED; });
}

// Removing and registering the client again: the two success lines are information
// (level 4), the others level 2; the exit event is made and added again.
FW_TEST(CmemLpr, ReRegistrationLogsAtTheirLevels) {
  Lpr L(chip);
  const char* kCreated = "WLAN_PS_RegisterLPRCallbacks: hWLLpwrExitEvent Object created successfully ";
  const char* kDestroyed = "WLAN_PS_DeRegisterLPRCallbacks: hWLLpwrExitEvent Object destroyed successfully ";
  // Level 3 lies just below the two information lines and level 4 just lets them through, so the
  // pair pins their level from both sides.
  for (uint32_t level : {3u, 4u}) {
    const size_t created = wlan_test::logged_count(kCreated), destroyed = wlan_test::logged_count(kDestroyed);
    const size_t calls = wlan_test::logged_count("WLAN_PS_DeRegisterLPRCallbacks");
    L.on([&] {
      cliLogSetLevel(CLI_LOG_MODULE_PWRSAVE, level);
      // Between these two calls no exit event exists. The handle must be null and the added mark
      // 0, so that registration makes and adds a new event and does not reuse a destroyed one.
      WLAN_PS_DeRegisterLPRCallbacks();
      EXPECT_EQ(gCmemLpr.hWLLpwrExitEvent, nullptr);
      EXPECT_EQ(gCmemLpr.bExitEventAdded, 0u);
      WLAN_PS_RegisterLPRCallbacks();
      cliLogSetLevel(CLI_LOG_MODULE_PWRSAVE, 2);
    });
    EXPECT_NE(gCmemLpr.hWLLpwrExitEvent, nullptr);
    EXPECT_EQ(gCmemLpr.bExitEventAdded, 1u);
    EXPECT_EQ(wlan_test::logged_count(kCreated) - created, level >= 4 ? 1u : 0u) << level;
    EXPECT_EQ(wlan_test::logged_count(kDestroyed) - destroyed, level >= 4 ? 1u : 0u) << level;
    // At least one, not exactly one: at level 4 the success line contains the same function name
    // and is counted as well.
    EXPECT_GE(wlan_test::logged_count("WLAN_PS_DeRegisterLPRCallbacks") - calls, 1u) << level;
  }
  // The event added again still reaches its handler.
  const uint32_t events = gCmemLpr.exitEvents;
  // A full stay through the signalled path, because a new handle alone does not prove that the
  // event was added to the workloop with its handler.
  L.enter();
  L.record()[CMEM_LPR_REASON] = 0;
  L.on([] { WLAN_PS_CmemExitLPR(nullptr); });
  EXPECT_EQ(gCmemLpr.exitEvents, events + 1);
}

// The control bits the slot carries are replaced, not merged: a zero state clears the
// levels, the left-adjust request and the missed bit, and every other bit stays.
FW_TEST(CmemLpr, ExitReplacesTheCarriedControlBits) {
  Lpr L(chip);
  PwrSaveBssPsInfo& p = L.eng();
  L.enter();
  uint8_t* r = L.record();
  L.put<uint32_t>(L.slot(), CMEM_LPR_S_STATE, 0);
  L.put<uint16_t>(r, CMEM_LPR_BET_OFF, 0);
  L.put<uint32_t>(r, CMEM_LPR_FLAGS, CMEM_LPR_F_DOWN);
  r[CMEM_LPR_REASON] = 0;
  L.slot()[CMEM_LPR_S_DTIM] = 0;
  L.slot()[CMEM_LPR_S_NOTIFY] = 0;
  // The mask is 0x080BFC00: the two levels in bits 10-17 plus the single bits 19 and 27. These are
  // the control bits that travel in the slot's state word.
  const uint32_t carried = 0xFFu << 10 | 1u << 19 | 1u << 27;
  uint32_t saved = 0, after = 0, retry = 0, dtimBits = 0, savedPsFlags = 0;
  uint8_t savedFlags = 0, notify = 0;
  L.exit([&] {
    // Results are copied out and the real values put back at once. The handler runs next and the
    // firmware goes on afterwards, and neither should work with a control word of nearly all ones.
    after = p.uBssPsCtrl;
    p.uBssPsCtrl = saved;
    retry = p.uPsPollRetryWord;
    savedFlags = p.rssi.savedFlags;
    dtimBits = p.uBssPsFlags & 0xFFu << 19;
    p.uBssPsFlags = savedPsFlags;
    notify = L.bss(0).psParams.rssiThresholdFlags;
  }, [&] {
    saved = p.uBssPsCtrl;
    // Starts with all bits set except BET-off, whose header bit is zero as well. Bits that are
    // missing afterwards were cleared by the callback.
    p.uBssPsCtrl = ~BSS_PS_CTRL_BET_OFF;
    p.uPsPollRetryWord = 0x3FF;
    p.rssi.savedFlags = 0xFF;
    savedPsFlags = p.uBssPsFlags;
    p.uBssPsFlags |= 0xFFu << 19;
    L.bss(0).psParams.rssiThresholdFlags = 0xFF;
  });
  EXPECT_EQ(after, ~BSS_PS_CTRL_BET_OFF & ~carried);
  // With 0x3FF before the exit, clearing bit 8 alone gives 0x2FF. In the same way 0xFF in
  // savedFlags loses just bit 1 and becomes 0xFD.
  EXPECT_EQ(retry, 0x2FFu) << "the miss-declared bit cleared, the others kept";
  EXPECT_EQ(savedFlags, 0xFDu);
  EXPECT_EQ(dtimBits, 0u) << "the DTIM period comes back as 0";
  EXPECT_EQ(notify, 0xC0u) << "the crossing flags cleared, bits 6-7 kept";
}

// The exit handler's common steps by the header bits: the PHY's chain-control words go
// back to the PHY unless bit 6 says the restore is skipped; with bit 0 (the core still
// down) only the exit itself is logged.
FW_TEST(CmemLpr, HandlerStepsByHeaderBits) {
  Lpr L(chip);
  struct Case {
    const char* what;
    uint32_t flags;
    uint32_t restore, wakeSeq;  // events 21 and 22
    uint32_t reg120;            // the PHY register after the handler (0: the later power-up decides)
  };
  const Case cases[] = {
      {"the PHY restored", 0, 1, 1, 0x1111},
      {"the restore skipped", CMEM_LPR_F_NO_PHY_RESTORE, 0, 1, 0xAAAA},
      {"the core still down", CMEM_LPR_F_DOWN, 0, 0, 0},
  };
  for (const Case& c : cases) {
    L.enter();
    uint8_t* r = L.record();
    r[CMEM_LPR_REASON] = 0;
    L.put<uint32_t>(r, CMEM_LPR_FLAGS, c.flags);
    // The two inner words differ from each other and from the 0xAAAA written to the register
    // below, so each possible source of the final value can be told apart.
    const uint32_t chain[4] = {0, 0x1111, 0x2222, 0};
    for (uint32_t i = 0; i < 4; ++i) L.put<uint32_t>(r, CMEM_LPR_CHAIN_CTRL + 4 * i, chain[i]);
    const uint32_t exits = pwrsave_test::hw_events(20), restores = pwrsave_test::hw_events(21),
                   seqs = pwrsave_test::hw_events(22);
    uint32_t reg = 0;
    // Puts a marker in the PHY register just ahead of the callback. Reading 0x1111 afterwards
    // means that the handler wrote the saved word back, and 0xAAAA means that it left the register
    // alone.
    L.exit({}, [] { WLAN_Util_RegWrite(0xfb000120, 0xAAAA); });
    L.on([&] { reg = WLAN_Util_RegRead(0xfb000120); });
    EXPECT_EQ(pwrsave_test::hw_events(20) - exits, 1u) << c.what;
    EXPECT_EQ(pwrsave_test::hw_events(21) - restores, c.restore) << c.what;
    EXPECT_EQ(pwrsave_test::hw_events(22) - seqs, c.wakeSeq) << c.what;
    EXPECT_EQ(pttPhyRecord.saved120, 0x1111u) << c.what << ": the saved words are restored, not taken again";
    EXPECT_EQ(pttPhyRecord.saved124, 0x2222u) << c.what;
    if (c.reg120) {
      EXPECT_EQ(reg, c.reg120) << c.what;
    }
  }
}

// The debug print reads the low-power image's records: the stored BSS's counters and
// its beacon records from the oldest (the ring's next index) on, the power ring and the
// slow power-down statistics, each field in its place.
FW_TEST(CmemLpr, PrintReadsTheImagesRecords) {
  Lpr L(chip);
  // The dump finds its BSS through the slot map, so an entry must have mapped BSS 0 first.
  L.enter();
  ASSERT_EQ(WLAN_PS_CmemSlotToBssIdx(0), 0u);
  L.on([] {
    const uint32_t ctx = UW_CONTEXT;
    out_dword(ctx + UWC_TO_HOST, 11);
    out_dword(ctx + UWC_HANDLED, 12);
    out_dword(ctx + UWC_MISSES, 13);
    out_word(ctx + UWC_EARLY, 14);
    // 53 reduced by the ring size of 50 is 3, so printing starts with entry 3, the one filled
    // below.
    out_dword(UW_COUNTERS + UWN_WAKE_INDEX, 50 + 3);  // kept inside the ring: entry 3 is the oldest
    const uint32_t w = ctx + UWC_WAKES + 3 * UWC_WAKE_BYTES;
    out_dword(w + UWW_LI, 2);
    out_dword(w + UWW_END, 0xdd);
    out_dword(w + UWW_COUNTDOWN, 5);
    out_dword(w + UWW_DELAY, 123);
    out_dword(w + UWW_TIMEOUT, 45);
    out_dword(w + UWW_TSF_AFTER, 1000);
    out_dword(w + UWW_TSF_RESTORED, 2000);
    out_dword(w + UWW_TARGET, 3000);
    out_dword(w + UWW_BEACON_TSF, 4000);
    // An entry of the power ring is two 32-bit ticks, so entry 7 starts 56 bytes in. The print
    // shows 0x700 and 0x701 in decimal, as 1792 and 1793.
    out_dword(ctx + UWC_POWER_RING + 8 * 7, 0x700);
    out_dword(ctx + UWC_POWER_RING + 8 * 7 + 4, 0x701);
    // The ten words run from 192 to 201, so a printed number names its own position. The two
    // status words come out in hex: 193 as c1 and 197 as c5.
    for (uint32_t i = 0; i < 10; ++i) out_dword(ctx + UWC_SLOW_STATS + 4 * i, 0xC0 + i);
    WLAN_PS_PrintUbspLog();
  });
  EXPECT_TRUE(wlan_test::logged(" Printing Bss beacon info for BSS idx = 0"));
  EXPECT_TRUE(wlan_test::logged(" TimSetCnt = 11 :TimClrCnt = 12 :BcnMissCnt = 13 :BcnFltCnt = 14"));
  EXPECT_TRUE(wlan_test::logged("Idx=   3 :LI=  2 :BS= dd :BFC=   5:TIME=    123 :BMTIME=    45 :PTSF= 1000 "
                                ":RTSF= 2000 :WTSF= 3000 :BCNRXTSF= 4000"));
  EXPECT_TRUE(wlan_test::logged("Idx=   7 :PDWN TICK= 1792 :PUP TICK= 1793 "));
  EXPECT_TRUE(wlan_test::logged("SPD IntrPend1 Cnt 192, Intr Pend1 Status 000000c1"));
  EXPECT_TRUE(wlan_test::logged("SPD BDPDU Fail 1 Cnt 194, NumBdPdu 1 195"));
  EXPECT_TRUE(wlan_test::logged("SPD IntrPend2 Cnt 196, Intr Pend2 Status 000000c5"));
  EXPECT_TRUE(wlan_test::logged("SPD BDPDU Fail 2 Cnt 198, NumBdPdu 2 199"));
  EXPECT_TRUE(wlan_test::logged("SPD Reset Tbtt fail Cnt 200, Fail step 201"));
}

// The jump log's print lists each of its 50 entries once.
FW_TEST(CmemLpr, JumpLogPrintsFiftyEntries) {
  Lpr L(chip);
  uint32_t before = 0;
  L.on([&] {
    // The index is not reset here. Fifty writes replace the whole ring from any starting place, so
    // the later checks do not depend on the position.
    for (uint32_t i = 0; i < 50; ++i) WLAN_PS_LogJumpToDdr(100 + i, 2000 + i);
    before = wlan_test::logged_count(":Reason Code= ");
    WLAN_PS_PrintUbspLog();
  });
  EXPECT_EQ(wlan_test::logged_count(":Reason Code= ") - before, 50u);
  // Steps of 7 run from 0 to 49 and so include the first and the last entry written. Entry 7 must
  // appear once, with reason 107 and tick 2007.
  for (uint32_t i = 0; i < 50; i += 7) {
    const std::string line = ":Reason Code= " + std::to_string(100 + i) + " :JumpRequest TICK= 0 " + std::to_string(2000 + i);
    EXPECT_EQ(wlan_test::logged_count(line.c_str()), 1u) << i;
  }
}

// BSS 1 alone in the slot takes its own copied-through word: bits 16-23 and 0-15.
FW_TEST(CmemLpr, SecondBssTakesItsOwnWord) {
  Lpr L(chip);
  L.on([&] {
    L.bss(0).flags &= ~1u;
    // Copies the complete entry of BSS 0 so that BSS 1 has usable parameters. The valid bit was
    // cleared just before and the index is BSS 0's, so both have to be set on the copy afterwards.
    L.bss(1) = L.bss(0);
    L.bss(1).flags |= 1;
    L.bss(1).bssIdx = 1;
    gCmemLpr.thru.bssWord[0] = 0x00A7BEEF;
    gCmemLpr.thru.bssWord[1] = 0x00B2CAFE;
    WLAN_PS_CmemEnterLPR(nullptr);
  });
  EXPECT_EQ(WLAN_PS_CmemSlotToBssIdx(0), 1u);
  // 0x00B2CAFE splits into 0xB2 and 0xCAFE. Looking the word up by slot number instead of BSS
  // index would give 0xA7 and 0xBEEF, since BSS 1 sits in slot 0.
  EXPECT_EQ(L.slot()[CMEM_LPR_S_WINDOW_MIN], 0xB2u);
  EXPECT_EQ(L.get<uint16_t>(L.slot(), CMEM_LPR_S_BSS_WORD_LO), 0xCAFEu);
  L.on([&] {
    L.bss(1).flags &= ~1u;
    L.bss(0).flags |= 1;
  });
}
