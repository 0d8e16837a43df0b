// The clock driver's records and the operations its power resources and its
// self-test share. One driver context exists; every operation on counts, rows
// and votes runs under its sync object.
#pragma once

#include <cstdint>

#include "clock_hal.h"
#include "clock_props.h"
#include "dal_clock.h"
#include "dal_props.h"
#include "dalsys.h"
#include "npa.h"
#include "ulog.h"

// Flags of the driver and of its records.
constexpr uint32_t CLOCK_FLAG_LOG_STATE_CHANGE = 0x1;
constexpr uint32_t CLOCK_FLAG_LOG_FREQ_CHANGE = 0x2;
constexpr uint32_t CLOCK_FLAG_LOG_CONFIG_CHANGE = 0x4;
constexpr uint32_t CLOCK_FLAG_LOG_RESET = 0x8;
constexpr uint32_t CLOCK_FLAG_LOG_SOURCE_STATE_CHANGE = 0x10;
constexpr uint32_t CLOCK_FLAG_LOG_POWER_DOMAIN_STATE_CHANGE = 0x20;
constexpr uint32_t CLOCK_FLAG_LEAVE_ALWAYS_ON = 0x100;
constexpr uint32_t CLOCK_FLAG_SUPPRESSIBLE = 0x200;  // globally: never turn a source off
constexpr uint32_t CLOCK_FLAG_DOMAIN_NO_VOLTAGE = 0x400;  // globally: never disable a power domain
constexpr uint32_t CLOCK_FLAG_DOMAIN_DYNAMIC_CONFIG = 0x800;

constexpr uint32_t CLOCK_VOLTAGE_LEVELS = 7;  // 0 (no requirement) .. 6
constexpr uint32_t CLOCK_SOURCE_NONE = 255;
constexpr uint32_t CLOCK_CPU_PLAN_ROWS = 7;

struct ClockVoteType {
  uint32_t level;
  bool suppressible;
};

struct ClockSourceNodeType {
  uint32_t id;
  ClockSourceConfigType config;  // its "ClockSources" row (the PLL's is rewritten for a crystal reference)
  npa_client_handle client;      // switches the source instead of the hardware when set
  uint32_t ref, ref_suppressible;
  ClockVoteType vote;
  uint32_t flags;
  ClockSourceNodeType* parent;
};

struct ClockDomainNodeType {
  const ClockMuxConfigType* plan;
  HAL_clk_ClockDomainDesc* hal;
  const ClockMuxConfigType* row;
  uint32_t ref, ref_suppressible;
  ClockVoteType vote;
  uint32_t flags;
  ClockSourceNodeType* source;
};

struct ClockNodeType {
  const char* name;
  HAL_clk_ClockDesc* hal;
  uint32_t ref;
  uint32_t flags;
  ClockDomainNodeType* domain;
};

struct ClockPowerDomainNodeType {
  const char* name;
  HAL_clk_PowerDomainDesc* hal;
  uint32_t ref;
  bool enabled;
  uint32_t flags;
};

struct ClockVoteTableType {
  uint32_t count[CLOCK_VOLTAGE_LEVELS];
  uint32_t level;
  npa_client_handle client;
};

struct ClockCpuPlanType {
  uint32_t lowest, highest;  // selectable row indices
  ClockMuxConfigType rows[CLOCK_CPU_PLAN_ROWS];
  uint32_t pll_source;
};

struct ClockCpuStateType {
  ClockNodeType* clock;
  const ClockMuxConfigType* row;
  const ClockCpuPlanType* plan;
  npa_client_handle pll_sr2;
  bool dcvs_enabled;
};

struct ClockDrvCtxt {
  DALSYSSyncHandle sync;
  ULogHandle log;
  uint32_t flags;
  ULogHandle bist_log;
  uint32_t bist_log_size;
  bool run_bist;
  ClockCpuStateType cpu;
  uint8_t source_map[HAL_CLK_NUM_SOURCES];
  uint32_t source_count;
  ClockSourceNodeType* sources;
  uint32_t domain_count;
  ClockDomainNodeType* domains;
  uint32_t clock_count;
  ClockNodeType* clocks;
  uint32_t power_domain_count;
  ClockPowerDomainNodeType* power_domains;
  ClockVoteTableType required, suppressible;
  uint32_t initial_votes;  // availability callbacks outstanding, plus 1 during init
  uint32_t chip_version, chip_id;
  DALSYSPropertyHandle props;
  DalDeviceHandle* self;  // the driver's own handle, for operations it runs on itself
  bool initialised;
};

ClockDrvCtxt& Clock_Driver(void);
ClockSourceNodeType* Clock_Source(ClockDrvCtxt& drv, uint32_t id);  // null when unknown
// The UART plan's M = 16 a and N = (b x multiplier) / 2, reduced by their greatest
// common divisor; -1 when either is 0 or does not fit 32 bits.
DALResult Clock_UartDivider(uint32_t num, uint32_t den, uint32_t multiplier, uint32_t* m, uint32_t* n);
DALResult Clock_SetDomainConfig(ClockDrvCtxt& drv, ClockDomainNodeType* domain, const ClockMuxConfigType* row);
DALResult Clock_EnableSource(ClockDrvCtxt& drv, ClockSourceNodeType* source, bool suppressible);
DALResult Clock_DisableSource(ClockDrvCtxt& drv, ClockSourceNodeType* source, bool suppressible, bool keep);
// Registers an availability callback that counts as an outstanding initial vote.
DALResult Clock_RegisterResourceCallback(ClockDrvCtxt& drv, const char* resource, void (*fn)(void*), void* arg);
// The id a client gets for a clock record (0 for null).
ClockIdType Clock_Id(ClockNodeType* clock);
// Looks up a clock by name (null when none).
ClockNodeType* Clock_FindClock(ClockDrvCtxt& drv, const char* name);
bool Clock_RowPasses(const ClockDrvCtxt& drv, const ClockMuxConfigType* row);

// The driver's power resources and the CPU plan (clock_resources.cpp).
DALResult Clock_InitImage(ClockDrvCtxt& drv);
DALResult Clock_EnableDCVSResource(ClockDrvCtxt& drv);
// The self-test and the state dump (clock_bist.cpp).
void Clock_RunBIST(ClockDrvCtxt& drv);
DALResult Clock_LogState(ClockDrvCtxt& drv, ULogHandle log, uint32_t flags);
bool Clock_TestClock(ClockDrvCtxt& drv, ClockNodeType* clock);

// Trace events of the driver (clock enable 40, frequency 41, source 42).
constexpr uint32_t CLOCK_EVENT_CLOCK_STATUS = 40;
constexpr uint32_t CLOCK_EVENT_CLOCK_FREQ = 41;
constexpr uint32_t CLOCK_EVENT_SOURCE_STATUS = 42;

extern const DALREG_DriverInfo DALClock_DriverInfo;
