// ACL receive judgement and delivery on a booted firmware, with the received
// header, payload header, payload and status left in the baseband's registers
// and exchange memory as the hardware leaves them: the answer (ARQN) each
// reception gives, repeats acknowledged but delivered once, errors never
// delivered, a 1021-byte payload reaching the host in receive-buffer fragments
// with PB 2, 1, 1, 1, a payload the chain cannot hold whole refused and its
// repeat delivered, broadcast data with BC 1, the chain's fill against a short
// pool, the slave drift rate in 64 bits, the FHS buffer and an empty chain, the
// limit of ten forced one-slot replies, the end of drift tracking, and the
// receive units of the largest payload.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bt_buf.h"
#include "bt_dbg.h"
#include "bt_hci_fixture.h"
#include "bt_llm.h"
#include "bt_services.h"
#include "diag_test_support.h"
#include "firmware_test.h"
#include "llm_test_task.h"
#include "pfal_lc.h"
#include "pfal_lc_regs.h"
#include "pfal_lc_rxchain.h"
#include "pfal_voice.h"
#include "slc_coex.h"
#include "slc_acl.h"
#include "slc_acl_rx.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "slc_scheduler.h"
#include "sys_db.h"

namespace {
constexpr uint64_t kMs = 19200;
constexpr uint32_t kSync = 0x80, kHeader = 0x10, kHec = 0x02, kCrc = 0x04;

struct Rx {
  uint32_t status;
  uint8_t lt_addr, type, seqn, arqn;
  uint8_t llid;
  uint16_t length;
  bool complete;  // the slot's payload is complete (0x0A8 bit 1)
};

LLM_LinkRecord* g_link;

LLM_LinkRecord* master_link() {
  SLC_SchedulerStop();
  PFAL_LC_StopBaseband();  // the frame chain stays out of the receptions under test
  LLM_LinkRecord* link = LLM_linkTable[9].record;
  if (!link) link = LLM_standinAddLink(3, LLM_LINK_ACL, 0x81, 9, 2);
  link->piconet->lt_slots[2] = link->lm;
  SLC_dispatcher.slots_to_protected = 0xFFFFFFFFu;
  SLC_dispatcher.protected_near = 0;
  return link;
}

// One reception of the link's frame, judged and delivered as the frame chain
// does: receive done, the payload stage, the frame end's delivery.
uint32_t receive(LLM_LinkRecord* link, const Rx& r) {
  SLC_activity = {};
  SLC_activity.link = link;
  SLC_activity.piconet = link->piconet;
  SLC_activity.descriptor = &SLC_ActivityDescTable[SLC_DESC_ACL_MASTER];
  SLC_FrameReset();
  for (uint32_t i = 0; i < r.length; ++i)
    out_byte(PFAL_BB_EXCHANGE + BB_XM_RX_PAYLOAD + i, static_cast<uint8_t>(i * 3 + 1));
  pfal_bb_out(BB_RX_HEADER, pfal_bb_tx_header(r.type, 1, r.lt_addr, r.seqn, r.arqn));
  pfal_bb_out(BB_RX_PAYLOAD_HEADER, pfal_bb_tx_payload_header(r.length, 1, r.llid));
  pfal_bb_out(BB_RX_STATUS, r.status);
  if (r.complete) pfal_bb_out(BB_ABORT, 1);  // the slot is over: bit 1 reads set
  const uint32_t slots = SLC_AclRxDone(&SLC_frame.snapshot);
  if (slots) SLC_frame.rx_armed = 1;
  (void)SLC_PostRxCommon(&SLC_frame.snapshot);
  SLC_LinkFrameStatistics(&SLC_frame.snapshot);
  pfal_bb_out(BB_RX_STATUS, 0);  // the frame chain's next frame hears nothing
  return slots;
}
}  // namespace

