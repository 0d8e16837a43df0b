// Debug-trace control: the global trace state, the enabled entities and software
// events, the trace clock ("/clk/kdss") and the boot configuration word, the
// crash callback and the start-up entries.
#include <cstring>

#include "chip_io.h"
#include "dal_chipinfo.h"
#include "err.h"
#include "kdss_drivers.h"
#include "kdss_internal.h"
#include "npa_links.h"
#include "tracer.h"

kdss_globals kdss;

void kdss_diag_register_control(void);  // the 0x305..0x30D table (kdss_diag.cpp)

namespace {

const uint8_t kEntities[] = {0, 1, 2, 11, 12, 13};
constexpr uint32_t kReservedEntity = 2;
constexpr uint32_t kBootWordOffset = 0x728;
constexpr uint32_t kDefaultEvents[3] = {1u << 17, 0, 0};  // the default set: event 17
constexpr uint32_t kCrashWordOffset = 0x70;

bool g_diag_registered;
DALSYSMemObj g_boot_mem;

uint32_t BitCount(const uint32_t* mask, uint32_t words) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < words; ++i) n += static_cast<uint32_t>(__builtin_popcount(mask[i]));
  return n;
}

// Address of the boot configuration word for the chip's family and version.
uint32_t BootWordAddress() {
  if (kdss.boot_address_known) return kdss.ctrl.boot_word_address;
  DalDeviceHandle* chip = nullptr;
  uint32_t family = 0, version = 0;
  if (DAL_DeviceAttach(DALDEVICEID_CHIPINFO_DEVICE, &chip) == DAL_SUCCESS) {
    DalChipInfo_GetChipFamily(chip, &family);
    DalChipInfo_GetChipVersion(chip, &version);
  }
  uint32_t base = 0;
  switch (family) {
    case 32: base = version < 0x20000 ? 0xFC42B000 : 0xFE805000; break;
    case 35: base = version < 0x20000 ? 0xFC42A800 : 0xFE807800; break;
    case 38:
    case 39:
    case 40: base = 0xFE805000; break;
    default: break;
  }
  uint32_t address = 0;
  if (base) {
    const uint32_t virt = kdss_map_page(base + kBootWordOffset, &g_boot_mem);
    address = virt ? virt : 0;
  }
  kdss.boot_address_known = true;
  return address;
}

void ApplyBootConfig() {
  kdss.ctrl.boot_word_address = BootWordAddress();
  std::memset(kdss.ctrl.event_mask, 0, sizeof kdss.ctrl.event_mask);
  kdss.ctrl.event_count = 0;
  if (!kdss.ctrl.boot_word_address) return;
  const uint32_t word = in_dword(kdss.ctrl.boot_word_address);
  if ((word >> 16) != KDSS_BOOT_MAGIC || !(word & 0x2u)) return;
  std::memcpy(kdss.ctrl.event_mask, kDefaultEvents, sizeof kDefaultEvents);
  kdss.ctrl.event_count = BitCount(kdss.ctrl.event_mask, 3);
  if (kdss.ctrl.event_count) kdss.ctrl.trace_on = 1;
}

// The trace clock: from 1 the "/clk/kdss" vote makes 2; from 0 nothing can be done.
bool ClockOn() {
  if (kdss.clock_state == 2) return true;
  if (kdss.clock_state == 0) return false;
  if (!kdss.clock_client && npa_create_sync_client)
    kdss.clock_client = npa_create_sync_client("/clk/kdss", "kdss", KDSS_NPA_REQUIRED);
  if (!kdss.clock_client || !npa_issue_scalar_request) return false;
  npa_issue_scalar_request(kdss.clock_client, 1);
  kdss.clock_state = 2;
  return true;
}
bool ClockOff() {
  if (kdss.clock_state == 1) return true;
  if (kdss.clock_state == 0) return false;
  npa_issue_scalar_request(kdss.clock_client, 0);
  kdss.clock_state = 1;
  return true;
}

// Trace on with nothing to trace, or trace off: the clock is not needed.
void SettleClock() {
  if (!kdss.ctrl.trace_on || (kdss.ctrl.entity_count == 0 && kdss.ctrl.event_count == 0)) ClockOff();
}

void SetBit(uint32_t* mask, uint32_t n, bool on) {
  if (on) mask[n / 32] |= 1u << (n % 32);
  else mask[n / 32] &= ~(1u << (n % 32));
}

// Switches the given bits (one, or a set) of a mask: the common road of entities and events.
int Switch(uint32_t* mask, uint32_t words, uint32_t* count, const uint32_t* ids, uint32_t n, bool enable) {
  bool change = false;
  for (uint32_t i = 0; i < n; ++i) change = change || kdss_bit(mask, ids[i]) != enable;
  if (!change) return KDSS_ALREADY;
  DALSYS_SyncEnter(kdss.lock);
  int code = KDSS_DONE;
  if (!enable) {
    for (uint32_t i = 0; i < n; ++i) SetBit(mask, ids[i], false);
  } else if (!kdss.ctrl.trace_on) {
    ClockOff();
    for (uint32_t i = 0; i < n; ++i) SetBit(mask, ids[i], true);
    code = KDSS_NO_OUTPUT;
  } else if (ClockOn()) {
    for (uint32_t i = 0; i < n; ++i) SetBit(mask, ids[i], true);
  } else {
    code = KDSS_FAILED;
  }
  *count = BitCount(mask, words);
  SettleClock();
  DALSYS_SyncLeave(kdss.lock);
  return code;
}

