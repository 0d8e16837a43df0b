// The Bluetooth test mode with this controller as the device under test: the link
// manager's side of LMP_test_activate and LMP_test_control. The activation puts
// the test link into a paused test (the test-mode packet context, the test record
// the receive path compares against, the bit-error statistics); each test control
// configures the context from the tester's parameters (sent XORed with 0x55) and
// keeps the test job (kind 30) going; "exit test mode" ends it. LLM event 13 counts
// the bit errors of the test payloads the receive path queued.
#pragma once

#include <cstdint>

#include "pfal_lc_testmode.h"

struct LLM_LmRecord;
struct LLM_LinkRecord;

struct LLM_TestMode {
  LLM_LmRecord* conn;  // the connection under test; null while no test runs
  PFAL_LC_TestRecord record;
  uint32_t stats[PFAL_LC_TEST_STAT_LINKS][PFAL_LC_TEST_STAT_WORDS];
};
extern LLM_TestMode LLM_testMode;

// The tester activated the test mode (the dispatcher accepts it).
void LLM_testModeStart(LLM_LmRecord* conn);
// The nine test-control parameters as received: 0, or 0x1E (invalid LMP
// parameters) when the context refuses them.
uint8_t LLM_testModeApply(LLM_LmRecord* conn, const uint8_t* params);
// The acceptance of a test control is queued for the tester.
void LLM_testModeAnswered(LLM_LmRecord* conn);
// Ends the test: the job, the context and the test record go. LLM event 14 (the
// test frames applied the exit) ends it.
void LLM_testModeEnd(void);
// The link is released: a test on it ends (the device-under-test test, and the
// enhanced test's context when it is to be freed at test end).
void LLM_testLinkReleased(LLM_LinkRecord* link);
// The controller reset: the scheduler's reset freed the context; the test and the
// enhanced test's link are forgotten and the scans unblocked.
void LLM_testModeReset(void);
// LLM event 13: the queued test payloads are counted against the pattern.
void LLM_testBitErrorsEvent(void);
// The link in device-under-test loopback (a loopback scenario runs); null when none.
LLM_LinkRecord* LLM_dutLoopbackLink(void);
// The payload bit errors counted for a link index.
uint32_t LLM_testBitErrors(uint8_t link_index);
