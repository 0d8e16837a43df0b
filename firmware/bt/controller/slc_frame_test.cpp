// The frame interrupt's activity interface on a booted firmware: the frame-start
// reset, the idle descriptor, the channel set-ups read back from the baseband
// model, the master frame end without a piconet, the receive-size history and the
// transmit scatter list, and the irregular rows of the packet-type table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bt_config.h"
#include "bt_dbg.h"
#include "bt_llm.h"
#include "bt_services.h"
#include "diag_test_support.h"
#include "firmware_test.h"
#include "pfal_lc_regs.h"
#include "slc_frame.h"
#include "slc_scheduler.h"
#include "sys_db.h"

namespace {
// Checks the packet-type table directly, and the shared activity callbacks on a booted simulated
// chip. Firmware code runs inside host.component, whose lambdas capture nothing, so readings leave
// through static locals and are judged after the call returns. Register checks preset the
// registers, call a callback and read back what changed. The callbacks work on the globals
// SLC_activity and SLC_frame, so the order in which a test fills them, resets the frame and calls
// is part of what it checks.
uint32_t fault_count() { return PFAL_DBG_GetFaultRecord() ? PFAL_DBG_GetFaultRecord()->count : 0; }
struct Regs {
  uint32_t addr_lo, addr_hi, mode, sync_lo, sync_hi, coex;
};
Regs read_regs() {
  return {pfal_bb_in(BB_ADDR_LO), pfal_bb_in(BB_ADDR_HI), pfal_bb_in(BB_MODE), pfal_bb_in(BB_SYNC_WORD_LO),
          pfal_bb_in(BB_SYNC_WORD_HI), pfal_bb_in(BB_COEX_WORD)};
}
// Presets the registers so that a later read shows whether a callback wrote them: zero where the
// programmed values are non-zero, but 0x5A5A in the coexistence word, because there the idle
// set-ups are expected to leave 0.
void clear_regs() {
  for (uint32_t r : {BB_ADDR_LO, BB_ADDR_HI, BB_MODE, BB_SYNC_WORD_LO, BB_SYNC_WORD_HI}) pfal_bb_out(r, 0);
  pfal_bb_out(BB_COEX_WORD, 0x5A5A);
}
}  // namespace

FW_TEST(SlcFrame, PacketTypeTableKeepsItsIrregularRows) {
  struct Case {
    uint32_t row, type;
    SLC_PacketTypeEntry want;
  };
  // Entries of kind 0 are invalid types, yet they still carry a slot count: TYPE 12 takes 3 slots
  // in row 0 but 1 slot in row 1.
  const Case cases[] = {
      {0, 0, {0, 0, 1, 1, 0, 0}},       {3, 1, {0, 0, 1, 2, 0, 0}},     {0, 8, {19, 9, 1, 4, 1, 0}},
      {0, 12, {0, 0, 3, 0, 0, 0}},      {4, 13, {0, 0, 3, 0, 0, 0}},    {3, 10, {0, 0, 3, 0, 0, 0}},
      {1, 12, {0, 0, 1, 0, 0, 0}},      {1, 5, {0, 0, 1, 0, 0, 0}},     {1, 15, {1021, 1021, 5, 3, 2, 0}},
      {2, 13, {180, 0, 3, 6, 0, 0}},    {4, 2, {0, 0, 1, 0, 0, 0}},     {0, 15, {339, 183, 5, 3, 2, 0}},
  };
  for (const Case& c : cases) {
    const SLC_PacketTypeEntry& e = SLC_PacketTypeTable[c.row][c.type];
    // An entry is two 16-bit and four 8-bit fields, 8 bytes without padding, so memcmp compares
    // nothing but the fields.
    EXPECT_EQ(std::memcmp(&e, &c.want, sizeof e), 0) << "row " << c.row << " TYPE " << c.type;
  }
}

FW_TEST(SlcFrame, IdleFrameSendsNothingAndAutoSetupProgramsTheMasterPiconetOnce) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static uint32_t idle_tx, idle_rx, faults;
  static Regs after_first, after_same;
  static uint32_t coex_after_idle, next_request;
  static SYS_AccessCode code;
  static uint32_t stats_before, stats_after;
  host.component([] {
    LLM_serverInit();
    SLC_SchedulerStop();  // the frame interrupt stays out of the callbacks under test
    SLC_scheduler.commit_pending = 0;
    code = SYS_DB_piconets[3]->access_code;
    SLC_activity = {};
    SLC_activity.descriptor = &SLC_ActivityDescTable[SLC_DESC_IDLE];
    SLC_FrameReset();  // the snapshot: no piconet
    const SLC_ActivityDesc& d = *SLC_activity.descriptor;
    clear_regs();
    idle_tx = d.tx_setup(&SLC_activity);
    idle_rx = d.rx_setup(&SLC_activity);
    coex_after_idle = pfal_bb_in(BB_COEX_WORD);
    stats_before = SLC_linkStatisticsRuns;
    // The snapshot comes from an activity without a link, so this frame end must leave the link
    // statistics count as it was.
    d.frame_end(&SLC_frame.snapshot);
    stats_after = SLC_linkStatisticsRuns;
    // Master frames in the mastered piconet: the first frame programs it ...
    SLC_activity.piconet = SYS_DB_piconets[3];
    SLC_activity.ap.mode = 0;
    clear_regs();
    // The snapshot still has no piconet, so the set-up meets a change and has to program address,
    // sync word and mode.
    d.channel_setup();
    after_first = read_regs();
    // ... the next frame, same mode and piconet, writes nothing.
    SLC_FrameReset();
    // With the registers back at zero, a second programming would show as the non-zero values of
    // the first frame.
    clear_regs();
    d.channel_setup();
    after_same = read_regs();
    SLC_activity.params = &code;  // a parameter record asks for the next frame too
    SLC_FrameReset();
    next_request = SLC_frame.next_frame_request;
    faults = fault_count();
  });
  EXPECT_EQ(idle_tx, 1u);
  EXPECT_EQ(idle_rx, 0u);
  EXPECT_EQ(coex_after_idle, 0u);
  EXPECT_EQ(stats_after, stats_before);
  const uint8_t* own = BT_CFG_Item(BT_CFG_ITEM_BDADDR);
  ASSERT_NE(own, nullptr);
  // The configured address is stored least significant byte first: bytes 0 to 3 form the low
  // register, bytes 4 and 5 the high one.
  EXPECT_EQ(after_first.addr_lo, own[0] | own[1] << 8 | own[2] << 16 | static_cast<uint32_t>(own[3]) << 24);
  EXPECT_EQ(after_first.addr_hi, own[4] | own[5] << 8u);
  EXPECT_EQ(after_first.mode, 0x23u);
  uint32_t lo, hi;
  std::memcpy(&lo, code.sync_word, 4);
  std::memcpy(&hi, code.sync_word + 4, 4);
  // Guards the two comparisons below: an all-zero sync word would also match registers that nobody
  // wrote after clear_regs.
  EXPECT_NE(lo | hi, 0u);
  EXPECT_EQ(after_first.sync_lo, lo);
  EXPECT_EQ(after_first.sync_hi, hi);
  EXPECT_EQ(after_same.mode, 0u);
  EXPECT_EQ(after_same.sync_lo, 0u);
  EXPECT_EQ(after_same.addr_lo, 0u);
  EXPECT_EQ(next_request, 1u);
  EXPECT_EQ(faults, 0u);
}

