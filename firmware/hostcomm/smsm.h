// Shared state bits: one 32-bit state word per processor, written only by its
// owner, and per-host masks of the bits whose change interrupts that host.
#pragma once

#include <cstdint>

typedef uint32_t smsm_entry_type;
constexpr smsm_entry_type SMSM_APPS_STATE = 0;
constexpr smsm_entry_type SMSM_PYXA_STATE = 3;
constexpr uint32_t SMSM_NUM_ENTRIES = 8;
constexpr uint32_t SMSM_HOSTS_MAX = 16;

constexpr uint32_t SMSM_INIT = 0x00000001;
constexpr uint32_t SMSM_RESET = 0x00000040;
constexpr uint32_t SMSM_PROC_AWAKE = 0x00001000;
constexpr uint32_t SMSM_SYSTEM_REBOOT_USR = 0x00080000;
constexpr uint32_t SMSM_SYSTEM_PWRDWN_USR = 0x00100000;
constexpr uint32_t SMSM_RUN_QUIET = 0x08000000;

typedef void (*smsm_cb_type)(smsm_entry_type entry, uint32_t old_state, uint32_t new_state, void* data);

void smsm_init(void);
uint32_t smsm_state_get(smsm_entry_type entry);
void smsm_state_update(smsm_entry_type entry, uint32_t clear_mask, uint32_t set_mask);
inline void smsm_state_set(smsm_entry_type entry, uint32_t bits) { smsm_state_update(entry, 0, bits); }
inline void smsm_state_clear(smsm_entry_type entry, uint32_t bits) { smsm_state_update(entry, bits, 0); }
int32_t smsm_cb_register(smsm_entry_type entry, uint32_t mask, smsm_cb_type cb, void* data);
int32_t smsm_cb_deregister(smsm_entry_type entry, uint32_t mask, smsm_cb_type cb);
