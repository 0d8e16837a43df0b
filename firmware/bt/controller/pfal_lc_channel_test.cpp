// The BR/EDR slot set-ups read back from the baseband model: an activity's
// channel in its three forms and the slave form with a given address (offset,
// address, sync word, receive control bits, receive context), the current
// piconet's reception, a slot with no reception, the POLL, and the slave's
// transmit check.
#include <gtest/gtest.h>

#include <cstring>

#include "bt_buf.h"
#include "bt_config.h"
#include "bt_llm.h"
#include "diag_test_support.h"
#include "firmware_test.h"
#include "llm_lmp.h"
#include "llm_test_task.h"
#include "pfal_lc.h"
#include "pfal_lc_regs.h"
#include "pfal_lc_states.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "slc_scheduler.h"
#include "sys_db.h"

namespace {
// Runs the channel set-ups and transmit checks on a task of the booted chip model, copies the
// resulting registers into static variables there, and compares them in the test body once the
// task is done. The first two tests share a link filled with recognisable byte patterns, so a
// wrong source or byte order shows in the value read. The third drives the master's check from a
// table with a blank link of its own. Registers and globals are seeded before each call so that a
// write can be told from a leftover.
constexpr uint64_t kMs = 19200;

struct Programmed {
  uint32_t addr_lo, addr_hi, sync_lo, rx_ctrl, mode, offset, block0, block_ptr;
};

// The values are listed in the order of the fields of Programmed; a field added or moved there
// must be moved here too.
Programmed read_back() {
  return {pfal_bb_in(BB_ADDR_LO),     pfal_bb_in(BB_ADDR_HI), pfal_bb_in(BB_SYNC_WORD_LO),
          pfal_bb_in(BB_RX_CTRL),     pfal_bb_in(BB_MODE),    pfal_bb_in(BB_CLK_OPERAND),
          pfal_xm_in(BB_XM_BLOCK),    pfal_bb_in(BB_BLOCK_PTR)};
}

// Prepares the link at index 9, adding it on first use and reusing it after that; the patterns are
// written again on each call. Expected low words follow from them, lowest byte first: peer address
// 0x44332211, sync word 0xA3A2A1A0, receive context 0x33323130.
LLM_LinkRecord* slave_link() {
  // Scheduler and baseband are stopped first, so that running slots do not reprogram the registers
  // between a set-up and its read-back.
  SLC_SchedulerStop();
  PFAL_LC_StopBaseband();
  LLM_LinkRecord* link = LLM_linkTable[9].record;
  if (!link) link = LLM_standinAddLink(1, LLM_LINK_ACL, 0x81, 9, 1);
  static const uint8_t kPeer[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  std::memcpy(link->peer_addr, kPeer, 6);
  SYS_DB_PiconetRecord* p = link->piconet;
  // Only the clock part is compared later; read_back does not fetch the fraction.
  p->offset = {0x123456, 77};
  for (uint32_t i = 0; i < 8; ++i) p->access_code.sync_word[i] = static_cast<uint8_t>(0xA0 + i);
  for (uint32_t i = 0; i < 16; ++i) p->rx_block[i] = static_cast<uint8_t>(0x30 + i);
  return link;
}
}  // namespace

FW_TEST(PfalLcChannel, EachActivityChannelFormProgramsItsAddressAndReceiveControl) {
  diag_test::boot(chip);
  enum Form { Peer, Own, Rx, SlaveEx };
  struct Case {
    const char* what;
    Form form;
    bool own_address;
    // Compared under the mask 0x5B, which is bits 0, 1, 3, 4 and 6; other bits of the register are
    // ignored.
    uint32_t rx_ctrl_bits;  // of bits 0, 1, 3, 4 and 6
    bool block;
  };
  static const Case kCases[] = {
      {"peer address, receive control 0-1 and 6 clear", Peer, false, 0x00, false},
      {"own address, bits 0-1 set", Own, true, 0x03, false},
      {"peer address with the receive context, bits 0, 1, 3, 4", Rx, false, 0x1B, true},
      {"slave form with the given address, bits 0-1", SlaveEx, false, 0x03, false},
  };
  // The lambda run on the task captures nothing, so the current case goes in and the results come
  // out through statics.
  static const Case* now;
  static Programmed got;
  static uint32_t own_lo;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    now = &c;
    ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
      LLM_LinkRecord* link = slave_link();
      SLC_ActivityCtx a{};
      a.link = link;
      a.piconet = link->piconet;
      // With this start value both directions show: the peer form has to clear 0x43 down to 0, and
      // the receive form has to drop bit 6 and add bits 3 and 4 to reach 0x1B.
      pfal_bb_out(BB_RX_CTRL, 0x43);  // bits 0, 1 and 6 set; 3 and 4 clear
      // Cleared so that a non-zero first word proves this case copied the receive context, not an
      // earlier one.
      for (uint32_t i = 0; i < 16; i += 4) pfal_xm_out(BB_XM_BLOCK + i, 0);
      switch (now->form) {
        case Peer: PFAL_LC_SetupActivityChannel(&a); break;
        case Own: PFAL_LC_SetupActivityChannelOwn(&a); break;
        case Rx: PFAL_LC_SetupActivityChannelRx(&a); break;
        case SlaveEx: PFAL_LC_SetupSlaveChannelEx(&a, link->peer_addr); break;
      }
      got = read_back();
      const uint8_t* own = BT_CFG_Item(BT_CFG_ITEM_BDADDR);
      // The top byte is widened before the shift, since a value of 0x80 or more would overflow a
      // signed int. Without an address item the expected value is 0, matching the zero address the
      // set-up uses then.
      own_lo = own ? uint32_t{own[0]} | own[1] << 8 | own[2] << 16 | uint32_t{own[3]} << 24 : 0;
    }, 20 * kMs));
    EXPECT_EQ(got.addr_lo, c.own_address ? own_lo : 0x44332211u);
    EXPECT_EQ(got.sync_lo, 0xA3A2A1A0u);
    EXPECT_EQ(got.offset, 0x123456u);
    EXPECT_EQ(got.rx_ctrl & 0x5B, c.rx_ctrl_bits);
    if (c.block) {
      EXPECT_EQ(got.block0, 0x33323130u);
      EXPECT_EQ(got.block_ptr, PFAL_BB_EXCHANGE + BB_XM_BLOCK);
    } else {
      EXPECT_EQ(got.block0, 0u);
    }
    if (c.form == SlaveEx) {
      // Bit 7, the encryption switch, is left out of the comparison.
      EXPECT_EQ(got.mode & 0x7F, 0x23u);
    }
  }
}

