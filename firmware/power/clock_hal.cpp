/*
 * Switches, configures and measures clocks, clock generators, sources and a power domain through
 * their registers. Static tables describe the hardware by register offset and by a table of
 * operations; the first HAL_clk_Init turns the offsets into addresses and links the records into
 * the lists and counts of g_layer. The HAL_clk_ functions that act on a record or a source id
 * check that the operation exists before calling it, so an unsupported request does nothing or
 * returns false, 0 or null. Region bases must be set before that first HAL_clk_Init, because the
 * computed addresses are stored.
 */
#include "clock_hal.h"

#include "chip_io.h"
#include "hw_wait.h"

namespace {

// One base locates the PLL's registers: mode + 4, + 8 and + 12 hold L, M and N, mode + 16 the user
// settings and mode + 28 the status. RegisterSources replaces the offset with an address, so the
// context is usable only after registration.
struct PllContext {
  uint32_t mode;  // mode register offset
  // A vote of 0 means there is no vote register; PllVoteEnable and PllVoteDisable then return
  // without touching the hardware.
  uint32_t vote, vote_mask;
  bool stepped_start;
};
struct RefContext {
  uint32_t control;
};

// Operations cast the untyped context back, so a table must be installed with its own context
// type: kPllControl with PllContext, kRefControl with RefContext. A member may be null; the
// HAL_clk_ wrappers test it first.
struct SourceControl {
  void (*enable)(void*);
  void (*disable)(void*);
  bool (*is_enabled)(void*);
  void (*set_option)(void*, uint32_t);
  void (*configure)(void*, const HAL_clk_PLLConfig*);
  bool (*detect)(void*, HAL_clk_PLLConfig*);
  void (*vote_enable)(void*);
  void (*vote_disable)(void*);
};

struct SourceEntry {
  uint32_t id;
  // Null marks an id with no installed source, which is how the zero-initialised array starts.
  const SourceControl* ops;
  void* context;
};

// Bounds of the hardware's own waits, in microseconds of virtual time.
constexpr uint32_t kUpdateBoundUs = 1000;
constexpr uint32_t kLockBoundUs = 10000;

// Static storage starts this at zero, so the counts are 0 and both lists are empty until
// registration, which brings them to 9 domains, 25 clocks and 1 power domain.
struct Layer {
  uint32_t clocks, domains, power_domains;
  HAL_clk_ClockDomainDesc* domain_head;
  HAL_clk_PowerDomainDesc* power_domain_head;
  HAL_clk_BusyWait busywait;
  uint32_t chip_version;
  uint32_t chip_id;  // never set: 0
  SourceEntry sources[HAL_CLK_NUM_SOURCES];
  bool registered;
};
Layer g_layer;

struct Region {
  uint32_t phys, size, virt;
};
// The subsystem block first: every stored offset is relative to it.
Region g_regions[] = {{0xFB000000, 0x500000, 0}, {0xFC400000, 0x20000, 0}};

// The base is picked on each call, but Based() results are stored. Setting region 0 after
// registration would move the debug selector that HAL_clk_CalcClockFreq writes, yet not the
// registers of the clocks, generators, sources or power domain.
uint32_t SsBase() { return g_regions[0].virt ? g_regions[0].virt : g_regions[0].phys; }
uint32_t GccBase() { return g_regions[1].virt ? g_regions[1].virt : g_regions[1].phys; }

// Without a busy-wait callback the delay is skipped, and a PLL start then rests on the status poll
// alone.
void Wait(uint32_t us) {
  if (g_layer.busywait) g_layer.busywait(us);
}

// --- Branch clocks --------------------------------------------------------------------
uint32_t BranchReg(const HAL_clk_ClockDesc* c) { return c->vote ? c->vote : c->branch; }
// A clock with a vote register is requested through its mask there, otherwise through bit 0 of its
// branch register.
uint32_t BranchBit(const HAL_clk_ClockDesc* c) { return c->vote ? c->vote_mask : 1u; }

void BranchEnable(HAL_clk_ClockDesc* c) { out_dword(BranchReg(c), in_dword(BranchReg(c)) | BranchBit(c)); }
void BranchDisable(HAL_clk_ClockDesc* c) { out_dword(BranchReg(c), in_dword(BranchReg(c)) & ~BranchBit(c)); }
bool BranchIsEnabled(HAL_clk_ClockDesc* c) { return (in_dword(BranchReg(c)) & BranchBit(c)) != 0; }
// Bit 31 is set while the clock is stopped. The status is read from the branch register even for a
// voted clock, and neither BranchEnable nor BranchDisable waits for it, so it can lag behind
// BranchIsEnabled.
bool BranchIsOn(HAL_clk_ClockDesc* c) { return (in_dword(c->branch) & 0x80000000u) == 0; }
// The reset stays asserted until a second call with assert false. A clock with a reset of 0 has no
// such register and the call is ignored.
void BranchReset(HAL_clk_ClockDesc* c, bool assert) {
  if (!c->reset) return;
  uint32_t v = in_dword(c->reset);
  out_dword(c->reset, assert ? v | 1u : v & ~1u);
}
bool BranchIsReset(HAL_clk_ClockDesc* c) { return c->reset && (in_dword(c->reset) & 1u) != 0; }
// Bits 16 to 24 hold the divider minus 1: 4 is stored as 3, and BranchGetDivider returns 3 + 1 =
// 4. Both 0 and 1 store 0. The largest divider that fits the 9 bits is 512.
void BranchSetDivider(HAL_clk_ClockDesc* c, uint32_t n) {
  uint32_t field = n > 1 ? n - 1 : 0;
  out_dword(c->branch, (in_dword(c->branch) & 0xFE00FFFFu) | (field & 0x1FF) << 16);
}
uint32_t BranchGetDivider(HAL_clk_ClockDesc* c) { return (in_dword(c->branch) >> 16 & 0x1FF) + 1; }
// Selectors 0 to 3 set and clear bits 14 and 13 in pairs, while 4 sets bit 12 and has no
// counterpart that clears it. An unknown selector returns before the write.
void BranchConfigure(HAL_clk_ClockDesc* c, uint32_t selector) {
  uint32_t v = in_dword(c->branch);
  switch (selector) {
    case 0: v |= 1u << 14; break;
    case 1: v &= ~(1u << 14); break;
    case 2: v |= 1u << 13; break;
    case 3: v &= ~(1u << 13); break;
    case 4: v |= 1u << 12; break;
    default: return;
  }
  out_dword(c->branch, v);
}

// The initialiser is positional, so the entries must follow the member order of
// HAL_clk_ClockControl.
const HAL_clk_ClockControl kBranchControl = {BranchEnable, BranchDisable,    BranchIsEnabled,  BranchIsOn,
                                             BranchReset,  BranchIsReset,    nullptr,          nullptr,
                                             BranchSetDivider, BranchGetDivider, BranchConfigure};

// --- Root clock generators ---------------------------------------------------------
const HAL_clk_SourceMap kSourceMap[] = {{HAL_CLK_SOURCE_XO, 0}, {HAL_CLK_SOURCE_PLL, 2}, {50, 6}, {0, 0}};

void RcgConfigure(HAL_clk_ClockDomainDesc* d, const HAL_clk_ClockMuxConfig* cfg) {
  // Stays 0, the select of the crystal, when the source is not in the map. The entry with source 0
  // ends the map, so 0 can never be a mapped source.
  uint32_t select = 0;
  for (const HAL_clk_SourceMap* m = d->control->map; m->source; ++m)
    if (m->source == cfg->source) select = m->select;
  uint32_t divider = cfg->divider;
  // A PLL divider of 4 becomes select 1 with divider 2, stored as field 1; RcgDetect reads 1 + 1 =
  // 2 and doubles it back to 4. A divider of 6 is no multiple of 4 and stays on select 2 with
  // field 5.
  if (select == 2 && divider % 4 == 0) {
    select = 1;  // the PLL's half-rate output
    divider /= 2;
  }
  uint32_t field = (divider ? divider - 1 : 0) & 0x1F;
  uint32_t c = d->command;
  // The mask clears the divider (bits 0 to 4), the select (8 to 10) and bits 12 and 13, so a
  // counter mode left by an earlier setting goes off unless it is set again below.
  uint32_t value = (in_dword(c + 4) & 0xFFFFC8E0u) | field | select << 8;
  // The counter is used only for a true fraction, which also keeps n - m from wrapping. With m = 3
  // and n = 10 the registers get 3 and ~7, that is 0xFFFFFFF8.
  if (cfg->m != 0 && cfg->m < cfg->n) {
    out_dword(c + 8, cfg->m);
    out_dword(c + 12, ~(cfg->n - cfg->m));
    out_dword(c + 16, ~cfg->d);
    value |= 1u << 13;
  }
  out_dword(c + 4, value);
  // Bit 0 requests the update, so it must follow the writes above. The hardware clears it when the
  // new setting is taken over, which the wait polls for.
  out_dword(c, in_dword(c) | 1u);
  HW_WAIT_OR_FATAL("HALclk", "Clock: generator update at 0x%08x not done in %d us", c, (in_dword(c) & 1u) == 0,
                   HW_WAIT_POLL_US, kUpdateBoundUs);
}

void RcgDetect(HAL_clk_ClockDomainDesc* d, HAL_clk_ClockMuxConfig* cfg) {
  uint32_t value = in_dword(d->command + 4);
  uint32_t select = value >> 8 & 7;
  uint32_t source = 0;
  for (const HAL_clk_SourceMap* m = d->control->map; m->source; ++m)
    if (m->select == select) source = m->source;
  // Select 1 is absent from the map because RcgConfigure derives it from the PLL's select 2. Any
  // other unmapped select is reported as the crystal.
  if (!source) source = select == 1 ? HAL_CLK_SOURCE_PLL : HAL_CLK_SOURCE_XO;
  uint32_t divider = (value & 0x1F) + 1;
  if (select == 1) divider *= 2;
  *cfg = {source, divider, 0, 0, 0};
}

const HAL_clk_ClockDomainControl kRcgControl = {RcgConfigure, RcgDetect, kSourceMap};

// --- Power domain -------------------------------------------------------------------
void PdEnable(HAL_clk_PowerDomainDesc* pd) {
  // Bit 0 requests power off, so enabling clears it; bit 31 then reports that the domain is really
  // up.
  out_dword(pd->control, in_dword(pd->control) & ~1u);
  HW_WAIT_OR_FATAL("HALclk", "Clock: power domain at 0x%08x not on in %d us", pd->control,
                   (in_dword(pd->control) & 0x80000000u) != 0, HW_WAIT_POLL_US, kUpdateBoundUs);
}
// Does not wait for the power to drop: PdIsEnabled is false at once, while PdIsOn follows the
// hardware's status bit.
void PdDisable(HAL_clk_PowerDomainDesc* pd) { out_dword(pd->control, in_dword(pd->control) | 1u); }
bool PdIsEnabled(HAL_clk_PowerDomainDesc* pd) { return (in_dword(pd->control) & 1u) == 0; }
bool PdIsOn(HAL_clk_PowerDomainDesc* pd) { return (in_dword(pd->control) & 0x80000000u) != 0; }
const HAL_clk_PowerDomainControl kPdControl = {PdEnable, PdDisable, PdIsEnabled, PdIsOn};

// --- Subsystem PLL ------------------------------------------------------------------
bool PllIsEnabled(void* ctx) {
  auto* p = static_cast<PllContext*>(ctx);
  // All three bits must be set, so a PLL part way through PllEnable, with 6 in these bits, still
  // counts as off.
  return (in_dword(p->mode) & 7u) == 7u;
}
void PllEnable(void* ctx) {
  auto* p = static_cast<PllContext*>(ctx);
  // A running PLL must be left alone, since the clearing below would stop it under the clocks it
  // feeds.
  if (PllIsEnabled(ctx)) return;
  uint32_t mode = in_dword(p->mode) & ~7u;
  out_dword(p->mode, mode);
  // The low mode bits go from 0 to 2 and 6, with 5 us between the steps, or straight to 6. Bit 0
  // completes them to 7 only after the status shows lock.
  if (p->stepped_start) {
    out_dword(p->mode, mode | 0x2);
    Wait(5);
    out_dword(p->mode, mode | 0x6);
  } else {
    out_dword(p->mode, mode | 0x6);
  }
  Wait(50);
  HW_WAIT_OR_FATAL("HALclk", "Clock: PLL status at 0x%08x not locked in %d us", p->mode + 28,
                   (in_dword(p->mode + 28) & (1u << 16)) != 0, 10, kLockBoundUs);
  out_dword(p->mode, in_dword(p->mode) | 1u);
}
void PllDisable(void* ctx) {
  auto* p = static_cast<PllContext*>(ctx);
  out_dword(p->mode, in_dword(p->mode) & ~7u);
}
// Voting is bit 20 of the mode register; the three outputs are bits 1 to 3 of the user register.
// Each option changes its one bit and keeps the rest, and an unknown option is ignored.
void PllSetOption(void* ctx, uint32_t option) {
  auto* p = static_cast<PllContext*>(ctx);
  uint32_t user = p->mode + 16;
  switch (option) {
    case HAL_CLK_CONFIG_SOURCE_VOTE_ON: out_dword(p->mode, in_dword(p->mode) | 1u << 20); break;
    case HAL_CLK_CONFIG_SOURCE_VOTE_OFF: out_dword(p->mode, in_dword(p->mode) & ~(1u << 20)); break;
    case HAL_CLK_CONFIG_PLL_MAIN_OUTPUT_DISABLE: out_dword(user, in_dword(user) & ~(1u << 1)); break;
    case HAL_CLK_CONFIG_PLL_MAIN_OUTPUT_ENABLE: out_dword(user, in_dword(user) | 1u << 1); break;
    case HAL_CLK_CONFIG_PLL_AUX_OUTPUT_DISABLE: out_dword(user, in_dword(user) & ~(1u << 2)); break;
    case HAL_CLK_CONFIG_PLL_AUX_OUTPUT_ENABLE: out_dword(user, in_dword(user) | 1u << 2); break;
    case HAL_CLK_CONFIG_PLL_EARLY_OUTPUT_DISABLE: out_dword(user, in_dword(user) & ~(1u << 3)); break;
    case HAL_CLK_CONFIG_PLL_EARLY_OUTPUT_ENABLE: out_dword(user, in_dword(user) | 1u << 3); break;
    default: break;
  }
}
void PllConfigure(void* ctx, const HAL_clk_PLLConfig* cfg) {
  auto* p = static_cast<PllContext*>(ctx);
  // The vote bit is remembered, cleared while the PLL is reprogrammed, and put back by the final
  // mode write.
  uint32_t vote_sm = in_dword(p->mode) & 1u << 20;
  bool was_enabled = PllIsEnabled(ctx);
  // The PLL is stopped before L, M and N change, so it never runs on a half-written setting.
  if (was_enabled) PllDisable(ctx);
  if (vote_sm) out_dword(p->mode, in_dword(p->mode) & ~(1u << 20));
  out_dword(p->mode + 4, cfg->l);
  out_dword(p->mode + 8, cfg->m);
  out_dword(p->mode + 12, cfg->n);
  // The mask clears each field set below, so a value outside the accepted ones leaves its field at
  // 0. A pre_div of 3 is stored as 2 and PllDetect returns 3; a pre_div of 9 leaves 0, which reads
  // back as 1.
  uint32_t user = in_dword(p->mode + 16) & 0xCECF8CFFu;
  if (cfg->ref_select == 1) user |= 1u << 20;
  if (cfg->ref_select == 2) user |= 1u << 21;
  if (cfg->pre_div >= 1 && cfg->pre_div <= 8) user |= (cfg->pre_div - 1) << 12;
  if (cfg->post_div == 2) user |= 0x100;
  if (cfg->post_div == 4) user |= 0x300;
  // Bit 24 is set only for a true fraction; with m = 0 it stays clear, although m and n are still
  // written.
  if (cfg->m != 0 && cfg->m < cfg->n) user |= 1u << 24;
  if (cfg->out_select == 2 || cfg->out_select == 4) user |= (cfg->out_select - 1) << 28;
  out_dword(p->mode + 16, user | 1u);
  uint32_t mode = in_dword(p->mode) & ~0xFFF00u;
  mode |= (p->stepped_start ? 6u : 1u) << 14;
  out_dword(p->mode, mode | vote_sm);
  // Only a PLL that was running is restarted, and not when the vote bit was set: then the low mode
  // bits stay cleared as PllDisable left them.
  if (was_enabled && !vote_sm) PllEnable(ctx);
}
bool PllDetect(void* ctx, HAL_clk_PLLConfig* cfg) {
  auto* p = static_cast<PllContext*>(ctx);
  uint32_t mode = in_dword(p->mode);
  uint32_t user = in_dword(p->mode + 16);
  cfg->l = in_dword(p->mode + 4);
  cfg->m = in_dword(p->mode + 8);
  cfg->n = in_dword(p->mode + 12);
  uint32_t input = mode >> 4 & 3;
  // Input codes other than 0 and 1 are reported as source 0.
  cfg->input = input == 0 ? HAL_CLK_SOURCE_XO : input == 1 ? HAL_CLK_SOURCE_REF24 : 0;
  cfg->ref_select = user >> 20 & 3;
  cfg->pre_div = (user >> 12 & 7) + 1;
  // Undoes the encoding of PllConfigure: field 1 gives 2 and field 3 gives 4.
  cfg->post_div = (user >> 8 & 3) + 1;
  cfg->out_select = 0;
  return true;
}
void PllVoteEnable(void* ctx) {
  auto* p = static_cast<PllContext*>(ctx);
  if (!p->vote) return;
  out_dword(p->vote, in_dword(p->vote) | p->vote_mask);
  // This polls status bit 17, not the lock bit 16 that PllEnable waits for.
  HW_WAIT_OR_FATAL("HALclk", "Clock: PLL vote status at 0x%08x not set in %d us", p->mode + 28,
                   (in_dword(p->mode + 28) & (1u << 17)) != 0, 10, kLockBoundUs);
}
void PllVoteDisable(void* ctx) {
  auto* p = static_cast<PllContext*>(ctx);
  if (p->vote) out_dword(p->vote, in_dword(p->vote) & ~p->vote_mask);
}
const SourceControl kPllControl = {PllEnable,    PllDisable, PllIsEnabled,  PllSetOption,
                                   PllConfigure, PllDetect,  PllVoteEnable, PllVoteDisable};

// --- 24 MHz reference ----------------------------------------------------------------
void RefSettle(uint32_t r) {
  // Bit 6 reads as busy while the reference takes over a change.
  HW_WAIT_OR_FATAL("HALclk", "Clock: reference at 0x%08x busy for %d us", r, (in_dword(r) & 0x40u) == 0,
                   HW_WAIT_POLL_US, kUpdateBoundUs);
}
// Starting from a register value of 1, the writes are 0x31, 0x37 and 0x3F, then 0x17 after the
// settle. Bits 3 and 5 are set only for the duration of the change; bit 4 stays as the enabled
// state that RefIsEnabled reads.
void RefEnable(void* ctx) {
  uint32_t r = static_cast<RefContext*>(ctx)->control;
  uint32_t v = in_dword(r);
  // When the reference is off, every bit but bit 0 is dropped; when it is on, its present settings
  // are kept.
  if (!(v & 0x10)) v &= 1u;
  v |= 0x30;
  out_dword(r, v);
  v |= 0x6;
  out_dword(r, v);
  v |= 0x8;
  out_dword(r, v);
  RefSettle(r);
  out_dword(r, v & ~0x28u);
}
// From 0x17 the writes are 0x27, 0x2F and, after the settle, 0x07. Bits 1 and 2 survive, so
// RefDetect names the same input for a reference that is off.
void RefDisable(void* ctx) {
  uint32_t r = static_cast<RefContext*>(ctx)->control;
  uint32_t v = (in_dword(r) | 0x20u) & ~0x10u;
  out_dword(r, v);
  v |= 0x8;
  out_dword(r, v);
  RefSettle(r);
  out_dword(r, v & ~0x28u);
}
bool RefIsEnabled(void* ctx) { return (in_dword(static_cast<RefContext*>(ctx)->control) & 0x10u) != 0; }
// The configuration argument is ignored. Bit 4 is left set, so this also turns on a reference that
// was off.
void RefConfigure(void* ctx, const HAL_clk_PLLConfig*) {
  uint32_t r = static_cast<RefContext*>(ctx)->control;
  uint32_t v = in_dword(r) | 0x30u;
  out_dword(r, v);
  out_dword(r, v);
  v |= 0x8;
  out_dword(r, v);
  RefSettle(r);
  out_dword(r, v & ~0x28u);
}
// Only the input is filled in; the other members are 0 and carry no reading.
bool RefDetect(void* ctx, HAL_clk_PLLConfig* cfg) {
  uint32_t v = in_dword(static_cast<RefContext*>(ctx)->control);
  *cfg = {};
  cfg->input = (v & 0x6u) ? HAL_CLK_SOURCE_REF24 : HAL_CLK_SOURCE_XO;
  return true;
}
// The null members are the option and vote operations, so those requests do nothing for the
// reference.
const SourceControl kRefControl = {RefEnable, RefDisable, RefIsEnabled, nullptr,
                                   RefConfigure, RefDetect, nullptr, nullptr};

// --- The tree ------------------------------------------------------------------------
#define CLK(name, branch, reset, debug) {name, branch, reset, 0, 0, &kBranchControl, debug, 0}
// Clocks with the same reset offset share one register, so resetting one of them resets them all:
// 0x21B050 serves every clock here whose name contains wlan. An offset of 0 means no reset.
HAL_clk_ClockDesc g_phy_fast[] = {CLK("slvs_wlan_phy_main1_fast_clk", 0x21B05C, 0x21B050, 0x601C),
                                  CLK("slvs_common_trc_clk", 0x21B02C, 0x21B020, 0x6016),
                                  CLK("slvs_wlan_rfa_cal_clk", 0x21B058, 0x21B050, 0x6029)};
HAL_clk_ClockDesc g_phy_tx[] = {CLK("slvs_common_phy_dbg_clk", 0x21B028, 0x21B020, 0x6017),
                                CLK("wlan_phy_main1_tx_clk", 0x21B060, 0x21B050, 0x601D),
                                CLK("wlan_phy_main1_rx_clk", 0x21B064, 0x21B050, 0x601E),
                                CLK("wlan_phy_main2_clk", 0x21B068, 0x21B050, 0x601F),
                                CLK("slvs_wlan_phy_dbg_clk", 0x21B06C, 0x21B050, 0x6020)};
HAL_clk_ClockDesc g_phy_dac[] = {CLK("slvs_wlan_phy_dac_clk", 0x21B070, 0x21B050, 0x6021),
                                 CLK("o_slvs_adc_240m_clk", 0x21B080, 0x21B050, 0x6022),
                                 CLK("slvs_wlan_adc_clk", 0x21B078, 0x21B050, 0x6023)};
HAL_clk_ClockDesc g_rfif[] = {CLK("slvs_wlan_rfif_clk", 0x21B07C, 0x21B050, 0x6024)};
HAL_clk_ClockDesc g_xo[] = {CLK("slvs_top_xo_clk", 0x21B014, 0, 0x6013),
                            CLK("slvs_common_xo_clk", 0x21B044, 0x21B020, 0x601B),
                            CLK("slvs_dac_sm_clk", 0x21B084, 0x21B050, 0x6013)};
HAL_clk_ClockDesc g_slp[] = {CLK("slvs_top_slp_clk", 0x21B010, 0, 0x6012),
                             CLK("slvs_common_slp_clk", 0x21B040, 0x21B020, 0x601A)};
HAL_clk_ClockDesc g_cpu[] = {CLK("o_slvs_axi_m_clk", 0x21B018, 0, 0x6026),
                             CLK("slvs_top_ahb_clk", 0x21B008, 0, 0x6011),
                             CLK("o_slvs_bus_timeout_clk", 0x21B00C, 0, 0x602A),
                             CLK("slvs_common_cpu_clk", 0x21B030, 0x21B020, 0x6014),
                             CLK("slvs_common_ahb_clk", 0x21B034, 0x21B020, 0x6015),
                             CLK("slvs_wlan_ahb_clk", 0x21B074, 0x21B050, 0x6025)};
HAL_clk_ClockDesc g_bt32[] = {CLK("slvs_common_bt_32m_clk", 0x21B038, 0x21B020, 0x6018)};
HAL_clk_ClockDesc g_btfm[] = {CLK("slvs_common_bt_fm_19m_clk", 0x21B03C, 0x21B020, 0x6019)};
#undef CLK

// The argument must be the array itself, not a pointer, because its size gives the count: g_phy_tx
// yields 5.
#define DOMAIN(cmd, clocks) {cmd, clocks, sizeof clocks / sizeof clocks[0], &kRcgControl, nullptr}
// In the order the driver walks them; registration pushes them in reverse.
HAL_clk_ClockDomainDesc g_domains[] = {DOMAIN(0x21B0A0, g_phy_fast), DOMAIN(0x21B0C0, g_phy_tx),
                                       DOMAIN(0x21B0E0, g_phy_dac),  DOMAIN(0x21B100, g_rfif),
                                       DOMAIN(0x21B1A0, g_xo),       DOMAIN(0x21B180, g_slp),
                                       DOMAIN(0x21B120, g_cpu),      DOMAIN(0x21B140, g_bt32),
                                       DOMAIN(0x21B160, g_btfm)};
#undef DOMAIN
constexpr uint32_t kDomainCount = sizeof g_domains / sizeof g_domains[0];

HAL_clk_PowerDomainDesc g_vdd_wlan = {"VDD_WLAN", 0x21B054, &kPdControl, nullptr};

// With no vote register, the vote operations have no effect on this PLL; the last member selects
// the stepped start.
PllContext g_pll = {0x21B1C0, 0, 0, true};
RefContext g_ref = {0x21C004};

// An offset of 0 means that the register does not exist and must stay 0, or the tests for a
// missing vote or reset register would pass. With the physical base, 0x21B05C becomes 0xFB21B05C.
uint32_t Based(uint32_t offset) { return offset ? offset + SsBase() : 0; }

void InstallSource(uint32_t id, const SourceControl* ops, void* ctx) {
  if (id < HAL_CLK_NUM_SOURCES) g_layer.sources[id] = {id, ops, ctx};
}

void RegisterSources() {
  g_pll.mode = Based(g_pll.mode);
  g_pll.vote = Based(g_pll.vote);
  InstallSource(HAL_CLK_SOURCE_PLL, &kPllControl, &g_pll);
  g_ref.control = Based(g_ref.control);
  InstallSource(HAL_CLK_SOURCE_REF24, &kRefControl, &g_ref);
}

// Rewrites the record in place and pushes it at the head of the list, so it may run only once for
// a domain: a second run would add the base again and count its clocks twice.
void InstallDomain(HAL_clk_ClockDomainDesc* d) {
  d->command = Based(d->command);
  for (uint32_t i = 0; i < d->count; ++i) {
    HAL_clk_ClockDesc& c = d->clocks[i];
    c.branch = Based(c.branch);
    c.reset = Based(c.reset);
    c.vote = Based(c.vote);
  }
  d->next = g_layer.domain_head;
  g_layer.domain_head = d;
  ++g_layer.domains;
  g_layer.clocks += d->count;
}

void RegisterDomains() {
  // The decrement sits in the condition so that the unsigned index covers 8 down to 0 and stops
  // without wrapping.
  for (uint32_t i = kDomainCount; i-- > 0;) InstallDomain(&g_domains[i]);
  g_vdd_wlan.control = Based(g_vdd_wlan.control);
  g_vdd_wlan.next = g_layer.power_domain_head;
  g_layer.power_domain_head = &g_vdd_wlan;
  ++g_layer.power_domains;
}

void (*const kRegistration[])() = {RegisterSources, RegisterDomains};

// Guards the source functions below: an id out of range or without operations gives null, and they
// then do nothing or return false.
const SourceEntry* Source(uint32_t id) {
  if (id >= HAL_CLK_NUM_SOURCES || !g_layer.sources[id].ops) return nullptr;
  return &g_layer.sources[id];
}

}  // namespace

