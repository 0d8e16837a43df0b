// The clock driver's image set-up and power resources: the CPU plan behind
// "/clk/cpu", the crystal oscillator behind "/xo/cxo", and the bus clocks and
// the crystal buffer that the resource-power processor owns.
#include <cstring>

#include "clock_driver.h"
#include "dalsys_log.h"
#include "npa.h"
#include "npa_remote.h"

// The sleep framework registers the crystal's low-power resource for its client of
// "/sleep/lpr"; it stands above the drivers and is reached through a weak reference.
__attribute__((weak)) void sleep_define_lpr_str(const char* lpr, npa_client_handle client);

namespace {

constexpr uint32_t kClk0 = 0x306B6C63;  // "clk0"
constexpr uint32_t kClk1 = 0x316B6C63;  // "clk1"
constexpr uint32_t kClk2 = 0x326B6C63;  // "clk2"

const ClockCpuPlanType kCpuPlan = {
    1,
    2,
    {{19200000, HAL_CLK_SOURCE_XO, 1, 0, 0, 0, 3, 0, 0, 0},
     {120000000, HAL_CLK_SOURCE_PLL, 16, 0, 0, 0, 3, 0, 0, 0},
     {240000000, HAL_CLK_SOURCE_PLL, 8, 0, 0, 0, 4, 0, 0, 0},
     {},
     {},
     {},
     {}},
    HAL_CLK_SOURCE_PLL};

ClockDrvCtxt* g_ctx;

// --- "/clk/cpu" ---------------------------------------------------------------------
const ClockMuxConfigType* CpuRowFor(const ClockCpuPlanType& plan, npa_resource_state khz) {
  if (khz == NPA_MAX_STATE) return &plan.rows[plan.highest];
  for (uint32_t i = plan.lowest; i <= plan.highest; ++i)
    if (plan.rows[i].freq_hz >= uint64_t{khz} * 1000) return &plan.rows[i];
  return &plan.rows[plan.highest];
}

npa_resource_state CpuDriver(npa_resource* resource, npa_client* client, npa_resource_state state) {
  ClockDrvCtxt& drv = *g_ctx;
  if (client->type == NPA_CLIENT_RESERVED1) return state;  // the node's creation
  if (!drv.cpu.dcvs_enabled) return resource->active_state;
  const ClockMuxConfigType* row = CpuRowFor(*drv.cpu.plan, state);
  DALSYS_SyncEnter(drv.sync);
  if (row != drv.cpu.row && Clock_SetDomainConfig(drv, drv.cpu.clock->domain, row) == DAL_SUCCESS) drv.cpu.row = row;
  DALSYS_SyncLeave(drv.sync);
  return drv.cpu.row->freq_hz / 1000;
}

npa_resource_definition g_cpu_resource = {"/clk/cpu", "KHz", 0, &npa_max_plugin, 0, nullptr, nullptr, nullptr};
npa_node_definition g_cpu_node = {"/node/clk/cpu", CpuDriver, 0, nullptr, 0, nullptr, 1, &g_cpu_resource};

void CoreCpuAvailable(void*, uint32_t, void*, uint32_t) { Clock_EnableDCVSResource(*g_ctx); }

// --- "/xo/cxo" ----------------------------------------------------------------------
npa_resource_state CxoDriver(npa_resource* resource, npa_client* client, npa_resource_state state) {
  npa_client_handle lpr = resource->node->dependencies[0].handle;
  // The node's creation registers the sleep mode and then places the first vote like
  // any other state: the "/clock" client's first request of 0 is unchanged and never
  // reaches this driver, so the creation is the only call that can enable it.
  if (client->type == NPA_CLIENT_RESERVED1 && sleep_define_lpr_str) sleep_define_lpr_str("cxo", lpr);
  if (state < 2) npa_issue_scalar_request(lpr, 1);
  else npa_complete_request(lpr);
  return state;
}

npa_resource_definition g_cxo_resource = {"/xo/cxo", "on/off", 2, &npa_max_plugin, 0, nullptr, nullptr, nullptr};
npa_node_dependency g_cxo_dependency = {"/sleep/lpr", NPA_CLIENT_REQUIRED, nullptr};
npa_node_definition g_cxo_node = {"/node/xo/cxo", CxoDriver, 0, nullptr, 1, &g_cxo_dependency, 1, &g_cxo_resource};

void CxoCreated(void*, uint32_t, void*, uint32_t) {
  ClockDrvCtxt& drv = *g_ctx;
  ClockSourceNodeType* xo = Clock_Source(drv, HAL_CLK_SOURCE_XO);
  if (!xo) return;
  npa_client_handle c = npa_create_sync_client("/xo/cxo", "/clock", NPA_CLIENT_REQUIRED);
  if (!c) return;
  DALSYS_SyncEnter(drv.sync);
  npa_issue_scalar_request(c, xo->ref ? 2 : 0);
  xo->client = c;
  DALSYS_SyncLeave(drv.sync);
}

// --- Remote resources -----------------------------------------------------------------
const uint32_t kSnoc[2] = {kClk1, 1};
const uint32_t kPnoc[2] = {kClk1, 0};
const uint32_t kCnoc[2] = {kClk1, 2};
const uint32_t kBimc[2] = {kClk2, 0};
const uint32_t kKdss[2] = {kClk0, 1};
const uint32_t kCxo[2] = {kClk0, 0};
npa_remote_resource_definition g_bus_clocks[] = {
    {"/clk/snoc", kSnoc, "/protocol/rpm/rpm", &npa_max_plugin, nullptr, "KHz", NPA_MAX_STATE, 0, nullptr},
    {"/clk/pnoc", kPnoc, "/protocol/rpm/rpm", &npa_max_plugin, nullptr, "KHz", NPA_MAX_STATE, 0, nullptr},
    {"/clk/cnoc", kCnoc, "/protocol/rpm/rpm", &npa_max_plugin, nullptr, "KHz", NPA_MAX_STATE, 0, nullptr},
    {"/clk/bimc", kBimc, "/protocol/rpm/rpm", &npa_max_plugin, nullptr, "KHz", NPA_MAX_STATE, 0, nullptr},
    {"/clk/kdss", kKdss, "/protocol/rpm/rpm", &npa_max_plugin, nullptr, "STATE", NPA_MAX_STATE, 0, nullptr},
};
npa_remote_resource_definition g_slvs_cxo = {"/clkregim/slvs/xo/cxo", kCxo, "/protocol/rpm/rpm", &npa_max_plugin,
                                             nullptr, "Enable/Disable", 1, 0, nullptr};

void PllSr2Available(void* arg) {
  auto& drv = *static_cast<ClockDrvCtxt*>(arg);
  drv.cpu.pll_sr2 = npa_create_sync_client("/pmic/client/pll_sr2", "/clkregim/pll_sr2", NPA_CLIENT_SUPPRESSIBLE);
  if (drv.cpu.pll_sr2) npa_issue_scalar_request(drv.cpu.pll_sr2, 1);
}

}  // namespace

