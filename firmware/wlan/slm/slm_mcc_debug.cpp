// MCC debug entries that this build carries without their instrumentation.
#include "slm_mcc.h"

#include "wlan_log.h"

namespace {
constexpr char kLogSource[] = "slm_mcc_debug.cpp";
}

void mcc_DebugMemTrace(void) { WLAN_LOG(WLAN_MODULE_SLM, 4, "MCC_DEBUG_MEM_TRACE was not in compilation flag\n"); }
void mcc_DebugUnitTest(void) { WLAN_LOG(WLAN_MODULE_SLM, 4, "MCC_DEBUG_UNIT_TEST was not in compilation flag\n"); }