void HAL_clk_Init(HAL_clk_BusyWait busywait, uint32_t chip_version) {
  g_layer.busywait = busywait;
  g_layer.chip_version = chip_version;
  // A later call still replaces the callback and the chip version, but must not register again,
  // since the offsets are already addresses.
  if (g_layer.registered) return;
  g_layer.registered = true;
  for (auto fn : kRegistration) fn();
}

uint32_t HAL_clk_GetRegionCount(void) { return sizeof g_regions / sizeof g_regions[0]; }
// The index must be below HAL_clk_GetRegionCount() and both pointers must be valid.
void HAL_clk_GetRegion(uint32_t index, uint32_t* phys, uint32_t* size) {
  *phys = g_regions[index].phys;
  *size = g_regions[index].size;
}
// Has to run before the first HAL_clk_Init for region 0 to reach the stored addresses. A virt of 0
// returns the region to its physical address.
void HAL_clk_SetRegionBase(uint32_t index, uint32_t virt) {
  if (index < HAL_clk_GetRegionCount()) g_regions[index].virt = virt;
}

uint32_t HAL_clk_GetNumberOfClocks(void) { return g_layer.clocks; }
uint32_t HAL_clk_GetNumberOfClockDomains(void) { return g_layer.domains; }
uint32_t HAL_clk_GetNumberOfPowerDomains(void) { return g_layer.power_domains; }
// Null starts the walk, and null comes back after the last domain or when nothing is registered.
HAL_clk_ClockDomainDesc* HAL_clk_GetNextClockDomain(HAL_clk_ClockDomainDesc* prev) {
  return prev ? prev->next : g_layer.domain_head;
}
HAL_clk_ClockDesc* HAL_clk_GetNextClockInDomain(HAL_clk_ClockDomainDesc* d, uint32_t index) {
  return d && index < d->count ? &d->clocks[index] : nullptr;
}
HAL_clk_PowerDomainDesc* HAL_clk_GetNextPowerDomain(HAL_clk_PowerDomainDesc* prev) {
  return prev ? prev->next : g_layer.power_domain_head;
}

