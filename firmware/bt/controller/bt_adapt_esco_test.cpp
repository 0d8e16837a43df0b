// The eSCO half of packet-type adaptation on a booted firmware: the step's table
// of type changes by error rate, interval and allowed types (the change reaches
// the link manager's procedure, which asks the peer for the new type, and pauses
// the adaptation), the
// counting start and the disabled cases, the tick's period; and the packet-type
// table switch the host's packet types ask for.
#include <gtest/gtest.h>

#include <vector>

#include "bt_adapt.h"
#include "bt_buf.h"
#include "bt_config.h"
#include "bt_hci_fixture.h"
#include "bt_llm.h"
#include "firmware_test.h"
#include "llm_data.h"
#include "llm_lmp.h"
#include "llm_lmp_test_support.h"
#include "llm_sync.h"
#include "llm_test_task.h"

namespace {
// Every eSCO type locally and on the link.
constexpr uint16_t kAllEsco = LLM_SYNC_EV3 | LLM_SYNC_EV5 | LLM_SYNC_2EV3 | LLM_SYNC_3EV3 | LLM_SYNC_2EV5 |
                              LLM_SYNC_3EV5;
void esco_features(uint8_t* f) {
  f[3] |= 0x80;         // eSCO (EV3)
  f[4] |= 0x02;         // EV5
  f[5] |= 0x20 | 0x40 | 0x80;  // EDR eSCO 2 and 3 Mb/s, 3-slot EDR eSCO
}
}  // namespace

FW_TEST(BtAdaptEsco, StepChangesTheTypeByErrorRateIntervalAndAllowedTypes) {
  bt_test::Bt bt(chip);
  struct Case {
    const char* what;
    uint8_t type;  // LMP code
    uint8_t interval;
    uint16_t allowed;
    uint32_t total, good;
    uint16_t wanted;  // 0: no change
  };
  static const Case kCases[] = {
      {"EV3, E 200", 0x07, 6, kAllEsco, 100, 98, LLM_SYNC_2EV3},
      {"EV3, E 201", 0x07, 6, kAllEsco, 10000, 9799, 0},
      {"EV3, E 0 without 2-EV3", 0x07, 6, kAllEsco & ~LLM_SYNC_2EV3, 50, 50, 0},
      {"EV5, E 200", 0x0D, 18, kAllEsco, 100, 98, LLM_SYNC_2EV5},
      {"2-EV3, short interval, E 501", 0x26, 6, kAllEsco, 10000, 9499, LLM_SYNC_EV3},
      {"2-EV3, interval 12, E 501", 0x26, 12, kAllEsco, 10000, 9499, 0},
      {"2-EV3, E 50", 0x26, 12, kAllEsco, 100, 100, LLM_SYNC_3EV3},
      {"3-EV3, interval 12, E 101", 0x37, 12, kAllEsco, 10000, 9899, LLM_SYNC_2EV3},
      {"3-EV3, interval 14, E 101", 0x37, 14, kAllEsco, 10000, 9899, 0},
      {"2-EV5, interval 18, E 501", 0x2C, 18, kAllEsco, 10000, 9499, LLM_SYNC_EV5},
      {"2-EV5, E 0", 0x2C, 16, kAllEsco, 10, 10, LLM_SYNC_3EV5},
      {"3-EV5, E 101", 0x3D, 16, kAllEsco, 10000, 9899, LLM_SYNC_2EV5},
  };
  static const Case* now;
  static uint32_t posted;
  static uint8_t state, requested;
  static uint8_t flags_after, reset_after;
  static uint32_t total_after;
  static LLM_LmRecord* conn;
  llm_test::on_task(chip, [] {
    conn = lmp_test::make_link(true, 1);
    esco_features(LLM_localDevice.features);
    esco_features(conn->proc.remote_features);
    BT_CFG_ItemForWrite(95)[0] = 1;
  });
  ASSERT_NE(conn, nullptr);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    now = &c;
    llm_test::on_task(chip, [] {
      LLM_ScoRecord* r = LLM_syncAllocLink(LLM_SYNC_KIND_ESCO, conn->link, now->allowed, false);
      if (!r) return;
      r->kind = (now->type & 0xF0) ? LLM_SYNC_KIND_ESCO_EDR : LLM_SYNC_KIND_ESCO;
      r->params.tx_type = r->params.rx_type = now->type;
      r->params.t = now->interval;
      r->adapt_flags = LLM_SYNC_ADAPT_ACTIVE | LLM_SYNC_ADAPT_COUNTING;
      r->voice_slot.adapt_total = now->total;
      r->voice_slot.adapt_good = static_cast<uint16_t>(now->good);
      (void)lmp_test::sent(conn);
      posted = BT_EscoStep(r);
      LLM_syncRunDeferred();  // when the link manager has not taken it yet
      state = LLM_scoNeg.state;
      requested = 0;
      for (const lmp_test::Pdu& pdu : lmp_test::sent(conn))
        if (pdu.size() >= 10 && pdu[0] >> 1 == 127 && pdu[1] == 12) requested = pdu[8];
      LLM_syncResetContext(0);
      flags_after = r->adapt_flags;
      reset_after = r->adapt_reset;
      total_after = r->voice_slot.adapt_total;
      LLM_scoFreeRecord(r);
    });
    EXPECT_EQ(posted, now->wanted ? 1u : 0u);
    if (now->wanted) {
      // The link manager's procedure asks the peer for the new type.
      EXPECT_EQ(state, LMP_PROCs_eSCO_CQDDR_PARAM_CHANGE_W4_RESP);
      EXPECT_EQ(requested, LLM_escoTypeToLmp(now->wanted, now->wanted));
      EXPECT_EQ(flags_after & LLM_SYNC_ADAPT_ACTIVE, 0) << "paused until re-armed";
    } else {
      EXPECT_EQ(state, 0);
      EXPECT_NE(flags_after & LLM_SYNC_ADAPT_ACTIVE, 0);
    }
    EXPECT_EQ(total_after, 0u) << "counts reset";
    EXPECT_EQ(reset_after, 2);
  }
}

