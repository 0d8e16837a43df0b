// Inquiry on the frame engine and the baseband model: HCI Inquiry ends with
// Inquiry Complete 1.28 s per length unit after it starts, its ID packets go out
// on the inquiry hop of the running train and the trains switch every 8192 ticks;
// one ACL link is served at most every 400 ticks; the FHS fields both ways, the
// inquiry results of each form (repetition mode 3 taken as 1, signal level clamped
// to -100..20 dB), and the extended inquiry response copy bounded by 240 bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bt_buf.h"
#include "bt_config.h"
#include "bt_hci_fixture.h"
#include "bt_llm.h"
#include "diag_test_support.h"
#include "firmware_test.h"
#include "llm_hci_cmd.h"
#include "llm_test_task.h"
#include "pfal_lc.h"
#include "pfal_lc_fhs.h"
#include "pfal_lc_regs.h"
#include "pfal_lc_rxchain.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "slc_inquiry.h"
#include "slc_scheduler.h"
#include "sys_db.h"

namespace {
constexpr uint64_t kMs = 19200;

// The ID packets the model sent: {activity clock, channel}.
struct Id {
  uint32_t clock, channel;
};
std::vector<Id> ids(sim::Chip& chip) {
  std::vector<Id> out;
  for (const auto& p : chip.bt_baseband().sent())
    if ((p.header & 0xFF) == 0x44) out.push_back({p.activity_clock, p.channel});
  return out;
}

void put_fhs(const PFAL_LC_FhsFields& f) {
  uint8_t b[PFAL_LC_FHS_BYTES];
  PFAL_LC_FhsPack(f, b);
  for (uint32_t i = 0; i < PFAL_LC_FHS_BYTES; ++i) out_byte(PFAL_BB_EXCHANGE + BB_XM_RX_PACKET + i, b[i]);
}
}  // namespace

// Inquiry_Length 1 ends 4096 ticks after the inquiry job starts, with Inquiry
// Complete 0 for the host; every ID goes out on the train A inquiry hop of its slot.
// Inquiry_Length 3 switches to train B once, 8192 ticks after the start.
FW_TEST(SlcInquiry, TheInquiryEndsAfterItsLengthAndItsTrainsSwitchEvery8192Ticks) {
  bt_test::Bt bt(chip);
  for (uint8_t length : {1, 3}) {
    SCOPED_TRACE(length);
    const size_t before = ids(chip).size();
    auto ev = bt_test::exchange(bt, {0x01, 0x04, 5, 0x33, 0x8B, 0x9E, length, 0});
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev[0], (bt_test::Bytes{0x0F, 4, 0x00, 1, 0x01, 0x04}));
    const uint64_t asked = chip.clock().counter();
    bt.host.events.clear();
    const bool done = bt.host.wait_events(1, (1400 * length + 200) * kMs);
    ASSERT_TRUE(done);
    EXPECT_LT(chip.clock().counter() - asked, (1280 * length + 20) * kMs);
    ASSERT_EQ(bt.host.events[0], (bt_test::Bytes{0x01, 1, 0x00}));
    std::vector<Id> all = ids(chip);

    std::vector<Id> these(all.begin() + static_cast<long>(before), all.end());
    ASSERT_GT(these.size(), 100u);
    const uint32_t first = these.front().clock;
    // The trains run for the inquiry's length: the last ID goes out in the last
    // frame before the end instant.
    const uint32_t last = (these.back().clock - first) & BT_CLOCK_MASK;
    EXPECT_GE(last, length * 4096u - 8);
    EXPECT_LT(last, length * 4096u);
    size_t b_train = 0;
    for (const Id& id : these) {
      const uint32_t since = (id.clock - first) & BT_CLOCK_MASK;
      if (since > length * 4096u) continue;
      // The train switches at the first frame at or after 8192 ticks.
      const uint8_t train = since >= 8192 + 4 ? 1 : 0;
      if (since >= 8188 && since < 8192 + 4) continue;
      EXPECT_EQ(id.channel, SLC_InquiryChannel(id.clock, train)) << since;
      b_train += train;
    }
    if (length == 3) {
      EXPECT_GT(b_train, 100u);
    } else {
      EXPECT_EQ(b_train, 0u);
    }
  }
}