const char* HAL_clk_GetClockName(const HAL_clk_ClockDesc* c) { return c ? c->name : nullptr; }
uint16_t HAL_clk_GetClockDebugId(const HAL_clk_ClockDesc* c) { return c ? c->debug_id : 0; }

// Answers for the operation table, not the single clock: reset counts as supported even for a
// clock whose reset offset is 0. Only the frequency case looks at the clock's own debug id.
bool HAL_clk_IsClockSupported(const HAL_clk_ClockDesc* c, HAL_clk_ClockAPIType api) {
  if (!c || !c->ops) return false;
  const HAL_clk_ClockControl& o = *c->ops;
  switch (api) {
    case HAL_CLK_CLOCK_API_ENABLE: return o.enable != nullptr;
    case HAL_CLK_CLOCK_API_DISABLE: return o.disable != nullptr;
    case HAL_CLK_CLOCK_API_RESET: return o.reset != nullptr;
    case HAL_CLK_CLOCK_API_RESET_STATE: return o.is_reset != nullptr;
    case HAL_CLK_CLOCK_API_ISON: return o.is_on != nullptr;
    case HAL_CLK_CLOCK_API_ISENABLED: return o.is_enabled != nullptr;
    case HAL_CLK_CLOCK_API_INVERT: return false;
    case HAL_CLK_CLOCK_API_DIVIDER: return o.set_divider != nullptr;
    case HAL_CLK_CLOCK_API_CALCFREQ: return c->debug_id != 0;
  }
  return false;
}

