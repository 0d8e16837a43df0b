/*
 * Turns two interrupts into fatal errors and lets diagnostic packets set debug features at run
 * time. A packet is answered, parsed and stored in boot_debug_features; then a signal wakes
 * boot_debug_task, which runs the callback registered for that id. The handlers, the task and the
 * registration share g_bd. A value is stored even before the task runs, but the signal needs the
 * task's handle in g_bd.
 */
#include "boot_crash_debug.h"

#include "chip_io.h"
#include "dal_device.h"
#include "dal_interrupt.h"
#include "diag_route.h"
#include "dog.h"
#include "err.h"
#include "msg_const.h"
#include "rcinit.h"

// Feature 0 starts switched on; boot_cmem_check returns at once while this entry is 0.
uint8_t boot_debug_features[BOOT_DEBUG_FEATURES] = {1, 0, 0};

namespace {

constexpr const char* kFile = "boot_crash_debug";
constexpr uint32_t kBusErrorKeep = 1u << 3;
constexpr oru_sigs_type kActionSigs = 0x7;
constexpr oru_sigs_type kWaitSigs = 0x3f;

struct BootDebug {
  uint8_t cmd_pending;
  DalDeviceHandle* reset_req_intc;
  DalDeviceHandle* bus_error_intc;
  uint32_t dog_values[3];
  boot_debug_cb actions[BOOT_DEBUG_FEATURES];
  ORU_TCB* task;  // set once the task runs
};
BootDebug g_bd;

// The watchdog values are stored before the fatal error, so boot_reset_req_dog_values can still
// give them out.
void ResetReqIsr(void*) {
  g_bd.dog_values[0] = in_dword(DOG_HW_COUNT);
  g_bd.dog_values[1] = in_dword(DOG_HW_BARK);
  g_bd.dog_values[2] = in_dword(DOG_HW_BITE);
  ERR_FATAL_FILE(kFile, "apps_selvarn_reset_req interrupt detected!", g_bd.dog_values[0],
                 g_bd.dog_values[1], g_bd.dog_values[2]);
}

void BusErrorIsr(void*) {
  const uint32_t syndrome = in_dword(BOOT_BUS_ERROR_SYNDROME);
  // Bits are tested from the lowest up: a syndrome of 0x6 is reported as the read error. With none
  // of the three set the handler just returns.
  if (syndrome & 0x1) ERR_FATAL_FILE(kFile, "a2xb write error detected!", 0, 0, 0);
  if (syndrome & 0x2) ERR_FATAL_FILE(kFile, "a2xb read error detected!", 0, 0, 0);
  if (syndrome & 0x4) ERR_FATAL_FILE(kFile, "a2xb split timeout error detected!", 0, 0, 0);
}

// The response goes out before anything else happens, also before the fatal end
// of an over-long request.
void* BootDebugCmd(void* request, uint16_t length) {
  const auto* q = static_cast<const uint8_t*>(request);
  void* rsp = diag_route_subsys_alloc(BOOT_DEBUG_DIAG_SUBSYS, BOOT_DEBUG_DIAG_CMD, 4);
  if (rsp) diag_route_commit(rsp);
  // The flag is set only while boot_debug_set_feature stores a value; a request that arrives then
  // has its response committed but is not applied.
  if (g_bd.cmd_pending) {
    MSG_SEND_0(kFile, MSG_LEGACY_HIGH,
               "boot_debug: Debug DIAG Command Pending, ignoring subsequent request");
    return nullptr;
  }
  uint32_t id;
  uint32_t value;
  if (!boot_debug_parse(q, length, &id, &value))
    ERR_FATAL_FILE(kFile, "Boot Debug Packet is longer than expected!", 0, 0, 0);
  // Stored before the signal is set, so the action already sees the new value.
  boot_debug_set_feature(id, value);
  // Only the three action signals: a larger id names no action and would reach
  // the task's other signal bits.
  if (id < BOOT_DEBUG_FEATURES && g_bd.task) oru_set_sigs(g_bd.task, 1u << id);
  return nullptr;
}

}  // namespace

