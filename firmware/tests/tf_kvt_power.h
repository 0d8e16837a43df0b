// What the power suites (buses, power, PMIC) show their host-side tests.
#pragma once

#include <cstdint>

// Persistent arbiter clients created so far in this boot (never lowered).
uint32_t tf_kvt_buses_active_clients(void);