void HAL_clk_EnableClock(HAL_clk_ClockDesc* c) {
  if (c && c->ops && c->ops->enable) c->ops->enable(c);
}
void HAL_clk_DisableClock(HAL_clk_ClockDesc* c) {
  if (c && c->ops && c->ops->disable) c->ops->disable(c);
}
bool HAL_clk_IsClockEnabled(HAL_clk_ClockDesc* c) {
  return c && c->ops && c->ops->is_enabled && c->ops->is_enabled(c);
}
bool HAL_clk_IsClockOn(HAL_clk_ClockDesc* c) { return c && c->ops && c->ops->is_on && c->ops->is_on(c); }
void HAL_clk_ResetClock(HAL_clk_ClockDesc* c, bool assert) {
  if (c && c->ops && c->ops->reset) c->ops->reset(c, assert);
}
bool HAL_clk_IsClockReset(HAL_clk_ClockDesc* c) {
  return c && c->ops && c->ops->is_reset && c->ops->is_reset(c);
}
void HAL_clk_ConfigClockDivider(HAL_clk_ClockDesc* c, uint32_t divider) {
  if (c && c->ops && c->ops->set_divider) c->ops->set_divider(c, divider);
}
uint32_t HAL_clk_GetClockDivider(HAL_clk_ClockDesc* c) {
  return c && c->ops && c->ops->get_divider ? c->ops->get_divider(c) : 0;
}
void HAL_clk_ConfigClock(HAL_clk_ClockDesc* c, uint32_t selector) {
  if (c && c->ops && c->ops->configure) c->ops->configure(c, selector);
}