FW_TEST(SlcAclRx, EachReceptionGivesItsAnswerAndOnlyGoodNewPayloadsReachTheHost) {
  bt_test::Bt bt(chip);
  struct Case {
    const char* what;
    Rx rx;
    uint8_t want_arqn;
    size_t want_delivered;  // host packets after this reception, in all
  };
  static const Case kCases[] = {
      {"good DH1 with LLID 2", {kSync | kHeader, 2, 4, 1, 0, 2, 20, true}, 1, 1},
      {"the same SEQN again: acknowledged, not delivered", {kSync | kHeader, 2, 4, 1, 0, 2, 20, true}, 1, 1},
      {"CRC error: NAK", {kSync | kHeader | kCrc, 2, 4, 0, 0, 2, 20, true}, 0, 1},
      {"HEC error: NAK", {kSync | kHeader | kHec, 2, 4, 0, 0, 2, 20, true}, 0, 1},
      {"another LT_ADDR: NAK to the expected link", {kSync | kHeader, 5, 4, 0, 0, 2, 20, true}, 0, 1},
      {"nothing heard", {0, 0, 0, 0, 0, 0, 0, false}, 0, 1},
      {"the CRC-failed packet repeated well", {kSync | kHeader, 2, 4, 0, 0, 2, 20, true}, 1, 2},
      {"a POLL needs no acknowledgement", {kSync | kHeader, 2, 1, 1, 0, 0, 0, false}, 0, 2},
  };
  static const Case* now;
  static uint8_t arqn;
  static uint32_t hec_before, hec_after;
  hec_before = SLC_aclRxStats.hec_errors;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    now = &c;
    ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
      g_link = master_link();
      if (now == kCases) SLC_AclLinkReset(g_link);
      g_link->arqn_to_send = 0xEE;
      (void)receive(g_link, now->rx);
      arqn = g_link->arqn_to_send;
      hec_after = SLC_aclRxStats.hec_errors;
    }, 20 * kMs));
    bt.host.wait_acl(c.want_delivered, 20 * kMs);
    chip.run_for(2 * kMs);
    bt.host.collect();
    EXPECT_EQ(arqn, c.want_arqn);
    EXPECT_EQ(bt.host.acl_in.size(), c.want_delivered);
  }
  EXPECT_EQ(hec_after - hec_before, 1u);
  ASSERT_EQ(bt.host.acl_in.size(), 2u);
  for (const bt_test::Bytes& p : bt.host.acl_in) {
    ASSERT_EQ(p.size(), 24u);
    EXPECT_EQ(p[0], 9);
    EXPECT_EQ(p[1] >> 4, 2) << "PB 2, BC 0";
    EXPECT_EQ(p[2] | p[3] << 8, 20);
    EXPECT_EQ(p[4], 1);
    EXPECT_EQ(p[23], 19 * 3 + 1);
  }
}

// A 1021-byte payload in a 3-DH5 reaches the host in receive-buffer fragments
// with PB 2, 1, 1, 1 (335, 335, 335 and 16: the buffers' usable 335 bytes). With
// fewer chain buffers than it needs it is refused whole
// (NAK, nothing delivered), and its repeat is delivered whole. Broadcast data
// carries BC 1.
FW_TEST(SlcAclRx, AWholePayloadOrNothingReachesTheHost) {
  bt_test::Bt bt(chip);
  static uint8_t arqn[3];
  static uint32_t chain_before_refusal;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    g_link = master_link();
    SLC_AclLinkReset(g_link)->kind = 1;  // EDR
    const Rx big = {kSync | kHeader, 2, 15, 1, 0, 2, 1021, true};
    (void)receive(g_link, big);
    arqn[0] = g_link->arqn_to_send;
  }, 20 * kMs));
  ASSERT_TRUE(bt.host.wait_acl(4, 50 * kMs));
  ASSERT_EQ(bt.host.acl_in.size(), 4u);
  const uint16_t want_len[] = {335, 335, 335, 16};
  const uint8_t want_pb[] = {2, 1, 1, 1};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(bt.host.acl_in[i][2] | bt.host.acl_in[i][3] << 8, want_len[i]) << i;
    EXPECT_EQ(bt.host.acl_in[i][1] >> 4, want_pb[i]) << i;
  }
  EXPECT_EQ(arqn[0], 1);
  bt.host.acl_in.clear();
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    PFAL_LC_rxWanted = 2;  // the chain holds 670 bytes: the next 1021 do not fit
    const Rx big = {kSync | kHeader, 2, 15, 0, 0, 2, 1021, true};
    (void)receive(g_link, big);
    chain_before_refusal = PFAL_LC_rxChainSpace;
    arqn[1] = g_link->arqn_to_send;
    PFAL_LC_rxWanted = 4;
    (void)receive(g_link, big);  // the repeat, with room
    arqn[2] = g_link->arqn_to_send;
    const Rx broadcast = {kSync | kHeader, 0, 4, 1, 0, 2, 10, true};
    g_link->lt_addr = 2;
    g_link->piconet->lt_slots[0] = g_link->lm;
    (void)receive(g_link, broadcast);
    g_link->piconet->lt_slots[0] = nullptr;
  }, 20 * kMs));
  EXPECT_EQ(chain_before_refusal, 670u);
  EXPECT_EQ(arqn[1], 0) << "refused: NAK";
  EXPECT_EQ(arqn[2], 1);
  ASSERT_TRUE(bt.host.wait_acl(4, 50 * kMs));
  chip.run_for(5 * kMs);
  bt.host.collect();
  ASSERT_EQ(bt.host.acl_in.size(), 4u) << "only the repeat's four fragments, whole";
  EXPECT_EQ(bt.host.acl_in[3][2] | bt.host.acl_in[3][3] << 8, 16);
}