FW_TEST(SlcFrame, MasterFrameEndReportsAMissingPiconetAndKeepsTheReceiveSizeHistory) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static uint32_t fault_no_piconet, sched_no_piconet, stats_no_piconet;
  static uint16_t history[3];
  static uint32_t sched_steps;
  static std::string file;
  host.component([] {
    LLM_serverInit();
    LLM_LinkRecord* link = LLM_standinAddLink(3, LLM_LINK_ACL, 129, 4, 1);
    SLC_ActivityCtx done{};
    done.link = link;
    SYS_DB_PiconetRecord* p = link->piconet;
    // The pointer is kept in p and put back after one call, because the later frame ends need the
    // piconet.
    link->piconet = nullptr;
    link->lm->sched.credit = 5;  // the scheduler's end-of-frame step takes one frame off
    // s0 is also the base of sched_steps. A result of 3 there means that the failing call took no
    // credit and the three later calls took one each.
    uint32_t s0 = link->lm->sched.credit, l0 = SLC_linkStatisticsRuns;
    SLC_FrameEndMaster(&done);
    fault_no_piconet = fault_count();
    file = PFAL_DBG_GetFaultRecord()->first_file;
    sched_no_piconet = s0 - link->lm->sched.credit;
    stats_no_piconet = SLC_linkStatisticsRuns - l0;
    link->piconet = p;
    // A five-slot ACL packet, then an LMP packet, then a three-slot one.
    SLC_frame = {};
    SLC_frame.received = &SLC_PacketTypeTable[0][15];
    SLC_frame.flags = SLC_FF_PAYLOAD_OK;
    SLC_frame.rx_llid = 2;
    SLC_FrameEndMaster(&done);
    history[0] = link->rx_size_history;
    // LLID 3 marks the LMP packet. The received entry is still the five-slot one, so the 0 this
    // adds to the history shows that the LLID outranks the slot count.
    SLC_frame.rx_llid = 3;
    SLC_FrameEndMaster(&done);
    history[1] = link->rx_size_history;
    SLC_frame.rx_llid = 2;
    SLC_frame.received = &SLC_PacketTypeTable[0][10];
    SLC_FrameEndMaster(&done);
    history[2] = link->rx_size_history;
    sched_steps = s0 - link->lm->sched.credit;
  });
  EXPECT_EQ(fault_no_piconet, 1u);
  EXPECT_EQ(file, "SLC_FrameInt");
  EXPECT_EQ(stats_no_piconet, 1u);
  EXPECT_EQ(sched_no_piconet, 0u);
  // A frame shifts the history left by two bits and adds a size code: 2 for five slots, 0 for LMP,
  // 1 for three slots. That gives 0x2, then 0x2 << 2 = 0x8, then 0x8 << 2 | 1 = 0x21.
  EXPECT_EQ(history[0], 0x2);
  EXPECT_EQ(history[1], 0x8);
  EXPECT_EQ(history[2], 0x21);
  EXPECT_EQ(sched_steps, 3u);
}

FW_TEST(SlcFrame, ScatterListTakesSevenEntriesAndItsTerminator) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static bool took[8];
  static uint32_t words[9], faults;
  host.component([] {
    SLC_TxScatterClear();
    static uint8_t src[64];
    // The lengths run from 1 to 8, so the read-back can tell the entries apart by position. The
    // eighth call must be refused with one fault.
    for (uint32_t i = 0; i < 8; ++i) took[i] = SLC_TxScatterAdd(static_cast<uint16_t>(i + 1), src + i);
    for (uint32_t i = 0; i < 9; ++i) words[i] = pfal_xm_in(BB_XM_TX_GATHER + 4 * i);
    faults = fault_count();
  });
  for (uint32_t i = 0; i < 7; ++i) EXPECT_TRUE(took[i]) << i;
  EXPECT_FALSE(took[7]);
  EXPECT_EQ(faults, 1u);
  for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(words[i] & 0xFFFF, i + 1);
  EXPECT_EQ(words[7], 0u);  // the terminator; nothing written past the list
}