// Routes the clock to a shared counter and converts the count. Calls must not overlap, as each one
// reprograms the same debug and counter registers.
uint32_t HAL_clk_CalcClockFreq(HAL_clk_ClockDesc* c) {
  if (!c) return 0;
  // A stopped clock is reported as 0 without starting a measurement.
  if (HAL_clk_IsClockSupported(c, HAL_CLK_CLOCK_API_ISON) && !HAL_clk_IsClockOn(c)) return 0;
  uint32_t id = c->debug_id;
  uint32_t select;
  if (id >= 0x2000 && id <= 0x2FFF) {
    select = id & 0x1FF;
  } else if (id >= 0x6000 && id <= 0x6FFF) {
    // Ids from 0x6000 need two selectors: 0x6014 writes 0x14 to the subsystem's own one, and 0x198
    // then picks that block's output. Ids from 0x2000 use their low 9 bits directly.
    out_dword(SsBase() + 0x21B1E0, id & 0xFFF);
    select = 0x198;
  } else {
    return 0;
  }
  uint32_t debug_ctl = GccBase() + 0x1880, count_ctl = GccBase() + 0x1884;
  uint32_t count_status = GccBase() + 0x1888, counter_clock = GccBase() + 0x10C8;
  // Both values are saved before the first change, so that the debug output and the counter clock
  // can be put back afterwards.
  uint32_t saved_debug = in_dword(debug_ctl), saved_clock = in_dword(counter_clock);
  uint32_t v = (saved_debug & 0x1F000u) | select;
  v = (v & 0x1F1FFu) | 1u << 16;
  v = (v & ~0xF000u) | 3u << 12;  // divide by 4
  out_dword(debug_ctl, v);
  out_dword(counter_clock, (saved_clock & 0x80000000u) | 1u);
  uint32_t cc = in_dword(count_ctl) & 0xFFFFFu;
  out_dword(count_ctl, cc);
  cc = (cc & (1u << 20)) | 0x8000u;
  out_dword(count_ctl, cc);
  out_dword(count_ctl, cc | 1u << 20);
  Wait(5);
  // The count is valid only once bit 25 is set; the low 25 bits hold it.
  HW_WAIT_OR_FATAL("HALclk", "Clock: measurement at 0x%08x not done in %d us", count_status,
                   (in_dword(count_status) & (1u << 25)) != 0, HW_WAIT_POLL_US, kUpdateBoundUs);
  uint32_t count = in_dword(count_status) & 0x1FFFFFFu;
  out_dword(debug_ctl, saved_debug & 0x1F1FFu);
  out_dword(counter_clock, saved_clock & 0x80000001u);
  // The product needs 64 bits, since counts above 447392 overflow 32. Dividing before multiplying
  // by 4000 makes the result a multiple of 4000: a count of 65543 gives 9600, hence 38400000.
  return static_cast<uint32_t>(4000ull * ((9600ull * count + 47171) / 65543));
}

