// The shared state-machine engine: event jobs, delivery, transitions, and the
// word-wise byte swap of buffers exchanged with the host.
#include "wlan_sm.h"

#include <cstring>

#include "err.h"
#include "hal_bmu.h"
#include "wmi_callees.h"
#include "sys_heap.h"
#include "wlan_log.h"
#include "wlan_pal.h"

namespace {
constexpr const char* kLogSource = "wlan_sm";

#define SM_LOG(level, ...) WLAN_LOG(WLAN_MODULE_HAL, (level), __VA_ARGS__)

// The job carries the definition, the state word and the context as 32-bit words,
// as the firmware's processor holds them; on this host they are handed out as
// small numbers for the pointers the engine has seen (machines are few and live
// for the firmware's lifetime).
constexpr uint32_t kPointerSlots = 64;
void* g_pointers[kPointerSlots];

uint32_t word_of(void* p) {
  if (p == nullptr) return 0;
  for (uint32_t i = 0; i < kPointerSlots; ++i) {
    if (g_pointers[i] == p) return i + 1;
    if (g_pointers[i] == nullptr) {
      g_pointers[i] = p;
      return i + 1;
    }
  }
  return 0xffffffffu;
}
// A deleted machine's slot: its queued events find no machine, and the slot is
// never handed to another one.
void* const kDeleted = &g_pointers;
void* pointer_of(uint32_t w) {
  void* p = (w == 0 || w > kPointerSlots) ? nullptr : g_pointers[w - 1];
  return p == kDeleted ? nullptr : p;
}

// Parameter area of the job (from byte 4): u32 handle, u32 state word, u32 context,
// u16 event, u16 length, u32 data pointer, then the data.
constexpr uint32_t kAtHandle = 0, kAtInfo = 4, kAtCtx = 8, kAtEvent = 12, kAtLen = 14, kAtData = 16;

void put32(uint8_t* p, uint32_t at, uint32_t v) { std::memcpy(p + at, &v, 4); }
void put16(uint8_t* p, uint32_t at, uint16_t v) { std::memcpy(p + at, &v, 2); }
uint32_t get32(const uint8_t* p, uint32_t at) {
  uint32_t v;
  std::memcpy(&v, p + at, 4);
  return v;
}
uint16_t get16(const uint8_t* p, uint32_t at) {
  uint16_t v;
  std::memcpy(&v, p + at, 2);
  return v;
}

uint8_t byte_of(WlanSmInfo w, int i) { return static_cast<uint8_t>(w >> (8 * i)); }
WlanSmInfo with_byte(WlanSmInfo w, int i, uint8_t v) {
  return (w & ~(0xffu << (8 * i))) | static_cast<uint32_t>(v) << (8 * i);
}
const char* name_or_empty(const WlanSmDef* h, uint8_t s) {
  const char* n = h->states[s].name;
  return n ? n : "";
}
}  // namespace

uint8_t wlan_sm_enabled;

void wlan_sm_enable(void) { wlan_sm_enabled = 1; }
void wlan_sm_disable(void) { wlan_sm_enabled = 0; }

WlanSmDef* sm_shared_create(uint32_t owner, uint32_t, uint32_t, uint8_t sm_id, const WlanSmDesc* desc, uint32_t hook_a,
                            uint32_t hook_b) {
  auto* def = static_cast<WlanSmDef*>(sys_malloc(sizeof(WlanSmDef)));
  if (def == nullptr) {
    SM_LOG(1, "%s: Could not allocate space for event !!!", "sm_shared_create");
    return nullptr;
  }
  *def = {owner, desc->states, desc->num_states, desc->initial_state, sm_id, hook_a, hook_b};
  return def;
}

void sm_shared_delete(WlanSmDef* handle) {
  if (handle == nullptr) {
    SM_LOG(1, "%s: Invalid memory handle", "sm_shared_delete");
    return;
  }
  for (void*& p : g_pointers)
    if (p == handle) p = kDeleted;
  sys_free(handle);
}

void wlan_sm_init_state(WlanSmDef* handle, WlanSmInfo* info) {
  uint8_t s = handle->initial_state;
  *info = static_cast<uint32_t>(s) | static_cast<uint32_t>(s) << 8 | static_cast<uint32_t>(s) << 16;
}

uint8_t wlan_sm_get_state(const WlanSmInfo* info) { return byte_of(*info, 0); }
const char* wlan_sm_get_state_name(const WlanSmDef* handle, const WlanSmInfo* info) {
  return handle->states[byte_of(*info, 0)].name;
}
const char* wlan_sm_get_target_state_name(const WlanSmDef* handle, const WlanSmInfo* info) {
  return handle->states[byte_of(*info, 1)].name;
}