// The chain against a pool with 2 free buffers and 5 wanted: 2 entries, the
// pool-low bit 4 of register 0x1A4 set, the free count 2, the terminator after
// them; with enough buffers the bit clears.
FW_TEST(SlcAclRx, AShortPoolGivesAShortChainAndSignalsIt) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static uint32_t entries, free_count, reg_short, reg_full, terminator_null;
  host.component([] {
    SLC_SchedulerStop();
    std::vector<uint8_t*> held;
    BT_BufPool* p = SYS_DB_aclPool;
    for (uint32_t i = 0; i < PFAL_LC_RX_CHAIN; ++i) {
      if (uint8_t* b = PFAL_LC_rxChain[i].payload) BT_BufFree(b - 4);
      PFAL_LC_rxChain[i] = {};
    }
    while (p->free_count > 2) held.push_back(BT_BufGet(p));
    PFAL_LC_rxWanted = 5;
    PFAL_LC_ResetRxFrame();
    entries = PFAL_LC_Ctx.rx_chain_buffers;
    free_count = PFAL_LC_Ctx.rx_free_buffers;
    reg_short = pfal_bb_in(BB_REG_1A4) & 0x10;
    terminator_null = PFAL_LC_rxChain[2].payload == nullptr;
    for (uint8_t* b : held) BT_BufFree(b);
    PFAL_LC_ResetRxFrame();
    reg_full = pfal_bb_in(BB_REG_1A4) & 0x10;
    PFAL_LC_rxWanted = 4;
  });
  EXPECT_EQ(entries, 2u);
  EXPECT_EQ(free_count, 2u);
  EXPECT_EQ(reg_short, 0x10u);
  EXPECT_TRUE(terminator_null);
  EXPECT_EQ(reg_full, 0u);
}

// The drift rate 1600 x |accumulated| / elapsed of a slave piconet, near the
// bound of the accumulated correction, where a 32-bit product would wrap.
FW_TEST(SlcAclRx, TheSlaveDriftRateDoesNotWrapNearItsBound) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static int32_t rate_pos, rate_neg;
  static uint32_t valid, too_early;
  host.component([] {
    SYS_DB_PiconetRecord* p = SYS_DB_piconets[0];
    const uint8_t role = p->role;
    p->role = 1;
    LLM_LinkRecord* link = LLM_linkTable[9].record ? LLM_linkTable[9].record
                                                   : LLM_standinAddLink(0, LLM_LINK_ACL, 0x81, 9, 1);
    p->lt_slots[1] = link->lm;
    SYS_DB_DriftTrack& t = p->drift;
    t.lp_flags[0] = 1;
    t.rate_valid = 1;
    t.first = 1000;
    t.last = 1000 + 800000;
    t.accumulated = 0x70000000;
    valid = SLC_SlaveDriftRate(p);
    rate_pos = t.rate;
    t.accumulated = -0x70000000;
    (void)SLC_SlaveDriftRate(p);
    rate_neg = t.rate;
    t.last = t.first + 100;
    too_early = SLC_SlaveDriftRate(p);
    p->lt_slots[1] = nullptr;
    p->role = role;
  });
  const int64_t want = 1600LL * 0x70000000LL / 800000;
  EXPECT_EQ(valid, 1u);
  EXPECT_EQ(rate_pos, want);
  EXPECT_EQ(rate_neg, -want);
  EXPECT_EQ(too_early, 1u);
}