void CrashCallback() {
  if (kdss.clock_state == 2 && kdss.trace_block) out_dword(kdss.trace_block + kCrashWordOffset, 0);
}

}  // namespace

bool kdss_entity_valid(uint32_t entity) {
  for (uint8_t e : kEntities)
    if (e == entity) return true;
  return false;
}

bool kdss_control_init(void) {
  if (!kdss.lock && DALSYS_SyncCreate(DALSYS_SYNC_ATTR_RESOURCE, &kdss.lock, &kdss.lock_obj) != DAL_SUCCESS)
    return false;
  DALSYS_SyncEnter(kdss.lock);
  if (!kdss.ready) {
    kdss.init_started = true;
    kdss.ctrl = {};
    kdss.boot_address_known = false;
    ApplyBootConfig();
    if (!g_diag_registered) {
      kdss_diag_register_control();
      g_diag_registered = true;
    }
    if (kdss.sp || DAL_DeviceAttachEx(nullptr, DALDEVICEID_STM_TRACE, DAL_STM_TRACE_VERSION, &kdss.sp) == DAL_SUCCESS)
      kdss.ready = true;
  }
  DALSYS_SyncLeave(kdss.lock);
  return kdss.ready;
}

int kdss_control_set_trace_state(uint32_t on) {
  const uint32_t want = on ? 1 : 0;
  if ((kdss.ctrl.trace_on & 0xFF) == want) return KDSS_ALREADY;
  if (!kdss.ready) return KDSS_NOT_READY;
  DALSYS_SyncEnter(kdss.lock);
  int code = KDSS_DONE;
  if (want && kdss.ctrl.entity_count == 0 && kdss.ctrl.event_count == 0) {
    kdss.ctrl.trace_on = 1;
    code = KDSS_NO_OUTPUT;
  } else if (want) {
    if (ClockOn()) kdss.ctrl.trace_on = 1;
    else code = KDSS_NOT_ON;
  } else {
    kdss.ctrl.trace_on = 0;
    ClockOff();
  }
  DALSYS_SyncLeave(kdss.lock);
  return code;
}

int kdss_control_set_entity(uint32_t entity, uint32_t enable) {
  if (!kdss.ready) return KDSS_NOT_READY;
  uint32_t ids[sizeof kEntities];
  uint32_t n = 0;
  if (entity == KDSS_ALL_ENTITIES) {
    for (uint8_t e : kEntities) ids[n++] = e;
  } else {
    if (!kdss_entity_valid(entity) || entity == kReservedEntity) return KDSS_INVALID;
    ids[n++] = entity;
  }
  return Switch(kdss.ctrl.entity_mask, 8, &kdss.ctrl.entity_count, ids, n, enable != 0);
}

int tracer_event_ctrl(uint32_t event_id, uint32_t enable) {
  if (!kdss.ready) return KDSS_NOT_READY;
  uint32_t ids[KDSS_EVENT_LIMIT];
  uint32_t n = 0;
  if (event_id == KDSS_ALL_EVENTS) {
    for (uint32_t id = 1; id <= KDSS_EVENT_LIMIT; ++id) ids[n++] = id;  // id 0 keeps its state
  } else {
    if (event_id == 0 || event_id > KDSS_EVENT_LIMIT) return KDSS_INVALID;
    ids[n++] = event_id;
  }
  return Switch(kdss.ctrl.event_mask, 3, &kdss.ctrl.event_count, ids, n, enable != 0);
}

kdss_control_view kdss_control_state(void) {
  return {kdss.ctrl.trace_on,     kdss.ctrl.entity_mask, kdss.ctrl.entity_count,  kdss.ctrl.event_mask,
          kdss.ctrl.event_count,  kdss.ctrl.boot_word_address, kdss.clock_state, kdss.ready,
          kdss.system_port_ready, kdss.pool_ready};
}

bool kdss_set_boot_word(uint32_t value) {
  if (!kdss.ctrl.boot_word_address) return false;
  out_dword(kdss.ctrl.boot_word_address, KDSS_BOOT_MAGIC << 16 | (value & 0xFFFF));
  return true;
}

// "kdss": the stimulus-port device attached and enabled, the trace clock's first step.
void kdss_init(void) {
  if (kdss.clock_state != 0) return;
  if (!kdss.sp && DAL_DeviceAttachEx(nullptr, DALDEVICEID_STM_TRACE, DAL_STM_TRACE_VERSION, &kdss.sp) != DAL_SUCCESS) {
    kdss.sp = nullptr;
    return;
  }
  if (DalDevice_Open(kdss.sp, 0) == DAL_SUCCESS) kdss.clock_state = 1;
}

// "tracer_simple": control, then the port pool, then the start-up event.
void tracer_simple_init(void) {
  if (kdss_control_init() && !kdss.pool_ready) tracer_pool_init();
  tracer_event_simple(17);
}

// "kdss_err": the crash callback, when the trace device is up.
void kdss_err_init(void) {
  if (kdss.clock_state == 1) err_crash_cb_register(CrashCallback);
}

void kdss_register_drivers(void) {
  dal_register_driver(&DALSTMCfg_DriverInfo);
  dal_register_driver(&DALSTMTrace_DriverInfo);
  dal_register_driver(&DALTFunnel_DriverInfo);
  dal_register_named_driver(DALDEVICEID_TMC_NAME, &DALTMC_DriverInfo);
  dal_register_named_driver(DALDEVICEID_HWEVENT_NAME, &DALHWEvent_DriverInfo);
}