// During an inquiry one connected ACL link is served when the interleave instant
// has come, and then not again for 400 ticks (125 ms).
FW_TEST(SlcInquiry, AnAclLinkIsServedAtMostEvery400Ticks) {
  diag_test::boot(chip);
  static uint32_t served[4];
  static LLM_LinkRecord* activity_link;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    SLC_SchedulerStop();
    PFAL_LC_StopBaseband();
    SYS_DB_PiconetRecord* p = SYS_DB_piconets[SYS_DB_PICONETS - 1];
    LLM_LinkRecord* link = LLM_linkTable[7].record;
    if (!link) link = LLM_standinAddLink(SYS_DB_PICONETS - 1, LLM_LINK_ACL, 0x81, 7, 1);
    if (!p || !link) return;
    for (LLM_LmRecord*& slot : p->links)
      if (!slot) {
        slot = link->lm;
        break;
      }
    SLC_dispatcher.current_piconet = p;
    SLC_currentClock = 0x1000;
    SLC_ResetInterleave();
    SLC_currentClock = 0x1000 + 399;
    served[0] = SLC_InquiryInterleaveAcl();
    SLC_currentClock = 0x1000 + 400;
    SLC_activity = {};
    served[1] = SLC_InquiryInterleaveAcl();
    activity_link = SLC_activity.link;
    SLC_currentClock = 0x1000 + 400 + 399;
    served[2] = SLC_InquiryInterleaveAcl();
    SLC_currentClock = 0x1000 + 800;
    served[3] = SLC_InquiryInterleaveAcl();
  }, 20 * kMs));
  EXPECT_EQ(served[0], 0u);
  EXPECT_EQ(served[1], 1u);
  ASSERT_NE(activity_link, nullptr);
  EXPECT_EQ(activity_link->handle, 7u);
  EXPECT_EQ(served[2], 0u);
  EXPECT_EQ(served[3], 1u);
}

// The FHS the controller sends for an inquiry: LT_ADDR 0, every header field 0, the
// own LAP, UAP, NAP and class, the bit pair 10 and CLK27-2 = native clock + 2.
// A received FHS gives the peer's address and class; repetition mode 3 is kept as 1.
FW_TEST(SlcInquiry, TheFhsCarriesTheOwnFieldsAndAReceivedOneIsTakenApart) {
  diag_test::boot(chip);
  static PFAL_LC_FhsFields sent;
  static uint32_t native, header, word;
  static uint8_t address[6], peer_class[3], repetition;
  static const uint8_t* own;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    SLC_SchedulerStop();
    PFAL_LC_StopBaseband();
    static const uint8_t kClass[3] = {0x0C, 0x02, 0x5A};
    std::memcpy(LLM_hciSettings.class_of_device, kClass, 3);
    own = BT_CFG_Item(BT_CFG_ITEM_BDADDR);
    native = PFAL_LC_GetNativeClock();
    PFAL_LC_SendFhsInquiry();
    header = pfal_xm_in(BB_XM_TX_HEADER);
    uint8_t b[PFAL_LC_FHS_BYTES];
    for (uint32_t i = 0; i < PFAL_LC_FHS_BYTES; ++i) b[i] = in_byte(PFAL_BB_EXCHANGE + BB_XM_FHS + i);
    sent = PFAL_LC_FhsUnpack(b);
    // A peer's FHS.
    PFAL_LC_FhsFields f{};
    f.lap = 0x563412;
    f.uap = 0x78;
    f.nap = 0xBC9A;
    f.class_of_device = 0x200404;
    f.scan_repetition = 3;
    f.lt_addr = 5;
    f.clock = 0x1234567;
    put_fhs(f);
    LLM_LinkRecord link{};
    link.link_index = 3;
    word = PFAL_LC_ParseFhs(&link, address);
    std::memcpy(peer_class, link.peer_class, 3);
    repetition = PFAL_LC_peerFhs[3].scan_repetition;
  }, 20 * kMs));
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(header & 0xFFFFF, 0x200u) << "TYPE 2, LT_ADDR, FLOW, ARQN and SEQN 0";
  EXPECT_EQ(sent.lap, uint32_t{own[0]} | own[1] << 8 | uint32_t{own[2]} << 16);
  EXPECT_EQ(sent.uap, own[3]);
  EXPECT_EQ(sent.nap, own[4] | own[5] << 8);
  EXPECT_EQ(sent.class_of_device, 0x5A020Cu);
  EXPECT_EQ(sent.scan_period, 2u);
  EXPECT_EQ(sent.lt_addr, 0u);
  const uint32_t clk = ((native + 2) >> 2) & 0x3FFFFFF;
  EXPECT_LE((sent.clock - clk) & 0x3FFFFFF, 1u) << "the native clock + 2 ticks";
  EXPECT_EQ(std::vector<uint8_t>(address, address + 6), (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}));
  EXPECT_EQ(std::vector<uint8_t>(peer_class, peer_class + 3), (std::vector<uint8_t>{0x04, 0x04, 0x20}));
  EXPECT_EQ(repetition, 1u);
  EXPECT_EQ(word & 7, 5u);
  EXPECT_EQ(word >> 3, 0x1234567u);
}