// The frame reset holds an FHS buffer ready; the FHS received is handed over in
// it once, and a second take without a reset reports a fault. An LE reception
// fills the first chain entry; taking from an empty chain reports one fault and
// gives null.
FW_TEST(SlcAclRx, TheFhsBufferIsHandedOverOnceAndAnEmptyChainFaults) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static bool fhs_ok, le_ok;
  static uint8_t* second;
  static uint8_t* from_empty;
  static uint32_t faults_fhs, faults_empty;
  host.component([] {
    (void)master_link();
    PFAL_LC_ResetRxFrame();
    for (uint32_t i = 0; i < 18; ++i) out_byte(PFAL_BB_EXCHANGE + BB_XM_RX_FHS + i, static_cast<uint8_t>(0x40 + i));
    for (uint32_t i = 0; i < 32; ++i) out_byte(PFAL_BB_EXCHANGE + BB_XM_RX_PAYLOAD + i, static_cast<uint8_t>(0x80 + i));
    uint8_t* fhs = PFAL_LC_TakeFhsBuffer();
    fhs_ok = fhs != nullptr;
    for (uint32_t i = 0; fhs && i < 18; ++i) fhs_ok &= fhs[2 + i] == 0x40 + i;
    if (fhs) BT_BufFree(fhs);
    const uint32_t f0 = PFAL_DBG_GetFaultRecord()->count;
    second = PFAL_LC_TakeFhsBuffer();
    faults_fhs = PFAL_DBG_GetFaultRecord()->count - f0;
    PFAL_LC_CopyLeRxToChain();
    le_ok = PFAL_LC_rxChain[0].payload != nullptr;
    for (uint32_t i = 0; le_ok && i < 32; ++i) le_ok &= PFAL_LC_rxChain[0].payload[i] == 0x80 + i;
    for (uint32_t i = 0; i < PFAL_LC_RX_CHAIN; ++i)
      if (PFAL_LC_rxChain[i].payload) BT_BufFree(PFAL_LC_TakeRxBuffer());
    const uint32_t f1 = PFAL_DBG_GetFaultRecord()->count;
    from_empty = PFAL_LC_TakeRxBuffer();
    faults_empty = PFAL_DBG_GetFaultRecord()->count - f1;
    PFAL_LC_ResetRxFrame();
  });
  EXPECT_TRUE(fhs_ok);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(faults_fhs, 1u);
  EXPECT_TRUE(le_ok);
  EXPECT_EQ(from_empty, nullptr);
  EXPECT_EQ(faults_empty, 1u);
}

// A multi-slot reception that would overrun a protected job close ahead forces a
// one-slot reply (the payload aborted) ten times on a link, not an eleventh.
FW_TEST(SlcAclRx, OnlyTenOverlapsOfALinkForceAOneSlotReply) {
  bt_test::Bt bt(chip);
  static uint32_t aborted[12];
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    g_link = master_link();
    SLC_AclLinkReset(g_link);
    for (uint32_t i = 0; i < 12; ++i) {
      SLC_dispatcher.protected_near = 1;
      SLC_dispatcher.slots_to_protected = 2;
      const Rx dh5 = {kSync | kHeader, 2, 15, static_cast<uint8_t>(i & 1), 0, 2, 200, true};
      (void)receive(g_link, dh5);
      aborted[i] = SLC_frame.flags & SLC_FF_ABORTED;
    }
    SLC_dispatcher.protected_near = 0;
    SLC_dispatcher.slots_to_protected = 0xFFFFFFFFu;
  }, 20 * kMs));
  for (uint32_t i = 0; i < 10; ++i) EXPECT_NE(aborted[i], 0u) << i;
  EXPECT_EQ(aborted[10], 0u);
  EXPECT_EQ(aborted[11], 0u);
}

