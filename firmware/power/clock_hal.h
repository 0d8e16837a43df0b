// The clock hardware layer: the connectivity subsystem's clock tree (root clock
// generators of the nine domains, branch clocks, block resets, the power domain,
// the subsystem PLL, the 24 MHz reference) and the frequency-measurement counter,
// as tables with small operations behind per-kind operation tables. The clock
// driver serialises every call.
#pragma once

#include <cstdint>

constexpr uint32_t HAL_CLK_NUM_SOURCES = 54;
constexpr uint32_t HAL_CLK_SOURCE_XO = 1;
constexpr uint32_t HAL_CLK_SOURCE_REF24 = 3;
constexpr uint32_t HAL_CLK_SOURCE_PLL = 19;
constexpr uint32_t HAL_CLK_SOURCE_EXTERNAL = 40;  // 40..42, through SelectExternalSource only

// Capabilities a clock may support (HAL_clk_IsClockSupported).
enum HAL_clk_ClockAPIType : uint32_t {
  HAL_CLK_CLOCK_API_ENABLE = 0,
  HAL_CLK_CLOCK_API_DISABLE = 1,
  HAL_CLK_CLOCK_API_RESET = 2,
  HAL_CLK_CLOCK_API_RESET_STATE = 3,
  HAL_CLK_CLOCK_API_ISON = 4,
  HAL_CLK_CLOCK_API_ISENABLED = 5,
  HAL_CLK_CLOCK_API_INVERT = 6,
  HAL_CLK_CLOCK_API_DIVIDER = 7,
  HAL_CLK_CLOCK_API_CALCFREQ = 8,
};

// Source configuration options (HAL_clk_ConfigSource).
constexpr uint32_t HAL_CLK_CONFIG_SOURCE_VOTE_ON = 1;
constexpr uint32_t HAL_CLK_CONFIG_SOURCE_VOTE_OFF = 2;
constexpr uint32_t HAL_CLK_CONFIG_PLL_MAIN_OUTPUT_DISABLE = 3;
constexpr uint32_t HAL_CLK_CONFIG_PLL_MAIN_OUTPUT_ENABLE = 4;
constexpr uint32_t HAL_CLK_CONFIG_PLL_AUX_OUTPUT_DISABLE = 5;
constexpr uint32_t HAL_CLK_CONFIG_PLL_AUX_OUTPUT_ENABLE = 6;
constexpr uint32_t HAL_CLK_CONFIG_PLL_EARLY_OUTPUT_DISABLE = 9;
constexpr uint32_t HAL_CLK_CONFIG_PLL_EARLY_OUTPUT_ENABLE = 10;

struct HAL_clk_ClockDesc;
struct HAL_clk_ClockDomainDesc;
struct HAL_clk_PowerDomainDesc;

struct HAL_clk_ClockMuxConfig {
  uint32_t source;   // source id
  uint32_t divider;  // half units: 2 = divide by 1
  uint32_t m, n, d;
};

struct HAL_clk_PLLConfig {
  uint32_t input;       // source id of the reference
  uint32_t ref_select;  // 0, 1 or 2
  uint32_t pre_div, post_div;
  uint32_t l, m, n;
  uint32_t out_select;  // 2 or 4, else 0
};

// Operation tables per kind of record; a missing table or slot does nothing.
struct HAL_clk_ClockControl {
  void (*enable)(HAL_clk_ClockDesc*);
  void (*disable)(HAL_clk_ClockDesc*);
  bool (*is_enabled)(HAL_clk_ClockDesc*);
  bool (*is_on)(HAL_clk_ClockDesc*);
  void (*reset)(HAL_clk_ClockDesc*, bool);
  bool (*is_reset)(HAL_clk_ClockDesc*);
  void* empty6;
  void* empty7;
  void (*set_divider)(HAL_clk_ClockDesc*, uint32_t);
  uint32_t (*get_divider)(HAL_clk_ClockDesc*);
  void (*configure)(HAL_clk_ClockDesc*, uint32_t);
};

struct HAL_clk_ClockDesc {
  const char* name;
  uint32_t branch;  // branch control register offset
  uint32_t reset;   // block reset register offset (0: none)
  uint32_t vote;    // vote register offset (0: none)
  uint32_t vote_mask;
  const HAL_clk_ClockControl* ops;
  uint16_t debug_id;
  uint16_t spare;
};

struct HAL_clk_SourceMap {
  uint32_t source, select;
};

struct HAL_clk_ClockDomainControl {
  void (*configure)(HAL_clk_ClockDomainDesc*, const HAL_clk_ClockMuxConfig*);
  void (*detect)(HAL_clk_ClockDomainDesc*, HAL_clk_ClockMuxConfig*);
  const HAL_clk_SourceMap* map;
};

struct HAL_clk_ClockDomainDesc {
  uint32_t command;  // root-generator command register offset
  HAL_clk_ClockDesc* clocks;
  uint32_t count;
  const HAL_clk_ClockDomainControl* control;
  HAL_clk_ClockDomainDesc* next;
};