// The inquiry result in each form: form 0 carries the page-scan mode byte, forms 1
// and 2 the signal level instead, clamped to -100..20 dB; the clock offset is the
// FHS's CLK16-2 minus the native clock's bits 16-2, on 15 bits.
FW_TEST(SlcInquiry, InquiryResultsOfEachFormCarryTheirFields) {
  diag_test::boot(chip);
  struct Case {
    uint8_t form;
    uint32_t level_word;  // what the receiver leaves in 0x200: level, gain code in bits 16-17
  };
  // The weakest word (below the receiver's floor) and the strongest (gain code 3
  // with a scale of 200: past +30 dB).
  static const Case kCases[] = {{0, 0x100}, {1, 0}, {1, 0x3FFFF}, {2, 0x100}};
  static uint8_t out[4][20];
  static uint32_t n[4];
  static int32_t levels[4];
  for (uint32_t i = 0; i < 4; ++i) {
    static uint32_t at;
    at = i;
    ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
      SLC_SchedulerStop();
      PFAL_LC_StopBaseband();
      if (uint8_t* radio = BT_CFG_ItemForWrite(BT_CFG_ITEM_RADIO)) radio[16] = 200;
      pfal_bb_out(BB_LEVEL0, kCases[at].level_word);
      PFAL_LC_FhsFields f{};
      f.lap = 0x332211;
      f.uap = 0x44;
      f.nap = 0x6655;
      f.class_of_device = 0x5A020C;
      f.scan_repetition = 3;
      f.scan_period = 3;
      f.scan_mode = 5;
      f.clock = 0x0002345;  // CLK27-2
      put_fhs(f);
      levels[at] = PFAL_LC_ReadSignalLevel();
      n[at] = PFAL_LC_ParseInquiryResult(out[at], kCases[at].form, 0x1000 << 2);
    }, 20 * kMs));
  }
  for (uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const uint8_t* r = out[i];
    EXPECT_EQ(std::vector<uint8_t>(r, r + 6), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
    EXPECT_EQ(r[6], 1u) << "repetition mode 3 taken as 1";
    EXPECT_EQ(r[7], 1u) << "period mode 3 taken as 1";
    const uint8_t* c = r + (kCases[i].form == 0 ? 9 : 8);
    if (kCases[i].form == 0) {
      EXPECT_EQ(r[8], 5u) << "page-scan mode";
    }
    EXPECT_EQ(std::vector<uint8_t>(c, c + 3), (std::vector<uint8_t>{0x0C, 0x02, 0x5A}));
    EXPECT_EQ(c[3] | c[4] << 8, (0x2345 - 0x1000) & 0x7FFF);
    if (kCases[i].form == 0) {
      EXPECT_EQ(n[i], 14u);
    } else {
      EXPECT_EQ(n[i], 14u);
      const int32_t want = levels[i] < -100 ? -100 : levels[i] > 20 ? 20 : levels[i];
      EXPECT_EQ(static_cast<int8_t>(c[5]), want) << levels[i];
    }
  }
  EXPECT_LT(levels[1], -100) << "the weak peer's level is clamped";
  EXPECT_GT(levels[2], 20) << "the strong peer's level is clamped";
}