uint32_t wlan_sm_dispatch(WlanSmDef* handle, WlanSmInfo* info, void* ctx, uint32_t event, uint32_t data_len,
                          const void* data) {
  if (data == nullptr && data_len != 0) {
    SM_LOG(2, "%s: inconsistent event data: event_data_len=%d event_data=%p", "wlan_sm_dispatch", data_len, data);
    data_len = 0;
  }
  uint32_t buf_len = data_len + WLAN_SM_JOB_FIELDS;
  SM_LOG(5, "%s: ctx=%p evt=%d dlen=%d data=%p buf_len=%d", "wlan_sm_dispatch", ctx, event, data_len, data, buf_len);
  if (buf_len > WLAN_SM_JOB_SIZE - 4) {
    SM_LOG(2, "Memory allocation failed!");
    return 1;
  }
  uint32_t words[3] = {word_of(handle), word_of(info), word_of(ctx)};
  for (uint32_t w : words)
    if (w == 0xffffffffu) {
      SM_LOG(2, "Memory allocation failed!");
      return 1;
    }
  uint8_t job[WLAN_SM_JOB_SIZE] = {WLAN_SM_JOB_TYPE, 0};
  uint8_t* p = job + 4;
  if (palZeroMemory(p, buf_len) != 0) {
    SM_LOG(2, "Zero Memory failed!");
    return 1;
  }
  put32(p, kAtHandle, words[0]);
  put32(p, kAtInfo, words[1]);
  put32(p, kAtCtx, words[2]);
  put16(p, kAtEvent, static_cast<uint16_t>(event));
  put16(p, kAtLen, static_cast<uint16_t>(data_len));
  put32(p, kAtData, 0);  // rewritten on receipt to point at the copy in the job
  if (data != nullptr && data_len != 0 && palCopyMemory(p + WLAN_SM_JOB_FIELDS, data, data_len) != 0) {
    SM_LOG(2, "Memory copy failed!");
    return 1;
  }
  if (!slmJobPost || slmJobPost(job, 1) != 0) {
    SM_LOG(2, "Send HAL msg WMI_SCAN_INTERNAL_EVENTID failed");
    return 1;
  }
  return 0;
}

void wlan_sm_process_event_job(tHalMacContext*, void* params) {
  auto* p = static_cast<uint8_t*>(params);
  // The data pointer always points at the copy inside the job, also for no data.
  wlan_sm_dispatch_internal(static_cast<WlanSmDef*>(pointer_of(get32(p, kAtHandle))),
                            static_cast<WlanSmInfo*>(pointer_of(get32(p, kAtInfo))), pointer_of(get32(p, kAtCtx)),
                            get16(p, kAtEvent), get16(p, kAtLen), p + WLAN_SM_JOB_FIELDS);
}

void wlan_sm_dispatch_internal(WlanSmDef* handle, WlanSmInfo* info, void* ctx, uint32_t event, uint32_t data_len,
                               void* data) {
  if (!wlan_sm_enabled) {
    SM_LOG(2, "%s: Error: State machine is disabled but has pending event=%d. Event Dropped. data_len=%d, sm_info=%p",
           "wlan_sm_dispatch_internal", event, data_len, static_cast<void*>(info));
    return;
  }
  if (handle == nullptr || info == nullptr) return;  // a machine deleted while its event was queued
  if (event == WLAN_SM_EVENT_INVALID) {
    SM_LOG(2, "SM %d: invalid event %d", handle->sm_id, event);
    return;
  }
  uint8_t s = byte_of(*info, 0);
  const WlanSmStateEntry& st = handle->states[s];
  SM_LOG(4, "SM %d: state=%02d (%s) event=%04X data_len=%d data=%p", handle->sm_id, s, name_or_empty(handle, s), event,
         data_len, data);
  if (st.event(ctx, event, data_len, data) == 0)
    SM_LOG(3, "SM %d: event=%04X not handled in state=%02d (%s)", handle->sm_id, event, s, name_or_empty(handle, s));
}

void wlan_sm_transition(WlanSmDef* handle, WlanSmInfo* info, void* ctx, uint8_t new_state) {
  uint8_t cur = byte_of(*info, 0);
  SM_LOG(4, "SM %d: transition %d (%s) => %d (%s)", handle->sm_id, cur, name_or_empty(handle, cur), new_state,
         name_or_empty(handle, new_state));
  *info = with_byte(*info | WLAN_SM_IN_TRANSITION, 1, new_state);
  if (handle->states[cur].exit) handle->states[cur].exit(ctx);
  *info = with_byte(*info, 2, new_state);
  if (handle->states[new_state].entry) handle->states[new_state].entry(ctx);
  *info = with_byte(*info, 0, byte_of(*info, 1)) & ~WLAN_SM_IN_TRANSITION;
}

uint32_t WLAN_Util_ByteSwapBuf(void* buffer, uint32_t length) {
  if (reinterpret_cast<uintptr_t>(buffer) % 4 != 0)
    ERR_FATAL_FILE("wlan_util_byteorder", "pMem not aligned 4 byte %p", reinterpret_cast<uintptr_t>(buffer), 0, 0);
  uint32_t rounded = (length + 3) & ~3u;
  auto* b = static_cast<uint8_t*>(buffer);
  for (uint32_t i = 0; i < rounded; i += 4) {
    uint8_t t0 = b[i], t1 = b[i + 1];
    b[i] = b[i + 3];
    b[i + 1] = b[i + 2];
    b[i + 2] = t1;
    b[i + 3] = t0;
  }
  return rounded;
}
