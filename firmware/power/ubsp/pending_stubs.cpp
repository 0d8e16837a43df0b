#include "pending_stubs.h"

ubsp_pending_counts ubsp_pending_calls;

void ubsp_wlan_enter(void) { ++ubsp_pending_calls.ubsp_wlan_enter; }
void ubsp_wlan_exit(void) { ++ubsp_pending_calls.ubsp_wlan_exit; }