void boot_reset_req_init(void) {
  if (DAL_DeviceAttach(DALDEVICEID_INTERRUPTCONTROLLER, &g_bd.reset_req_intc) != DAL_SUCCESS ||
      !g_bd.reset_req_intc ||
      DalInterruptController_RegisterISR(g_bd.reset_req_intc, BOOT_RESET_REQ_INTERRUPT,
                                         ResetReqIsr, nullptr,
                                         DALINTRCTRL_ENABLE_RISING_EDGE_TRIGGER) != DAL_SUCCESS)
    ERR_FATAL_FILE(kFile, "apps_selvarn_reset_req ISR failed to register!", 0, 0, 0);
}

void boot_bus_error_init(void) {
  // Writes bit 3 back as it was read and 0 to all other bits, before the handler is registered.
  out_dword(BOOT_BUS_ERROR_STATUS, in_dword(BOOT_BUS_ERROR_STATUS) & kBusErrorKeep);
  if (DAL_DeviceAttach(DALDEVICEID_INTERRUPTCONTROLLER, &g_bd.bus_error_intc) != DAL_SUCCESS ||
      !g_bd.bus_error_intc)
    ERR_FATAL_FILE(kFile, "a2xb ISR failed to attach!", 0, 0, 0);
  if (DalInterruptController_RegisterISR(g_bd.bus_error_intc, BOOT_BUS_ERROR_INTERRUPT,
                                         BusErrorIsr, nullptr,
                                         DALINTRCTRL_ENABLE_RISING_EDGE_TRIGGER) != DAL_SUCCESS)
    ERR_FATAL_FILE(kFile, "a2xb ISR failed to register!", 0, 0, 0);
}

void boot_debug_diag_init(void) {
  diag_route_add_commands(BOOT_DEBUG_DIAG_SUBSYS, BOOT_DEBUG_DIAG_CMD, BOOT_DEBUG_DIAG_CMD,
                          BootDebugCmd);
}

bool boot_debug_parse(const uint8_t* request, uint32_t length, uint32_t* id, uint32_t* value) {
  *id = 0;
  *value = 0;
  // Byte 4 is the id and byte 5 the value, both optional: 6 bytes ending in 2, 1 give id 2 and
  // value 1, while 5 bytes give value 0. With 4 or fewer both stay 0, which switches feature 0
  // off.
  if (length > 6) return false;
  if (length >= 5) *id = request[4];
  if (length == 6) *value = request[5];
  return true;
}

void boot_debug_set_feature(uint32_t id, uint32_t value) {
  g_bd.cmd_pending = 1;
  if (id >= BOOT_DEBUG_FEATURES) {
    MSG_SEND_1(kFile, MSG_LEGACY_ERROR, "boot_debug: invalid debug feature ID %#x", id);
  } else {
    boot_debug_features[id] = static_cast<uint8_t>(value);
  }
  g_bd.cmd_pending = 0;
}

void boot_debug_register(boot_debug_cb callback, uint32_t id) {
  // The first callback for an id stays; a later one, or an id of 3 and up, is dropped silently.
  if (id < BOOT_DEBUG_FEATURES && g_bd.actions[id] == nullptr) g_bd.actions[id] = callback;
}

void boot_debug_task(oru_task_param_type) {
  ORU_TCB* self = oru_self();
  // Published before the handshake, so a request handled after the task reports ready can signal
  // it.
  g_bd.task = self;
  rcinit_handshake_ready();
  for (;;) {
    const oru_sigs_type sigs = oru_wait(kWaitSigs);
    // Signals of the mask that name no action are dropped, or the wait would
    // return at once for ever.
    if (sigs & ~kActionSigs) oru_clr_sigs(self, sigs & kWaitSigs & ~kActionSigs);
    // One action runs per wait, lowest id first. With signals 0x6, action 1 runs and only its bit
    // is cleared; bit 2 stays set, so the next wait returns with it for action 2.
    for (uint32_t id = 0; id < BOOT_DEBUG_FEATURES; ++id) {
      const oru_sigs_type bit = 1u << id;
      if (!(sigs & bit)) continue;
      if (g_bd.actions[id]) g_bd.actions[id]();
      oru_clr_sigs(self, bit);
      break;
    }
  }
}

// Count, bark and bite in that order, all 0 until the reset-request handler has run.
const uint32_t* boot_reset_req_dog_values(void) { return g_bd.dog_values; }