// The counting starts with the first period that saw a good reception; a period
// without receptions keeps its counts; with eSCO adaptation off nothing changes;
// the tick runs the step once its period has passed, one eSCO change per tick.
FW_TEST(BtAdaptEsco, CountingStartDisabledAndTheTick) {
  bt_test::Bt bt(chip);
  static uint32_t first, second, empty, disabled, kept_total;
  static uint8_t counting_after_first, ticks_after_one;
  static uint8_t asked;
  llm_test::on_task(chip, [] {
    LLM_LmRecord* conn = lmp_test::make_link(true, 1);
    esco_features(LLM_localDevice.features);
    esco_features(conn->proc.remote_features);
    uint8_t* i95 = BT_CFG_ItemForWrite(95);
    i95[0] = 2;
    i95[10] = 0;
    LLM_ScoRecord* r = LLM_syncAllocLink(LLM_SYNC_KIND_ESCO, conn->link, kAllEsco, false);
    r->params.tx_type = r->params.rx_type = 0x07;
    r->params.t = 6;
    r->adapt_flags = LLM_SYNC_ADAPT_ACTIVE;
    auto counts = [r](uint32_t total, uint16_t good) {
      r->voice_slot.adapt_total = total;
      r->voice_slot.adapt_good = good;
    };
    counts(10, 10);
    first = BT_EscoStep(r);
    counting_after_first = r->adapt_flags & LLM_SYNC_ADAPT_COUNTING;
    counts(0, 0);
    empty = BT_EscoStep(r);
    counts(7, 0);
    kept_total = r->voice_slot.adapt_total;
    i95[0] = 0;
    disabled = BT_EscoStep(r);
    i95[0] = 2;
    // Through the tick: one second is not yet the period of two.
    counts(10, 10);
    BT_AdaptTick();
    ticks_after_one = r->adapt_ticks;
    BT_AdaptTick();
    LLM_syncRunDeferred();
    asked = LLM_scoNeg.state;
    second = r->adapt_flags & LLM_SYNC_ADAPT_ACTIVE;
    LLM_syncResetContext(0);
    LLM_scoFreeRecord(r);
  });
  EXPECT_EQ(first, 0u);
  EXPECT_NE(counting_after_first, 0) << "a good reception starts the counting";
  EXPECT_EQ(empty, 0u);
  EXPECT_EQ(kept_total, 7u);
  EXPECT_EQ(disabled, 0u);
  EXPECT_EQ(ticks_after_one, 1);
  EXPECT_EQ(asked, LMP_PROCs_eSCO_CQDDR_PARAM_CHANGE_W4_RESP) << "EV3 at E 0 asks for 2-EV3";
  EXPECT_EQ(second, 0u);
}

// Host packet types with an EDR type on a basic-rate link start the switch to the
// EDR table (LMP_packet_type_table_req 1); without one on an EDR link, the switch
// back (table 0); types that agree with the mode start nothing.
FW_TEST(BtAdaptEsco, PttCheckFollowsTheHostTypes) {
  bt_test::Bt bt(chip);
  static uint32_t up, none, down;
  static std::vector<lmp_test::Pdu> up_pdus, down_pdus;
  llm_test::on_task(chip, [] {
    LLM_LmRecord* conn = lmp_test::make_link(true, 1);
    LLM_localDevice.features[3] |= 0x06;  // EDR ACL 2 and 3 Mb/s
    conn->proc.remote_features[3] |= 0x06;
    (void)lmp_test::sent(conn);
    conn->link->adapt_mode = 0;
    none = BT_PttCheck(conn, 0xCC18);
    up = BT_PttCheck(conn, 0xCC18 | 0x0006);
    up_pdus = lmp_test::sent(conn);
    (void)BT_PttProcedure(conn, 119, nullptr);  // refused: the mode stays
    conn->link->adapt_mode = 1;
    down = BT_PttCheck(conn, 0xCC18);
    down_pdus = lmp_test::sent(conn);
  });
  EXPECT_EQ(none, 0u);
  EXPECT_EQ(up, 1u);
  ASSERT_EQ(up_pdus.size(), 1u);
  EXPECT_EQ(up_pdus[0], (lmp_test::Pdu{127 << 1 | 0, 11, 1}));
  EXPECT_EQ(down, 1u);
  ASSERT_EQ(down_pdus.size(), 1u);
  EXPECT_EQ(down_pdus[0], (lmp_test::Pdu{127 << 1 | 0, 11, 0}));
}