// The current piconet's reception, a slot without reception and the POLL; the
// slave's transmit check: nothing to send gives 0, queued LMP gives 1 with the
// slave transmit word, the AFH window gives 1 with code 25.
FW_TEST(PfalLcChannel, CurrentPiconetNoReceptionPollAndTheSlaveTransmitCheck) {
  diag_test::boot(chip);
  static uint32_t op, rx_ctrl, sync, status, enable, coex, idle, poll_header, gather;
  static uint32_t nothing, with_lmp, afh, afh_code, hold;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    LLM_LinkRecord* link = slave_link();
    // The set-up takes the sync word from the dispatcher's current piconet and leaves the register
    // alone without one.
    SLC_dispatcher.current_piconet = link->piconet;
    SLC_ActivityCtx done{};
    done.link = link;
    pfal_bb_out(BB_RX_CTRL, 0);
    PFAL_LC_SetupCurrentPiconetRx(&done);
    op = pfal_bb_in(BB_OP_A);
    rx_ctrl = pfal_bb_in(BB_RX_CTRL);
    sync = pfal_bb_in(BB_SYNC_WORD_LO);
    // A good-reception status is planted so that the 0 read afterwards shows PFAL_LC_SetupNoRx
    // cleared it.
    pfal_bb_out(BB_RX_STATUS, 0x90);
    PFAL_LC_SetupNoRx();
    status = pfal_bb_in(BB_RX_STATUS);
    enable = pfal_bb_in(BB_INT_ENABLE);
    coex = pfal_bb_in(BB_COEX_WORD);
    idle = PFAL_LC_IdleWord();
    // The sequence argument is wider than a byte on purpose: 0x101 is cut to 0x01, so the header's
    // sequence bit must read 1.
    PFAL_LC_SendPoll(1, 0x101, link);
    poll_header = pfal_xm_in(BB_XM_TX_HEADER);
    gather = pfal_xm_in(BB_XM_TX_GATHER);

    SLC_activity = {};
    SLC_activity.link = link;
    SLC_activity.piconet = link->piconet;
    SLC_activity.descriptor = &SLC_ActivityDescTable[SLC_DESC_ACL_SLAVE];
    // No response owed and both queues empty: this removes the reasons to transmit, so the first
    // check must give 0.
    SLC_frame.response_required = 0;
    BT_BufQueueFlush(&link->tx_queue);
    BT_BufQueueFlush(&link->lm->queues[LLM_Q_LMP_TX]);
    nothing = SLC_TxCheckSlave();
    uint8_t* pdu = BT_BufGet(&BT_StaticPools[BT_POOL_PDU]);
    BT_BufQueuePut(pdu, &link->lm->queues[LLM_Q_LMP_TX]);
    with_lmp = SLC_TxCheckSlave();
    // The PDU is still queued here, so a result of 0 can only come from the hold, which outranks
    // waiting traffic.
    PFAL_LC_holdTx = 1;
    hold = SLC_TxCheckSlave();
    PFAL_LC_holdTx = 0;
    // Emptied again so that the next result of 1 comes from the AFH descriptor and not from the
    // queued PDU.
    BT_BufQueueFlush(&link->lm->queues[LLM_Q_LMP_TX]);
    SLC_activity.descriptor = &SLC_ActivityDescTable[SLC_DESC_AFH];
    afh = SLC_TxCheckSlave();
    afh_code = SLC_activity.ap.coex_activity;
    SLC_activity = {};
  }, 20 * kMs));
  EXPECT_EQ(op, BB_OP_RX_PICONET);
  EXPECT_EQ(rx_ctrl & 0x08, 0x08u);
  EXPECT_EQ(sync, 0xA3A2A1A0u);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(enable & 0x01, 0x01u);
  EXPECT_EQ(coex, idle);
  EXPECT_EQ(poll_header & 0xFF, 1u) << "LT_ADDR";
  EXPECT_EQ(poll_header >> 8 & 0xF, 1u) << "POLL";
  EXPECT_EQ(poll_header >> 17 & 1, 1u) << "ARQN";
  EXPECT_EQ(poll_header >> 18 & 1, 1u) << "SEQN's low bit";
  EXPECT_EQ(gather, pfal_bb_gather_entry(8, BB_XM_ACCESS_CODE));
  EXPECT_EQ(nothing, 0u);
  EXPECT_EQ(with_lmp, 1u);
  EXPECT_EQ(hold, 0u);
  EXPECT_EQ(afh, 1u);
  EXPECT_EQ(afh_code, 25u);
}

