// The scatternet's piconet switch when a piconet's links are gone but its queue
// still holds their jobs.
#include <gtest/gtest.h>

#include "bt_core.h"
#include "firmware_test.h"
#include "llm_conndb.h"
#include "llm_hci_cmd.h"
#include "llm_lmp.h"
#include "llm_lmp_test_support.h"
#include "llm_test_support.h"
#include "llm_timer.h"
#include "sys_db.h"

using namespace llm_test;
using namespace lmp_test;

// A slave link in test mode (LMP_test_activate, then LMP_test_control for a
// transmitter test) is freed and its piconet record turned master with the
// test-mode job still queued. Every frame's planning then picks that job; the
// switch to a piconet without links goes to record 3, whose first frame plans the
// same switch again. The second switch waits for the next frame: the firmware runs
// on without a fault, and a master link made afterwards answers its peer.
FW_TEST(SlcPiconetSwitch, ASwitchPlannedInsideASwitchWaitsForTheNextFrame) {
  auto host = boot(chip);
  on_task(host, [] {
    LLM_LmRecord* conn = make_link(false);
    ASSERT_NE(conn, nullptr);
    LLM_hciSettings.dut_mode = 1;
    rx(conn, op(56, 0));
    EXPECT_EQ(sent(conn), (std::vector<Pdu>{op(3, 0, {56})}));
    // Transmitter test of DH1 packets of 0x00 on channel 3, single frequency, poll period 1.
    Pdu control = {57 << 1, 1, 0, 3, 3, 0, 1, 3, 27, 0};
    for (size_t i = 1; i < control.size(); ++i) control[i] ^= 0x55;
    rx(conn, control);
    EXPECT_EQ(sent(conn), (std::vector<Pdu>{op(3, 0, {57})}));
    flush(conn);
    LLM_hciSettings.dut_mode = 0;
    LLM_timerReset();
    LLM_standinFreeLink(conn->link);
    LLM_connDbResetIndexes();
    for (SYS_DB_PiconetRecord* p : SYS_DB_piconets) p->role = 0;
  });
  chip.run_for(100 * kMs);
  on_task(host, [] {
    LLM_LmRecord* master = make_link(true);
    ASSERT_NE(master, nullptr);
    rx(master, op(47, 1));
    EXPECT_EQ(sent(master), (std::vector<Pdu>{op(48, 1, {20, 10})}));
  });
  chip.run_for(100 * kMs);
  on_task(host, [] { EXPECT_EQ(fault_count(), 0u); });
}