// The extended inquiry response copy: take 0 zero-fills; a 300-byte reception
// over buffers of 100 bytes is clipped to 240 and the last buffer gives only what
// is left of the 240; a short chain reports a fault and zero-fills the rest.
FW_TEST(SlcInquiry, TheEirCopyIsBoundedBy240Bytes) {
  diag_test::boot(chip);
  struct Case {
    uint32_t take, length, buffers;
    uint32_t copied;  // bytes of data before the zeros
  };
  static const Case kCases[] = {{0, 300, 3, 0}, {1, 300, 3, 240}, {1, 200, 3, 200}, {1, 240, 1, 100}};
  static uint8_t out[4][PFAL_LC_EIR_BYTES + 8];
  static uint32_t left_in_chain[4];
  for (uint32_t i = 0; i < 4; ++i) {
    static uint32_t at;
    at = i;
    ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
      SLC_SchedulerStop();
      PFAL_LC_StopBaseband();
      const Case& c = kCases[at];
      for (PFAL_LC_RxEntry& e : PFAL_LC_rxChain) {
        if (e.payload) BT_BufFree(e.payload - 4);
        e = {};
      }
      for (uint32_t b = 0; b < c.buffers; ++b) {
        uint8_t* buf = BT_BufGet(PFAL_LC_rxPool ? PFAL_LC_rxPool : SYS_DB_aclPool);
        if (!buf) return;
        std::memset(buf + 4, 0x40 + static_cast<int>(b), 100);
        PFAL_LC_rxChain[b] = {100, buf + 4};
      }
      const uint16_t size = PFAL_LC_rxBufferSize;
      PFAL_LC_rxBufferSize = 100;
      SLC_frame.flags = SLC_FF_PAYLOAD_OK | SLC_FF_POST_RX;
      SLC_frame.payload_length = static_cast<uint16_t>(c.length);
      std::memset(out[at], 0xEE, sizeof out[at]);
      PFAL_LC_CopyEir(c.take, out[at]);
      PFAL_LC_rxBufferSize = size;
      SLC_frame.flags = 0;
      left_in_chain[at] = 0;
      for (PFAL_LC_RxEntry& e : PFAL_LC_rxChain) {
        if (!e.payload) continue;
        ++left_in_chain[at];
        BT_BufFree(e.payload - 4);
        e = {};
      }
    }, 20 * kMs));
  }
  for (uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const Case& c = kCases[i];
    for (uint32_t k = 0; k < c.copied; ++k) ASSERT_EQ(out[i][k], 0x40 + k / 100) << k;
    for (uint32_t k = c.copied; k < PFAL_LC_EIR_BYTES; ++k) ASSERT_EQ(out[i][k], 0u) << k;
    EXPECT_EQ(out[i][PFAL_LC_EIR_BYTES], 0xEE) << "nothing past the 240 bytes";
    EXPECT_EQ(left_in_chain[i], c.take ? c.buffers - (c.copied + 99) / 100 : c.buffers);
  }
}

// Room for an extended inquiry response: after it the inquiry goes on (descriptor
// 10 or 37) and it fits unless a protected job is near and no more than its slots
// away (one less with the auxiliary flag); another activity next leaves room only
// for a one-slot packet with the auxiliary flag set.
FW_TEST(SlcInquiry, AnEirFitsOnlyBeforeTheNextProtectedJob) {
  bt_test::Bt bt(chip);
  struct Case {
    uint32_t next_descriptor;
    uint8_t aux, near;
    uint32_t to_protected, slots;
    bool fits;
  };
  const Case cases[] = {
      {10, 0, 0, 0, 5, true},   {37, 0, 1, 6, 5, true},   {10, 0, 1, 5, 5, false},
      {10, 1, 1, 5, 5, true},   {10, 1, 1, 4, 5, false},  {2, 1, 0, 0, 1, true},
      {2, 0, 0, 0, 1, false},   {2, 1, 0, 0, 3, false},
  };
  static std::vector<bool> got;
  got.clear();
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [&cases] {
    BT_BufLock();
    const SLC_ActivityCtx saved = SLC_activity;
    const SLC_DispatcherState d = SLC_dispatcher;
    const uint8_t aux = PFAL_LC_GetAuxFlags();
    for (const Case& c : cases) {
      SLC_activity.descriptor = &SLC_ActivityDescTable[c.next_descriptor];
      PFAL_LC_SetAuxFlags(c.aux);
      SLC_dispatcher.protected_near = c.near;
      SLC_dispatcher.slots_to_protected = c.to_protected;
      got.push_back(SLC_EirFits(c.slots));
    }
    PFAL_LC_SetAuxFlags(aux);
    SLC_dispatcher = d;
    SLC_activity = saved;
    BT_BufUnlock();
  }, 100 * kMs));
  ASSERT_EQ(got.size(), std::size(cases));
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], cases[i].fits) << i;
}