// Slave drift tracking stops, and tells the scheduler once, after 25 corrections
// or when its window reaches 16001 ticks.
FW_TEST(SlcAclRx, DriftTrackingStopsAfter25CorrectionsOrA16001TickWindow) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static uint32_t applied[2], stops[2];
  static uint8_t state[2], corrections;
  host.component([] {
    SYS_DB_PiconetRecord* p = SYS_DB_piconets[0];
    p->role = 1;
    LLM_LinkRecord* link = LLM_standinAddLink(0, LLM_LINK_ACL, 0x81, 9, 1);
    SLC_frame.snapshot.link = link;
    for (uint32_t run = 0; run < 2; ++run) {
      SLC_SlaveDriftReset(p);
      p->drift.rate = 1 << 20;
      const uint32_t s0 = bt_standin_calls.drift_stops;
      applied[run] = 0;
      for (uint32_t i = 0; i < 30 && p->drift.state != 2; ++i) {
        const uint32_t now = SYS_DB_GetNativeClock();
        p->drift.last = (now - 700) & BT_CLOCK_MASK;  // 700 ticks since the last correction
        if (run == 1 && i == 3) p->drift.window_start = (now - 16001) & BT_CLOCK_MASK;
        applied[run] += SLC_SlaveDriftStep();
      }
      state[run] = p->drift.state;
      stops[run] = bt_standin_calls.drift_stops - s0;
      if (run == 0) corrections = p->drift.corrections;
    }
  });
  EXPECT_EQ(applied[0], 25u);
  EXPECT_EQ(corrections, 25u);
  EXPECT_EQ(applied[1], 4u) << "the fourth correction finds the window full";
  for (uint32_t run = 0; run < 2; ++run) {
    EXPECT_EQ(state[run], 2u) << run;
    EXPECT_EQ(stops[run], 1u) << run;
  }
}

// The receive units of the largest payload both sides' packet types allow.
FW_TEST(SlcAclRx, MaxPacketUnitsFollowTheLargestPayloadBothSidesAllow) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static uint8_t units[3];
  host.component([] {
    static LLM_LmRecord a, b;
    const uint8_t edr[8] = {0x03, 0, 0, 0x06, 0x80, 0x01, 0, 0};  // 3- and 5-slot, 2 and 3 Mb/s
    const uint8_t basic[8] = {0x03, 0, 0, 0, 0, 0, 0, 0};
    const uint8_t none[8] = {};
    const uint16_t unit = SLC_rxUnits.unit;
    SLC_SetRxUnitSize(100);
    std::memcpy(a.proc.remote_features, edr, 8);
    std::memcpy(b.proc.remote_features, edr, 8);
    units[0] = SLC_MaxPacketUnits(&a, &b);
    std::memcpy(b.proc.remote_features, basic, 8);
    units[1] = SLC_MaxPacketUnits(&a, &b);
    std::memcpy(a.proc.remote_features, none, 8);
    units[2] = SLC_MaxPacketUnits(&a, &b);
    if (unit) SLC_SetRxUnitSize(unit);
  });
  EXPECT_EQ(units[0], 11u) << "3-DH5: 1021 bytes";
  EXPECT_EQ(units[1], 4u) << "DH5: 339 bytes";
  EXPECT_EQ(units[2], 1u) << "27 bytes";
}

