// The data buffer library's lock: the interrupt lock together with the task lock.
#pragma once

#include <cstdint>

uint32_t dsm_lock(void);
void dsm_unlock(uint32_t saved);