void HAL_clk_ConfigClockMux(HAL_clk_ClockDomainDesc* d, const HAL_clk_ClockMuxConfig* cfg) {
  if (d && d->control && d->control->configure) d->control->configure(d, cfg);
}
// Cleared first, so a domain that cannot be read yields a source of 0 rather than stale values.
void HAL_clk_DetectClockMuxConfig(HAL_clk_ClockDomainDesc* d, HAL_clk_ClockMuxConfig* cfg) {
  *cfg = {};
  if (d && d->control && d->control->detect) d->control->detect(d, cfg);
}

void HAL_clk_EnablePowerDomain(HAL_clk_PowerDomainDesc* pd) {
  if (pd && pd->ops && pd->ops->enable) pd->ops->enable(pd);
}
void HAL_clk_DisablePowerDomain(HAL_clk_PowerDomainDesc* pd) {
  if (pd && pd->ops && pd->ops->disable) pd->ops->disable(pd);
}
bool HAL_clk_IsPowerDomainEnabled(HAL_clk_PowerDomainDesc* pd) {
  return pd && pd->ops && pd->ops->is_enabled && pd->ops->is_enabled(pd);
}
bool HAL_clk_IsPowerDomainOn(HAL_clk_PowerDomainDesc* pd) {
  return pd && pd->ops && pd->ops->is_on && pd->ops->is_on(pd);
}
const char* HAL_clk_GetPowerDomainName(const HAL_clk_PowerDomainDesc* pd) { return pd ? pd->name : nullptr; }

