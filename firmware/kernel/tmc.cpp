/*
 * Brings up the radio modules from one task, which afterwards just waits on a signal.
 * tmc_start_modules fills radio_module_table through the installed getters, enables the radio
 * clock and decodes the chip's identity into g_chip_info, and then makes three passes over the
 * table. That order lets a module's entries query the chip information. The table stays filled
 * afterwards, since the power-collapse calls walk the same records. Calls to module entries go
 * through run_slot, which lets a record leave entries null.
 */
#include "tmc.h"

#include <cstring>

#include "chip_io.h"
#include "dal_device.h"
#include "hw_wait.h"
#include "dal_clock.h"
#include "oru.h"
#include "rcinit.h"

radio_module_if radio_module_table[RADIO_MODULE_COUNT];
uint32_t radio_modules_filled;

namespace {
uint8_t tmc_start_flag = 1;  // cleared while the modules start
const radio_module_getter* radio_module_getters = nullptr;

constexpr DALDEVICEID kClockDevice = 0x02000145;

struct ChipInfo {
  uint8_t chip_class;
  uint16_t chip_id;
  uint8_t variant;
  uint16_t module_status[RADIO_MODULE_COUNT];
} g_chip_info;

int run_slot(int (*slot)(void)) { return slot ? slot() : 0; }

uint8_t read_variant() {
  // Indexed by register bits 2..1, so raw values 0, 1, 2 and 3 become variants 1, 2, 0 and 3.
  static const uint8_t kVariant[4] = {1, 2, 0, 3};
  return kVariant[((in_dword(TMC_CHIP_VARIANT_REG) & 0x7F01FFu) >> 1) & 0x3];
}

uint8_t read_class() {
  switch (in_dword(TMC_CHIP_CLASS_REG) >> 28) {
    case 1: return 1;
    case 2: return 3;
    default: return 0;
  }
}

uint16_t read_chip_id() {
  uint8_t hi = 0, lo = 0;
  (void)tmc_chip_SerialRead(1, &hi);
  (void)tmc_chip_SerialRead(0, &lo);
  // Register 1 is the high byte: 0x51 and 0x20 make 0x5120. A failed read leaves its byte at 0.
  return static_cast<uint16_t>(hi << 8 | lo);
}

// The clock step: the common 19.2 MHz clock of the Bluetooth and FM radios.
void enable_radio_clock() {
  DalDeviceHandle* clock = nullptr;
  if (DAL_DeviceAttach(kClockDevice, &clock) != 0 || !clock) return;
  ClockIdType id = 0;
  if (DalClock_GetClockId(clock, "slvs_common_bt_fm_19m_clk", &id) == 0)
    (void)DalClock_EnableClock(clock, id);
}

bool serial_status_final(void*) {
  // Either bit ends the wait, so a bus error is reported without using up the poll budget.
  return (in_dword(TMC_SERIAL_BUS_BASE + 4) & (TMC_SERIAL_STATUS_DONE | TMC_SERIAL_STATUS_ERROR)) != 0;
}
}  // namespace

// Keeps the pointer and not a copy, so the array must outlive later starts.
void tmc_install_module_getters(const radio_module_getter* getters) {
  radio_module_getters = getters;
}

int tmc_radio_GetModuleInterfaces(void) {
  radio_modules_filled = 0;
  // Drops the records of an earlier run, so modules after a failing getter have null entries and
  // are passed over.
  std::memset(radio_module_table, 0, sizeof radio_module_table);
  int result = 0;
  for (uint32_t m = 0; radio_module_getters && m < RADIO_MODULE_COUNT; ++m) {
    result = radio_module_getters[m](&radio_module_table[m]);
    if (result != 0) break;
    ++radio_modules_filled;
  }
  return result;
}

radio_module_if* tmc_radio_GetModuleRecord(uint32_t index) {
  return index < RADIO_MODULE_COUNT ? &radio_module_table[index] : nullptr;
}

uint8_t tmc_chip_GetClass(void) { return g_chip_info.chip_class; }
uint16_t tmc_chip_GetId(void) { return g_chip_info.chip_id; }
uint8_t tmc_chip_GetVariant(void) { return g_chip_info.variant; }
uint16_t tmc_chip_GetModuleStatus(uint32_t index) {
  return index < RADIO_MODULE_COUNT ? g_chip_info.module_status[index] : 0;
}

void tmc_chip_SetModuleStatus(uint32_t index, uint16_t value) {
  if (index < RADIO_MODULE_COUNT) g_chip_info.module_status[index] = value;
}

int tmc_chip_SerialRead(uint32_t reg, uint8_t* data) {
  out_dword(TMC_SERIAL_BUS_BASE, TMC_SERIAL_CMD_READ | (reg & 0xFF) << 8);
  if (!hw_wait(serial_status_final, nullptr, HW_WAIT_POLL_US, TMC_SERIAL_POLLS)) return -2;
  uint32_t status = in_dword(TMC_SERIAL_BUS_BASE + 4);
  // The data byte sits in the low bits of this same status word. On failure *data is left
  // untouched.
  if (!(status & TMC_SERIAL_STATUS_DONE)) return -3;
  *data = static_cast<uint8_t>(status);
  return 0;
}

int tmc_start_modules(void) {
  (void)tmc_radio_GetModuleInterfaces();  // whatever it returns, the start goes on
  enable_radio_clock();
  g_chip_info.variant = read_variant();
  g_chip_info.chip_class = read_class();
  g_chip_info.chip_id = read_chip_id();
  for (uint32_t m = 0; m < RADIO_MODULE_COUNT; ++m) {
    g_chip_info.module_status[m] = TMC_MODULE_STATUS_SETUP;
    g_chip_info.module_status[m] = static_cast<uint16_t>(run_slot(radio_module_table[m].setup));
  }
  // A separate pass, so the modules' setups have all returned before the first init runs. The init
  // result is OR-ed in: setup 0x12 and init 0x100 leave 0x112.
  for (uint32_t m = 0; m < RADIO_MODULE_COUNT; ++m)
    g_chip_info.module_status[m] |= static_cast<uint16_t>(run_slot(radio_module_table[m].init));
  for (uint32_t m = 0; m < RADIO_MODULE_COUNT; ++m) (void)run_slot(radio_module_table[m].start);
  return 0;
}

void tmc_radio_PowerCollapseEnter(void) {
  for (uint32_t m = 0; m < RADIO_MODULE_COUNT; ++m) (void)run_slot(radio_module_table[m].pc_enter);
}

void tmc_radio_PowerCollapseExit(void) {
  for (uint32_t m = 0; m < RADIO_MODULE_COUNT; ++m) (void)run_slot(radio_module_table[m].pc_exit);
}

void tmc_task(oru_task_param_type) {
  uint8_t saved = tmc_start_flag;
  tmc_start_flag = 0;
  (void)tmc_start_modules();
  tmc_start_flag = saved;
  // Signalled after the start sequence, whatever the modules' entries returned.
  rcinit_handshake_ready();
  for (;;) {
    oru_wait(0x1);
    oru_clr_sigs(oru_self(), 0x1);
  }
}