// The master's transmit check: a link in a state above 127 or in state 11, or an
// activity with a parameter record, plans a transmission with the master word
// (item 53: byte 5 | priority << 10, or byte 6 without a priority or in
// coexistence mode 1; then 0x4041 | byte 3); descriptors 10, 37, 60 and 61 too,
// 44 and 45 plan one without writing it, any other plans none; the AFH window
// and the voice override plan one as activity 25 with priority 0 and the word
// byte 6 | 0x41 | byte 4.
FW_TEST(PfalLcChannel, TheMasterTransmitCheck) {
  diag_test::boot(chip);
  // The four item bytes are single bits that overlap neither each other, nor 0x4041, nor the
  // priorities used, so the word shows which bytes went into it. A connected link with priority 5
  // gives 0x08 | 0x1400 | 0x40C1 = 0x54C9; the AFH window gives 0x10 | 0x41 | 0x04 = 0x55.
  constexpr uint32_t kB3 = 0x80, kB4 = 0x04, kB5 = 0x08, kB6 = 0x10, kUntouched = 0xDEAD;
  struct Case {
    const char* what;
    uint8_t state;  // of the activity's link; 0: no link
    bool params;
    // 0 stands for no descriptor at all, so entry 0 of the table cannot be chosen by a case.
    uint32_t desc;
    uint8_t priority, coex_mode, override;
    uint32_t planned, word;
    uint8_t code_after, priority_after;
  };
  static const uint32_t kMaster = 0x4041 | kB3;
  // Neighbouring values pin down each limit: state 127 against 128, 12 against 11, descriptor 11
  // against 10 and 36 against 37. The parameter record case has priority 5 but coexistence mode 1,
  // so it must use byte 6 and drop the priority.
  static const Case kCases[] = {
      {"a connected link", 129, false, 0, 5, 0, 0, 1, kB5 | 5u << 10 | kMaster, 7, 5},
      {"state 128", 128, false, 0, 0, 0, 0, 1, kB6 | kMaster, 7, 0},
      {"state 11", 11, false, 0, 5, 0, 0, 1, kB5 | 5u << 10 | kMaster, 7, 5},
      {"state 127", 127, false, 0, 5, 0, 0, 0, kUntouched, 7, 5},
      {"state 12", 12, false, 0, 5, 0, 0, 0, kUntouched, 7, 5},
      {"a parameter record", 0, true, 0, 5, 1, 0, 1, kB6 | kMaster, 7, 5},
      {"descriptor 10", 0, false, 10, 3, 0, 0, 1, kB5 | 3u << 10 | kMaster, 7, 3},
      {"descriptor 37", 0, false, 37, 3, 0, 0, 1, kB5 | 3u << 10 | kMaster, 7, 3},
      {"descriptor 60", 0, false, 60, 3, 0, 0, 1, kB5 | 3u << 10 | kMaster, 7, 3},
      {"descriptor 61", 0, false, 61, 3, 0, 0, 1, kB5 | 3u << 10 | kMaster, 7, 3},
      {"descriptor 44", 0, false, 44, 3, 0, 0, 1, kUntouched, 7, 3},
      {"descriptor 45", 0, false, 45, 3, 0, 0, 1, kUntouched, 7, 3},
      {"descriptor 11", 0, false, 11, 3, 0, 0, 0, kUntouched, 7, 3},
      {"descriptor 36", 0, false, 36, 3, 0, 0, 0, kUntouched, 7, 3},
      {"the AFH window", 0, false, SLC_DESC_AFH, 3, 0, 0, 1, kB6 | 0x41 | kB4, 25, 0},
      {"the voice override", 0, false, 10, 3, 0, 1, 1, kB6 | 0x41 | kB4, 25, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    static const Case* now;
    static uint32_t planned, word;
    static uint8_t code_after, priority_after;
    now = &c;
    ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
      static LLM_LinkRecord link;
      static uint32_t params[8];
      uint8_t* item = BT_CFG_ItemForWrite(53);
      item[3] = kB3, item[4] = kB4, item[5] = kB5, item[6] = kB6;
      // The record is static and outlives a case, so it is blanked before the state is set.
      link = {};
      link.state = now->state;
      SLC_activity = {};
      SLC_activity.link = now->state ? &link : nullptr;
      // The case turns only on the pointer being set; the record's contents stay zero.
      SLC_activity.params = now->params ? params : nullptr;
      SLC_activity.descriptor = now->desc ? &SLC_ActivityDescTable[now->desc] : nullptr;
      SLC_activity.ap.coex_priority = now->priority;
      // 7 differs from 25, so the code read afterwards tells whether the check replaced the
      // activity.
      SLC_activity.ap.coex_activity = 7;
      PFAL_LC_coexMode = now->coex_mode;
      PFAL_LC_voiceOverride = now->override;
      // No expected word equals this marker, which separates descriptors 44 and 45, planned with
      // the register left alone, from cases that write it.
      pfal_bb_out(BB_COEX_WORD, kUntouched);
      planned = SLC_TxCheckMaster();
      word = pfal_bb_in(BB_COEX_WORD);
      code_after = SLC_activity.ap.coex_activity;
      priority_after = SLC_activity.ap.coex_priority;
      // These are globals, so they go back to 0 before the next case or test.
      PFAL_LC_coexMode = 0;
      PFAL_LC_voiceOverride = 0;
      SLC_activity = {};
    }, 20 * kMs));
    EXPECT_EQ(planned, c.planned);
    EXPECT_EQ(word, c.word);
    EXPECT_EQ(code_after, c.code_after);
    EXPECT_EQ(priority_after, c.priority_after);
  }
}