// Each packet type both sides support gives its largest payload, the longest type
// first: 3-DH5 1021, 2-DH5 679, 3-DH3 552, 2-DH3 367, 3-DH1 83, 2-DH1 54, DH5 339,
// DH3 183, else DH1 27 bytes; counted in 8-byte units and in units that divide the
// payload exactly (none at most 335 divides 1021 or 367).
FW_TEST(SlcAclRx, EachPacketTypeGivesItsLargestPayload) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  struct Row {
    const char* what;
    uint8_t f0, f3, f4, f5;  // feature bytes: slots, EDR rates, EDR 3 and 5 slots
    uint16_t payload, divisor;
  };
  static const Row kRows[] = {
      {"3-DH5", 0, 0x04, 0, 1, 1021, 0}, {"2-DH5", 0, 0x02, 0, 1, 679, 97}, {"3-DH3", 0, 0x04, 0x80, 0, 552, 69},
      {"2-DH3", 0, 0x02, 0x80, 0, 367, 0}, {"3-DH1", 0, 0x04, 0, 0, 83, 83}, {"2-DH1", 0, 0x02, 0, 0, 54, 54},
      {"DH5", 2, 0, 0, 0, 339, 113},       {"DH3", 1, 0, 0, 0, 183, 61},     {"DH1", 0, 0, 0, 0, 27, 27}};
  static uint8_t in8[std::size(kRows)], exact[std::size(kRows)];
  static uint32_t refused_faults, refused_unit;
  host.component([] {
    static LLM_LmRecord a, b;
    const SLC_RxUnits kept = SLC_rxUnits;
    // A unit of 0 or past the ACL buffers' usable payload is refused with a fault.
    const uint32_t f0 = PFAL_DBG_GetFaultRecord()->count;
    SLC_SetRxUnitSize(0);
    SLC_SetRxUnitSize(static_cast<uint16_t>(SYS_DB_aclUsablePayload + 1));
    refused_faults = PFAL_DBG_GetFaultRecord()->count - f0;
    refused_unit = SLC_rxUnits.unit == kept.unit;
    for (size_t i = 0; i < std::size(kRows); ++i) {
      const Row& r = kRows[i];
      for (LLM_LmRecord* m : {&a, &b}) {
        std::memset(m->proc.remote_features, 0, 8);
        m->proc.remote_features[0] = r.f0;
        m->proc.remote_features[3] = r.f3;
        m->proc.remote_features[4] = r.f4;
        m->proc.remote_features[5] = r.f5;
      }
      SLC_rxUnits.unit = 8;
      in8[i] = SLC_MaxPacketUnits(&a, &b);
      SLC_rxUnits.unit = r.divisor ? r.divisor : 8;
      exact[i] = SLC_MaxPacketUnits(&a, &b);
    }
    SLC_rxUnits = kept;
  });
  for (size_t i = 0; i < std::size(kRows); ++i) {
    const Row& r = kRows[i];
    EXPECT_EQ(in8[i], (r.payload + 7) / 8) << r.what;
    if (r.divisor) {
      EXPECT_EQ(exact[i], r.payload / r.divisor) << r.what;
    }
  }
  EXPECT_EQ(refused_faults, 2u);
  EXPECT_EQ(refused_unit, 1u) << "the unit stays";
}

// The coexistence window after a reception: a late-started activity (mode flag
// bit 1, bit 0 clear) with a voice record whose link is in the piconet the
// controller masters has the coexistence manager compute the window, with the
// distance to the record's next instant and the flag of either configuration
// flag; a voice link in a slave piconet asks for it through parameter byte 4; the
// voice entry does nothing while the link controller's coexistence inhibit is set.
FW_TEST(SlcAclRx, TheCoexistenceWindowFollowsTheVoiceRecord) {
  diag_test::boot(chip);
  struct Case {
    const char* what;
    uint8_t mode_flags, piconet_role, config_flag, inhibit;
    bool voice_entry;
    bool want_call;
    uint32_t want_flag;
    uint8_t want_byte4;
  };
  static const Case kCases[] = {
      {"master piconet: computed", 0x02, 0, 0, 0, false, true, 0, 0},
      {"master piconet, a configuration flag: flag 1", 0x02, 0, 1, 0, false, true, 1, 0},
      {"slave piconet: asked through byte 4", 0x02, 1, 0, 0, false, false, 0, 1},
      {"a reserved instance: nothing", 0x03, 0, 0, 0, false, false, 0, 0},
      {"not late: nothing", 0x04, 0, 0, 0, false, false, 0, 0},
      {"the voice entry: computed", 0x06, 0, 0, 0, true, true, 0, 0},
      {"the voice entry, inhibited: nothing", 0x06, 0, 0, 1, true, false, 0, 0},
  };
  static const Case* now;
  static std::vector<std::pair<uint32_t, uint32_t>> calls;
  static uint32_t want_ticks;
  static uint8_t byte4;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    now = &c;
    ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
      static SLC_VoiceSlot voice;
      static LLM_LinkRecord voice_link;
      static SYS_DB_PiconetRecord voice_piconet;
      voice = {};
      voice_link = {};
      voice_piconet = {};
      voice_piconet.role = now->piconet_role;
      voice_link.piconet = &voice_piconet;
      voice.connection = &voice_link;
      voice.timing.next = 0x1234;
      LLM_LinkRecord* link = master_link();
      SLC_ActivityCtx& a = SLC_frame.snapshot;
      a = {};
      a.link = link;
      a.piconet = link->piconet;
      a.descriptor = &SLC_ActivityDescTable[31];
      a.params = &voice;
      a.mode_flags = now->mode_flags;
      SLC_coexWindowFlags[1] = now->config_flag;
      PFAL_LC_coexInhibit = now->inhibit;
      calls.clear();
      const SLC_CoexDataPlane saved = SLC_coex;
      SLC_coex.compute_next_window = [](uint32_t flag, uint32_t ticks) { calls.push_back({flag, ticks}); };
      want_ticks = ((0x1234 | 0x10000000u) - SYS_DB_GetPiconetClock(link->piconet)) & BT_CLOCK_MASK;
      if (now->voice_entry) SLC_CoexNextWindowVoice();
      else SLC_CoexNextWindow();
      SLC_coex = saved;
      byte4 = a.ap.coex_window;
      a = {};
      SLC_coexWindowFlags[1] = 0;
      PFAL_LC_coexInhibit = 0;
    }, 20 * kMs));
    ASSERT_EQ(calls.size(), c.want_call ? 1u : 0u);
    if (c.want_call) {
      EXPECT_EQ(calls[0].first, c.want_flag);
      EXPECT_EQ(calls[0].second, want_ticks);
    }
    EXPECT_EQ(byte4, c.want_byte4);
  }
}

