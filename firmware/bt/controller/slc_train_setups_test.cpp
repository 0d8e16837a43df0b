// The slot set-ups of the page, inquiry and scan trains and of the synchronization
// train's data packet, on the booted image: the operation codes each writes to op A
// and op B, the train counter and its register, the receive window, the receive
// block and the link controller's slot flags. Each row starts from the same
// registers, so a write a set-up leaves out shows as the starting value.
#include <gtest/gtest.h>

#include <functional>

#include "diag_test_support.h"
#include "firmware_test.h"
#include "pfal_lc.h"
#include "pfal_lc_regs.h"
#include "slc_csb.h"
#include "slc_inquiry.h"
#include "slc_page.h"
#include "slc_scan.h"

namespace {

constexpr uint32_t kUntouched = 0x5A;  // op A, op B, 0x06C and 0x0B8 before each row
constexpr uint32_t kKeep = 0xFFFFFFFF;  // the row does not look at the value

struct Seen {
  uint32_t op_a, op_b, train_reg, rx_window, rx_ctrl, mode, block_ptr, enable, channel;
  uint8_t counter, combined, rx_only;
};
Seen seen;

void run_row(const std::function<void()>& setup, uint8_t rx_only_before) {
  for (uint32_t r : {BB_OP_A, BB_OP_B, BB_TRAIN_COUNTER, BB_RX_WINDOW}) pfal_bb_out(r, kUntouched);
  pfal_bb_out(BB_RX_CTRL, 0);
  pfal_bb_out(BB_MODE, 0);
  pfal_bb_out(BB_BLOCK_PTR, 0);
  pfal_bb_out(BB_INT_ENABLE, 0);
  pfal_bb_out(BB_CURRENT_CHANNEL, 0);
  PFAL_LC_Ctx.train_counter = 5;
  PFAL_LC_Ctx.txrx_slot_armed = 0;
  PFAL_LC_Ctx.rx_slot_armed = rx_only_before;
  setup();
  seen = {pfal_bb_in(BB_OP_A),    pfal_bb_in(BB_OP_B),   pfal_bb_in(BB_TRAIN_COUNTER),  pfal_bb_in(BB_RX_WINDOW),
          pfal_bb_in(BB_RX_CTRL), pfal_bb_in(BB_MODE),   pfal_bb_in(BB_BLOCK_PTR),      pfal_bb_in(BB_INT_ENABLE),
          pfal_bb_in(BB_CURRENT_CHANNEL), PFAL_LC_Ctx.train_counter, PFAL_LC_Ctx.txrx_slot_armed,
          PFAL_LC_Ctx.rx_slot_armed};
  // Nothing of the row goes on the air.
  pfal_bb_out(BB_OP_A, 0);
  pfal_bb_out(BB_OP_B, 0);
  pfal_bb_out(BB_ABORT, 1);
}

}  // namespace