DALResult Clock_InitImage(ClockDrvCtxt& drv) {
  g_ctx = &drv;
  ClockNodeType* cpu = Clock_FindClock(drv, "slvs_common_cpu_clk");
  ClockNodeType* btfm = Clock_FindClock(drv, "slvs_common_bt_fm_19m_clk");
  if (!cpu || !btfm || !cpu->domain) return DAL_ERROR;
  drv.cpu.clock = cpu;
  drv.cpu.plan = &kCpuPlan;

  HAL_clk_PLLConfig ref;
  if (!HAL_clk_DetectPLLConfig(HAL_CLK_SOURCE_REF24, &ref)) return DAL_ERROR;
  if (ref.input != HAL_CLK_SOURCE_XO && ref.input != HAL_CLK_SOURCE_REF24) return DAL_ERROR;
  ClockSourceNodeType* pll = Clock_Source(drv, kCpuPlan.pll_source);
  if (ref.input == HAL_CLK_SOURCE_XO && pll) {
    ClockSourceConfigType& c = pll->config;
    c.input = HAL_CLK_SOURCE_XO;
    c.pre_div = 1;
    c.post_div = 1;
    c.l = 50;
    c.m = 0;
    c.n = 1;
    pll->parent = Clock_Source(drv, HAL_CLK_SOURCE_XO);
  }

  HAL_clk_ClockMuxConfig now;
  HAL_clk_DetectClockMuxConfig(cpu->domain->hal, &now);
  if (now.divider == 0) now.divider = 1;
  const ClockMuxConfigType* row = nullptr;
  for (uint32_t i = 0; i < CLOCK_CPU_PLAN_ROWS && !row; ++i) {
    const ClockMuxConfigType& r = kCpuPlan.rows[i];
    uint32_t div = r.divider ? r.divider : 1;
    if (r.freq_hz && r.source == now.source && div == now.divider) row = &r;
  }
  if (!row) return DAL_ERROR;
  drv.cpu.row = row;
  cpu->domain->row = row;
  cpu->domain->source = Clock_Source(drv, row->source);

  HAL_clk_ConfigClockDivider(btfm->hal, 5);
  Clock_RegisterResourceCallback(drv, "/pmic/client/pll_sr2", PllSr2Available, &drv);

  DalClock_EnableClock(drv.self, Clock_Id(cpu));
  if (row == &kCpuPlan.rows[0]) {
    if (pll) {
      HAL_clk_PLLConfig cfg = {pll->config.input, pll->config.ref_select, pll->config.pre_div, pll->config.post_div,
                               pll->config.l,     pll->config.m,          pll->config.n,       pll->config.out_select};
      HAL_clk_ConfigPLL(pll->id, &cfg);
    }
    DALSYS_SyncEnter(drv.sync);
    if (Clock_SetDomainConfig(drv, cpu->domain, &kCpuPlan.rows[kCpuPlan.highest]) == DAL_SUCCESS)
      drv.cpu.row = &kCpuPlan.rows[kCpuPlan.highest];
    DALSYS_SyncLeave(drv.sync);
  }

  for (auto& def : g_bus_clocks) npa_remote_define_resource(&def, 0, nullptr, nullptr);
  g_cpu_resource.max = kCpuPlan.rows[kCpuPlan.highest].freq_hz / 1000;
  npa_resource_state cpu_initial = drv.cpu.row->freq_hz / 1000;
  npa_define_node(&g_cpu_node, &cpu_initial, nullptr, nullptr);
  npa_resource_available("/core/cpu", CoreCpuAvailable, nullptr);
  // No initial state: the crystal may shut down in sleep until a clock that runs from
  // it is enabled ("/clock" then asks for 2).
  npa_define_node(&g_cxo_node, nullptr, CxoCreated, nullptr);
  npa_remote_define_resource(&g_slvs_cxo, 1, nullptr, nullptr);
  return DAL_SUCCESS;
}

DALResult Clock_EnableDCVSResource(ClockDrvCtxt& drv) {
  if (drv.cpu.dcvs_enabled) return DAL_SUCCESS;
  drv.cpu.dcvs_enabled = true;
  npa_resource* r = g_cpu_resource.handle;
  if (!r) return DAL_SUCCESS;
  npa_resource_lock(r);
  npa_client dummy{};
  dummy.type = NPA_CLIENT_REQUIRED;
  npa_assign_resource_state(r, CpuDriver(r, &dummy, r->request_state));
  npa_resource_unlock(r);
  return DAL_SUCCESS;
}