// A key refresh waiting on an encrypted link: the receive set-up loads the
// link's (new) key into the E0 key registers before the window, and clears the
// waiting bit; a link with no refresh waiting keeps the registers as they are.
FW_TEST(SlcAclRx, AWaitingKeyRefreshLoadsTheLinksKeyBeforeTheWindow) {
  diag_test::boot(chip);
  static uint32_t words[2][4];
  static uint8_t state_after[2];
  for (uint32_t waiting = 0; waiting < 2; ++waiting) {
    static uint32_t w;
    w = waiting;
    ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
      static LLM_SecurityRecord sec;
      sec = {};
      for (uint32_t i = 0; i < 16; ++i) sec.key[i] = static_cast<uint8_t>(0xA0 + i);
      LLM_LinkRecord* link = master_link();
      void* const saved_security = link->lm->security;
      const uint16_t saved_mode = link->mode_word;
      const uint8_t saved_enc = link->enc_flags, saved_flags = link->lm->proc.conn_flags;
      link->lm->security = &sec;
      link->mode_word = static_cast<uint16_t>(link->mode_word | 1);
      link->enc_flags |= 0x02;
      // The mark the link manager's encryption start leaves in the connection flags.
      uint8_t& flags = link->lm->proc.conn_flags;
      flags = static_cast<uint8_t>(w ? flags | 0x40 : flags & ~0x40);
      for (uint32_t i = 0; i < 4; ++i) pfal_bb_out(BB_ENC_KEY + 4 * i, 0x5A5A5A5A);
      SLC_ActivityCtx& a = SLC_frame.snapshot;
      a = {};
      a.link = link;
      a.piconet = link->piconet;
      a.descriptor = &SLC_ActivityDescTable[SLC_DESC_ACL_MASTER];
      (void)SLC_RxSetupAcl(&a);
      for (uint32_t i = 0; i < 4; ++i) words[w][i] = pfal_bb_in(BB_ENC_KEY + 4 * i);
      state_after[w] = link->lm->proc.conn_flags;
      a = {};
      link->lm->security = saved_security;
      link->mode_word = saved_mode;
      link->enc_flags = saved_enc;
      link->lm->proc.conn_flags = saved_flags;
    }, 20 * kMs));
  }
  EXPECT_EQ(words[0][0], 0x5A5A5A5Au) << "no refresh waiting: the registers keep what they held";
  EXPECT_EQ(state_after[0] & 0x40, 0);
  const uint32_t want[4] = {0xA3A2A1A0, 0xA7A6A5A4, 0xABAAA9A8, 0xAFAEADAC};  // key byte 0 lowest
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(words[1][i], want[i]) << "word " << i;
  EXPECT_EQ(state_after[1] & 0x40, 0) << "the waiting bit is cleared";
}
