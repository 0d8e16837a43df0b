// Start of the radio modules by the "tmc" task: the module-interface getters in
// their fixed order, the clock and chip-information steps, then the set-up, init
// and start entries of every module; the power-collapse entries of every module.
#pragma once

#include <cstdint>

// A module's eight entries; any may be null, which counts as result 0. Entries
// take nothing and return a 32-bit status, 0 on success.
struct radio_module_if {
  int (*setup)(void);     // 0
  int (*init)(void);      // 1
  int (*start)(void);     // 2
  int (*unused3)(void);   // 3
  int (*unused4)(void);   // 4
  int (*unused5)(void);   // 5
  int (*pc_enter)(void);  // 6: power-collapse entry
  int (*pc_exit)(void);   // 7: power-collapse exit
};
typedef radio_module_if RadioModuleIf;

enum radio_module_id { RADIO_MODULE_PM, RADIO_MODULE_CXM, RADIO_MODULE_BT, RADIO_MODULE_WLAN,
                       RADIO_MODULE_FM, RADIO_MODULE_COUNT };

// A getter's answer to a null record.
constexpr int TMC_GETTER_NULL_RECORD = static_cast<int>(0xFFFF8007u);
// Module status while the module's set-up runs.
constexpr uint16_t TMC_MODULE_STATUS_SETUP = 0x8000;

// Fills the module's record; non-zero is an error that stops the getters.
typedef int (*radio_module_getter)(radio_module_if* record);

extern radio_module_if radio_module_table[RADIO_MODULE_COUNT];
// The image installs its getters (RADIO_MODULE_COUNT of them, in the order of
// radio_module_id) before reset; without them no module starts.
void tmc_install_module_getters(const radio_module_getter* getters);
// How many getters ran successfully at the last start.
extern uint32_t radio_modules_filled;

// Calls getter i with record i in index order; the first non-zero result stops
// the loop and is returned, the later records stay empty.
int tmc_radio_GetModuleInterfaces(void);
// The record of an index below RADIO_MODULE_COUNT, else null.
radio_module_if* tmc_radio_GetModuleRecord(uint32_t index);

// The chip information record, filled before any module's set-up runs.
uint8_t tmc_chip_GetClass(void);
uint16_t tmc_chip_GetId(void);
uint8_t tmc_chip_GetVariant(void);
uint16_t tmc_chip_GetModuleStatus(uint32_t index);  // 0 for an index out of range
// A module's later report into its status word (WLAN's chip status); an index out of
// range is ignored.
void tmc_chip_SetModuleStatus(uint32_t index, uint16_t value);

// One register of the chip's serial register bus: 0 with the data byte, -3 when
// the bus reports an error, -2 when the poll budget is spent.
int tmc_chip_SerialRead(uint32_t reg, uint8_t* data);

// Chip registers the chip-information step reads.
constexpr uint32_t TMC_CHIP_CLASS_REG = 0xFB21C000;    // class in bits 31..28
constexpr uint32_t TMC_CHIP_VARIANT_REG = 0xFB21C004;  // variant in bits 2..1
constexpr uint32_t TMC_SERIAL_BUS_BASE = 0xFB480000;   // command +0, status +4
constexpr uint32_t TMC_SERIAL_CMD_READ = 1u << 24;
constexpr uint32_t TMC_SERIAL_STATUS_DONE = 1u << 27;
constexpr uint32_t TMC_SERIAL_STATUS_ERROR = 1u << 26;
constexpr uint32_t TMC_SERIAL_POLLS = 100000;

int tmc_start_modules(void);
// The low-power mode "powercollapse" runs slot 6 of every module on entry and
// slot 7 of every module on exit.
void tmc_radio_PowerCollapseEnter(void);
void tmc_radio_PowerCollapseExit(void);
