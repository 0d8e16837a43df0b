// The wake workloop's handler and the database's wake kick on a booted firmware.
#include <gtest/gtest.h>

#include <string>

#include "bt_dbg.h"
#include "bt_llm.h"
#include "bt_services.h"
#include "diag_test_support.h"
#include "firmware_test.h"
#include "slc_dispatcher.h"
#include "slc_scheduler.h"
#include "sys_db.h"
#include "sys_wake.h"

FW_TEST(SysWake, KickWakesOnlyASleepingControllerAndTheHandlerNeedsAPiconet) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static uint32_t handled[3], events23[3];
  static std::string fault_file;
  host.component([] {
    LLM_serverInit();
    SLC_SchedulerStop();  // the wake handler alone, without the frame interrupt
    SLC_DispatcherInit();
    handled[0] = pfal_sys_wake_handled;
    SLC_sleepState = 1;  // sleep only planned: the kick cancels it and wakes nobody
    SYS_DB_KickWakeWorkloop();
  });
  chip.run_for(2 * 19200);
  handled[1] = pfal_sys_wake_handled;
  events23[0] = LLM_serverStats.events[23];
  EXPECT_EQ(SLC_sleepState, 0);
  host.component([] {
    SLC_sleepState = 2;  // asleep, but no current piconet: the handler refuses
    SYS_DB_KickWakeWorkloop();
  });
  chip.run_for(2 * 19200);
  handled[2] = pfal_sys_wake_handled;
  events23[1] = LLM_serverStats.events[23];
  fault_file = PFAL_DBG_GetFaultRecord() ? PFAL_DBG_GetFaultRecord()->first_file : "";
  EXPECT_EQ(handled[1], handled[0]);
  EXPECT_EQ(handled[2], handled[1] + 1);
  EXPECT_EQ(events23[1], events23[0]);
  EXPECT_EQ(fault_file, "PFAL_SYS");
  EXPECT_EQ(SLC_sleepState, 3);  // the wake stays requested
}
