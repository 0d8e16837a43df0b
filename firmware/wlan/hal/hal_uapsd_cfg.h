// The HAL's U-APSD configuration word read by the firmware's dynamic WMM power save.
#pragma once

#include <cstdint>

// The data-inactivity period (ms) of a U-APSD BSS none of whose delivery-enabled ACs
// has a service interval: the period of the inactivity test that returns a BSS from
// PM0 to PM1. No CFG id; 100 ms.
extern uint32_t gHalUapsdDefaultDiPeriodMs;