void HAL_clk_EnableSource(uint32_t id) {
  if (const SourceEntry* s = Source(id); s && s->ops->enable) s->ops->enable(s->context);
}
void HAL_clk_DisableSource(uint32_t id) {
  if (const SourceEntry* s = Source(id); s && s->ops->disable) s->ops->disable(s->context);
}
bool HAL_clk_IsSourceEnabled(uint32_t id) {
  const SourceEntry* s = Source(id);
  return s && s->ops->is_enabled && s->ops->is_enabled(s->context);
}
void HAL_clk_EnableSourceVote(uint32_t id) {
  if (const SourceEntry* s = Source(id); s && s->ops->vote_enable) s->ops->vote_enable(s->context);
}
void HAL_clk_DisableSourceVote(uint32_t id) {
  if (const SourceEntry* s = Source(id); s && s->ops->vote_disable) s->ops->vote_disable(s->context);
}
void HAL_clk_ConfigSource(uint32_t id, uint32_t option) {
  if (const SourceEntry* s = Source(id); s && s->ops->set_option) s->ops->set_option(s->context, option);
}
void HAL_clk_ConfigPLL(uint32_t id, const HAL_clk_PLLConfig* cfg) {
  if (const SourceEntry* s = Source(id); s && s->ops->configure) s->ops->configure(s->context, cfg);
}
// On false for an id without a source, cfg is left unwritten, so the caller must check the result
// before using it.
bool HAL_clk_DetectPLLConfig(uint32_t id, HAL_clk_PLLConfig* cfg) {
  const SourceEntry* s = Source(id);
  return s && s->ops->detect && s->ops->detect(s->context, cfg);
}