struct HAL_clk_PowerDomainControl {
  void (*enable)(HAL_clk_PowerDomainDesc*);
  void (*disable)(HAL_clk_PowerDomainDesc*);
  bool (*is_enabled)(HAL_clk_PowerDomainDesc*);
  bool (*is_on)(HAL_clk_PowerDomainDesc*);
};

struct HAL_clk_PowerDomainDesc {
  const char* name;
  uint32_t control;
  const HAL_clk_PowerDomainControl* ops;
  HAL_clk_PowerDomainDesc* next;
};

typedef void (*HAL_clk_BusyWait)(uint32_t microseconds);

// Hands the layer the busy-wait and the chip version, then runs the
// registration functions (sources, then domains and power domains), adding the
// mapped virtual base of the subsystem block to every stored offset.
void HAL_clk_Init(HAL_clk_BusyWait busywait, uint32_t chip_version);
// The register regions {physical base, size} the layer needs mapped; the driver
// writes each one's virtual address back with HAL_clk_SetRegionBase.
uint32_t HAL_clk_GetRegionCount(void);
void HAL_clk_GetRegion(uint32_t index, uint32_t* phys, uint32_t* size);
void HAL_clk_SetRegionBase(uint32_t index, uint32_t virt);

uint32_t HAL_clk_GetNumberOfClocks(void);
uint32_t HAL_clk_GetNumberOfClockDomains(void);
uint32_t HAL_clk_GetNumberOfPowerDomains(void);
// The domain after prev in the driver's walking order (the first for null).
HAL_clk_ClockDomainDesc* HAL_clk_GetNextClockDomain(HAL_clk_ClockDomainDesc* prev);
HAL_clk_ClockDesc* HAL_clk_GetNextClockInDomain(HAL_clk_ClockDomainDesc* domain, uint32_t index);
HAL_clk_PowerDomainDesc* HAL_clk_GetNextPowerDomain(HAL_clk_PowerDomainDesc* prev);

const char* HAL_clk_GetClockName(const HAL_clk_ClockDesc* clock);
uint16_t HAL_clk_GetClockDebugId(const HAL_clk_ClockDesc* clock);
bool HAL_clk_IsClockSupported(const HAL_clk_ClockDesc* clock, HAL_clk_ClockAPIType api);
void HAL_clk_EnableClock(HAL_clk_ClockDesc* clock);
void HAL_clk_DisableClock(HAL_clk_ClockDesc* clock);
bool HAL_clk_IsClockEnabled(HAL_clk_ClockDesc* clock);
bool HAL_clk_IsClockOn(HAL_clk_ClockDesc* clock);
void HAL_clk_ResetClock(HAL_clk_ClockDesc* clock, bool assert);
bool HAL_clk_IsClockReset(HAL_clk_ClockDesc* clock);
void HAL_clk_ConfigClockDivider(HAL_clk_ClockDesc* clock, uint32_t divider);
uint32_t HAL_clk_GetClockDivider(HAL_clk_ClockDesc* clock);
void HAL_clk_ConfigClock(HAL_clk_ClockDesc* clock, uint32_t selector);
// Measures a clock in Hz; 0 for a clock that is off or has no debug id in the
// measurable ranges (the counter is not touched then).
uint32_t HAL_clk_CalcClockFreq(HAL_clk_ClockDesc* clock);

void HAL_clk_ConfigClockMux(HAL_clk_ClockDomainDesc* domain, const HAL_clk_ClockMuxConfig* config);
void HAL_clk_DetectClockMuxConfig(HAL_clk_ClockDomainDesc* domain, HAL_clk_ClockMuxConfig* config);

void HAL_clk_EnablePowerDomain(HAL_clk_PowerDomainDesc* pd);
void HAL_clk_DisablePowerDomain(HAL_clk_PowerDomainDesc* pd);
bool HAL_clk_IsPowerDomainEnabled(HAL_clk_PowerDomainDesc* pd);
bool HAL_clk_IsPowerDomainOn(HAL_clk_PowerDomainDesc* pd);
const char* HAL_clk_GetPowerDomainName(const HAL_clk_PowerDomainDesc* pd);

// Sources by id; ids of 54 and above and unregistered ids do nothing.
void HAL_clk_EnableSource(uint32_t source);
void HAL_clk_DisableSource(uint32_t source);
bool HAL_clk_IsSourceEnabled(uint32_t source);
void HAL_clk_EnableSourceVote(uint32_t source);
void HAL_clk_DisableSourceVote(uint32_t source);
void HAL_clk_ConfigSource(uint32_t source, uint32_t option);
void HAL_clk_ConfigPLL(uint32_t source, const HAL_clk_PLLConfig* config);
// Reads a source's configuration back; false when the source cannot report it.
bool HAL_clk_DetectPLLConfig(uint32_t source, HAL_clk_PLLConfig* config);
