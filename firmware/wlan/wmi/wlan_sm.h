// The table-driven state-machine engine the scan engine, the off-channel arbiter and
// the frame router run on. Events are copied into link-manager jobs (type 43) and
// delivered from the job dispatcher, never in the caller's stack.
#pragma once

#include <cstdint>

struct tHalMacContext;

struct WlanSmStateEntry {
  uint32_t state;
  const char* name;
  uint32_t (*entry)(void* ctx);
  uint32_t (*exit)(void* ctx);
  // Non-zero when the event was handled.
  uint32_t (*event)(void* ctx, uint32_t event, uint32_t data_len, void* data);
};

struct WlanSmDesc {
  uint8_t initial_state;
  uint8_t num_states;
  const WlanSmStateEntry* states;
};

struct WlanSmDef {
  uint32_t owner;
  const WlanSmStateEntry* states;
  uint8_t num_states;
  uint8_t initial_state;
  uint8_t sm_id;
  uint32_t hook_a, hook_b;
};

// The per-instance state word: byte 0 current state, byte 1 target, byte 2 the state
// whose entry ran last, bit 24 set during a transition.
typedef uint32_t WlanSmInfo;
constexpr uint32_t WLAN_SM_IN_TRANSITION = 1u << 24;

constexpr uint8_t WLAN_SM_JOB_TYPE = 43;
constexpr uint32_t WLAN_SM_JOB_SIZE = 128;
constexpr uint32_t WLAN_SM_JOB_FIELDS = 20;  // handle, state word, context, event, length, data pointer
constexpr uint32_t WLAN_SM_MAX_DATA = WLAN_SM_JOB_SIZE - 4 - WLAN_SM_JOB_FIELDS;  // 104
constexpr uint32_t WLAN_SM_EVENT_INVALID = 0xffff;

extern uint8_t wlan_sm_enabled;

WlanSmDef* sm_shared_create(uint32_t owner, uint32_t unused_a, uint32_t unused_b, uint8_t sm_id, const WlanSmDesc* desc,
                            uint32_t hook_a, uint32_t hook_b);
void sm_shared_delete(WlanSmDef* handle);
void wlan_sm_init_state(WlanSmDef* handle, WlanSmInfo* info);
uint8_t wlan_sm_get_state(const WlanSmInfo* info);
const char* wlan_sm_get_state_name(const WlanSmDef* handle, const WlanSmInfo* info);
const char* wlan_sm_get_target_state_name(const WlanSmDef* handle, const WlanSmInfo* info);
uint32_t wlan_sm_dispatch(WlanSmDef* handle, WlanSmInfo* info, void* ctx, uint32_t event, uint32_t data_len,
                          const void* data);
void wlan_sm_transition(WlanSmDef* handle, WlanSmInfo* info, void* ctx, uint8_t new_state);
void wlan_sm_process_event_job(tHalMacContext* pMac, void* params);
void wlan_sm_dispatch_internal(WlanSmDef* handle, WlanSmInfo* info, void* ctx, uint32_t event, uint32_t data_len,
                               void* data);
void wlan_sm_enable(void);
void wlan_sm_disable(void);

// Reverses the bytes of every 32-bit word over `length` rounded up to 4 (the caller
// owns that slack) and returns the rounded length; the buffer must be 4-byte aligned.
uint32_t WLAN_Util_ByteSwapBuf(void* buffer, uint32_t length);