FW_TEST(SlcTrainSetups, EachSetUpWritesItsOperationsCounterWindowAndFlags) {
  diag_test::boot(chip, 230);
  diag_test::Host host(chip);
  constexpr uint32_t kBlock = PFAL_BB_EXCHANGE + BB_XM_BLOCK;
  static uint32_t sync_train_channel;
  host.component([] { sync_train_channel = SLC_SyncTrainChannel(); });
  const struct Row {
    const char* name;
    std::function<void()> setup;
    uint8_t rx_only_before;
    uint32_t op_a, op_b, train_reg, rx_window;
    bool rx_bit3;
    uint32_t mode, block_ptr, enable;
    uint8_t counter, combined, rx_only;
    bool channel;  // the set-up programs a channel
  } kRows[] = {
      {"PageId", [] { PFAL_LC_SetupPageId(); }, 0, 0x41, 0x41, kUntouched, kUntouched, false, 0, 0, 0, 5, 0, 0, true},
      {"PageIdRepeat", [] { PFAL_LC_SetupPageIdRepeat(); }, 0, 0x4E, kUntouched, 6, kUntouched, false, 0, 0, 0, 6, 0, 0,
       true},
      {"PageResponseRx", [] { PFAL_LC_SetupPageResponseRx(); }, 0, 0x44, 0x44, kUntouched, kUntouched, true, 0, 0, 0, 5,
       1, 0, false},
      {"PageResponseRxBuf", [] { PFAL_LC_SetupPageResponseRxBuf(); }, 0, 0x44, kUntouched, kUntouched, 0, true, 0,
       kBlock, 0, 5, 0, 0, false},
      {"LinkIdTx", [] { PFAL_LC_SetupLinkIdTx(nullptr); }, 0, 0x41, kUntouched, kUntouched, kUntouched, false, 0, 0, 0,
       5, 0, 0, false},
      {"InquiryId", [] { PFAL_LC_SetupInquiryId(); }, 0, 0x41, 0x41, kUntouched, kUntouched, false, 0, 0, 0, 5, 0, 0,
       true},
      {"InquiryRx", [] { PFAL_LC_SetupInquiryRx(); }, 0, 0x43, 0x43, kUntouched, 0, true, 0, kBlock, 0, 5, 1, 0, false},
      {"InquiryRxHalf, first", [] { PFAL_LC_SetupInquiryRxHalf(); }, 0, kUntouched, 0x03, kUntouched, 0, true, 0,
       kBlock, 0, 5, 0, 1, false},
      {"InquiryRxHalf, armed", [] { PFAL_LC_SetupInquiryRxHalf(); }, 1, 0x03, kUntouched, kUntouched, 0, true, 0,
       kBlock, 0, 5, 0, 1, false},
      {"ScanWaitIq", [] { PFAL_LC_SetupScanWaitIq(); }, 0, kUntouched, 0x40, 0, kUntouched, false, 0x22, 0, 0, 0, 0, 0,
       false},
      {"ResponseSlot", [] { PFAL_LC_SetupResponseSlot(); }, 0, 0x43, 0x03, 6, 0, true, 0, 0, 0x04, 6, 1, 0, false},
      {"TrainDataTx 0", [] { PFAL_LC_SetupTrainDataTx(0); }, 0, 0x4E, kUntouched, kUntouched, kUntouched, false, 0, 0,
       0, 5, 0, 0, true},
      {"TrainDataTx 1", [] { PFAL_LC_SetupTrainDataTx(1); }, 0, 0x6E, kUntouched, kUntouched, kUntouched, false, 0, 0,
       0, 5, 0, 0, true},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    static const Row* row;
    row = &r;
    host.component([] { run_row(row->setup, row->rx_only_before); });
    EXPECT_EQ(seen.op_a, r.op_a);
    EXPECT_EQ(seen.op_b, r.op_b);
    EXPECT_EQ(seen.train_reg, r.train_reg);
    EXPECT_EQ(seen.rx_window, r.rx_window);
    EXPECT_EQ((seen.rx_ctrl >> 3) & 1, r.rx_bit3 ? 1u : 0u);
    EXPECT_EQ(seen.mode, r.mode);
    EXPECT_EQ(seen.block_ptr, r.block_ptr);
    EXPECT_EQ(seen.enable & 0x04, r.enable);
    EXPECT_EQ(seen.counter, r.counter);
    EXPECT_EQ(seen.combined, r.combined);
    EXPECT_EQ(seen.rx_only, r.rx_only);
    if (r.channel) EXPECT_NE(seen.channel, 0u) << "a channel programmed";
    else EXPECT_EQ(seen.channel, 0u);
  }
  // The synchronization train's data packet goes on the train's current channel.
  host.component([] { run_row([] { PFAL_LC_SetupTrainDataTx(1); }, 0); });
  EXPECT_EQ(seen.channel, sync_train_channel + 2);
}
