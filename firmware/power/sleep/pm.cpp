// The connectivity power manager: votes, their log line, the aggregation and
// resolve of the virtual resources, the power-collapse hooks and the start-up.
#include "pm.h"

#include <stdarg.h>

#include <cstdio>
#include <cstring>

#include "chip_io.h"
#include "dal_clock.h"
#include "dal_tlmm.h"
#include "kvt_pm_timer.h"
#include "pm_btclk.h"
#include "sleep_internal.h"
#include "smsm.h"
#include "ubsp.h"

namespace {

constexpr const char* kFile = "pm";
constexpr DALDEVICEID kPropertyDevice = 0x02000093;
constexpr uint32_t kUbspBufferId = 11;
constexpr uint32_t kUbspBufferBytes = 101;
constexpr uint32_t kInitDoneUs = 5000000;
// The connectivity platform's status record (8 bytes, kept by the chip).
constexpr uint32_t kPlatformStatusRecord = 0xfb21c0a0;
constexpr uint32_t kPlatformStatusCrystal = 4;

pm_context g_ctx;
ULogHandle g_log;

// Each table has an entry for every value of its vote field, four for two bits and eight for
// three, so a masked index stays in range. Widening a field means extending its table.
const char* const kPower[] = {"", "pwr: disabled..", "pwr: inactive..", "pwr: active.."};
const char* const kCmem[] = {"", "cmem: off..", "cmem: retention..", ""};
const char* const kTx[] = {"", "RX_ONLY..", "RX_ONLY_NEXT..", "RX_TX..", "RX_TX_NEXT..", "", "", ""};
const char* const kCpu[] = {"", "CPU_CLK_60..", "CPU_CLK_120..", "CPU_CLK_240..", "", "", "", ""};
const char* const kUbsp[] = {"", "uBSP disabled..", "uBSP enabled..", ""};
const char* const kClient[] = {"BT voted...", "WLAN voted...", "FM voted...", "Internal voted..."};

// Adds what fits and keeps the terminator: with size 8 and "abc" present, at most four more
// characters go in. A full buffer is left alone.
void Append(char* text, uint32_t size, const char* part) {
  const size_t have = std::strlen(text);
  if (have + 1 < size) std::snprintf(text + have, size - have, "%s", part);
}

void InitDone(void*) {
  pm_log_printf(0, 0, "pm_init_done.");
  DALSYS_StopTimerEvent(g_ctx.init_done);
}

int Nothing(void) { return 0; }

}  // namespace

pm_context* pm_get_context(void) { return &g_ctx; }

uint32_t lpr_enter_cnt;

// Read from the chip on each call, not cached, so a changed record shows at once.
uint32_t pm_get_status_flag(void) { return in_byte(kPlatformStatusRecord + kPlatformStatusCrystal); }

// The first call opens the log, whichever function makes it. The first parameter is ignored, and
// nargs must match the number of values after the format.
void pm_log_printf(int, int nargs, const char* format, ...) {
  if (!g_log) {
    ULogFront_RealTimeInit(&g_log, "Keltro_PM Log", 0, ULOG_MEMORY_DEFAULT, ULOG_LOCK_OS);
    ULogCore_HeaderSet(g_log, "Content-Type: text/tagged-log-1.0;");
    ULogCore_SetBufferSize(g_log, 4096);
    ULogCore_Enable(g_log);
  }
  va_list ap;
  va_start(ap, format);
  ULogFront_RealTimeVprintf(g_log, static_cast<uint32_t>(nargs), format, ap);
  va_end(ap);
}

void pm_log_string(const char* text) {
  if (!g_log) pm_log_printf(0, 0, "");
  ULogFront_RealTimeString(g_log, text);
}

// Decodes a vote field by field. For example 0x10000813 has client 1, power 3, TX 1 and CPU 2, and
// reads "WLAN voted...pwr: active..RX_ONLY..CPU_CLK_120..". The value appears only when the
// voltage field is 1 or 2.
void pm_vote_text(uint32_t vote, uint32_t value, char* text, uint32_t size) {
  if (!size) return;
  text[0] = 0;
  Append(text, size, kClient[vote >> 28 & 0x3]);
  Append(text, size, kPower[vote & 0x3]);
  Append(text, size, kCmem[vote >> 2 & 0x3]);
  Append(text, size, kTx[vote >> 4 & 0x7]);
  char part[32];
  if (const uint32_t bw = vote >> 7 & 0x7) {
    std::snprintf(part, sizeof part, "bwLvl: %u..", bw);
    Append(text, size, part);
  }
  Append(text, size, kCpu[vote >> 10 & 0x7]);
  Append(text, size, kUbsp[vote >> 13 & 0x3]);
  const uint32_t latency = vote >> 15 & 0x3;
  if (latency == 1) Append(text, size, "Low latency..");
  if (latency == 2) Append(text, size, "High latency..");
  const uint32_t volt = vote >> 24 & 0xF;
  if (volt == 1 || volt == 2) {
    std::snprintf(part, sizeof part, volt == 1 ? "CORE_VOLT:%u.." : "PA_VOLT:%u..", value);
    Append(text, size, part);
  }
}

// Works in two passes: the virtual resources take the client's new votes and collect a mask of
// affected resources, then each resource in the mask is resolved once, even if several virtual
// resources touched it. The function takes no lock itself; pm_vote_power_mode holds it around the
// call.
void pm_handle_power_mode(pm_context* ctx, uint32_t vote, uint32_t value) {
  pm_log_printf(1, 1, "+pm_handle_power_mode:0x%x", vote);
  char text[200];
  pm_vote_text(vote, value, text, sizeof text);
  pm_log_string(text);
  const uint32_t client = vote >> 28 & 0x3;
  uint32_t mask = 0;
  for (uint32_t i = 0; i < PM_VRES_COUNT; ++i) {
    pm_vres* v = ctx->vres[i];
    if (!v) continue;
    const uint32_t field = (vote & v->mask) >> v->shift;
    // A zero field means the vote says nothing about this resource, so the client's earlier vote
    // stands.
    if (!field) continue;
    uint32_t next;
    // Without a match the field itself is the vote. With one, the field only selects the resource
    // and the value parameter is the vote. A repeated vote is skipped in both cases.
    if (!v->match) {
      if (field == v->votes[client]) continue;
      next = field;
    } else {
      if (field != v->match || v->votes[client] == value) continue;
      next = value;
    }
    // The callbacks get only the resource and the client, so the vote must be stored before
    // aggregate, and the state before resolve.
    v->votes[client] = next;
    v->state = v->aggregate(v, client);
    mask |= v->resolve(v, client);
  }
  for (uint32_t id = 0; id < PM_RES_COUNT; ++id) {
    pm_resource* r = ctx->res[id];
    if (!(mask >> id & 1) || !r) continue;
    if (r->resolve) r->resolve(r);
    else pm_log_printf(1, 1, "resources %s has no resolve!", SLEEP_S(r->name));
  }
  pm_apply_resources(ctx, mask);
  // The low-power image's buffer mirrors the votes of clients 0 and 1 only. Power votes of 2 from
  // client 0 and 3 from client 1 give 0x23 in the first byte; a uBSP vote of 2 from client 1 gives
  // 0x12 in the second.
  if (ctx->ubsp_buffer) {
    pm_vres* pwr = ctx->vres[PM_VRES_PWR];
    pm_vres* ubsp = ctx->vres[PM_VRES_UBSP];
    if (pwr) out_byte(ctx->ubsp_buffer, static_cast<uint8_t>((pwr->votes[1] & 0xF) | (pwr->votes[0] & 0xF) << 4));
    if (ubsp) out_byte(ctx->ubsp_buffer + 1, static_cast<uint8_t>(0x10 + (ubsp->votes[1] & 0xF)));
  }
  pm_log_printf(0, 0, "-pm_handle_power_mode");
}

void pm_vote_power_mode(uint32_t vote, uint32_t value) {
  pm_context* ctx = &g_ctx;
  // Votes that come before pm_mgr_init has finished are dropped without a log line, not queued.
  if (!ctx->initialised || !ctx->lock) return;
  DALSYS_SyncEnter(ctx->lock);
  pm_handle_power_mode(ctx, vote, value);
  DALSYS_SyncLeave(ctx->lock);
}

// Runs as the pc_enter hook. It goes to the clock's table row directly, so neither the votes nor
// the lock are involved.
int pm_bt_clk_disable(void) {
  pm_event_hook(2, 1);
  pm_pfal_handle_bt_clock_cal(&pm_resource_table()[PM_RES_BT_32M_CLK], 0);
  pm_log_printf(0, 0, "PM BT CLK Disable");
  smsm_state_update(SMSM_PYXA_STATE, SMSM_PROC_AWAKE, 0);
  pm_log_printf(0, 0, "PM clear SMSM_PROC_AWAKE");
  pm_event_hook(2, 0);
  return 0;
}

int pm_bt_clk_enable(void) {
  pm_event_hook(2, 1);
  pm_pfal_handle_bt_clock_cal(&pm_resource_table()[PM_RES_BT_32M_CLK], 32000);
  pm_log_printf(0, 0, "PM BT CLK Enable");
  // The check may move a type-1 timer 6 ms later when a type-2 timer lies too close to it. It runs
  // before the awake bit is set.
  pm_timer_check();
  smsm_state_set(SMSM_PYXA_STATE, SMSM_PROC_AWAKE);
  pm_log_printf(0, 0, "PM set SMSM_PROC_AWAKE");
  pm_event_hook(2, 0);
  ++g_ctx.wakeups;
  return 0;
}

int pm_mgr_init(void) {
  pm_context* ctx = &g_ctx;
  // Wipes the votes' context but not g_log, which lives outside it, so a log opened earlier stays
  // in use.
  std::memset(ctx, 0, sizeof *ctx);
  DALSYS_SyncCreate(0, &ctx->lock, &ctx->lock_obj);
  uint32_t at = 0;
  host_to_chip(ctx, &at);
  pm_log_printf(1, 1, "pm_mgr_init context=%x", at);
  ctx->log = g_log;

  pm_vres* vres = pm_vres_table();
  for (uint32_t i = 0; i < PM_VRES_COUNT; ++i) {
    // Filed by id, not by table position, because pm_handle_power_mode looks entries up by id.
    ctx->vres[vres[i].id] = &vres[i];
    vres[i].owner = ctx;
  }

  npa_define_marker("/core/cpu");
  pm_gpio_active(ctx);
  pm_resource* res = pm_resource_table();
  for (uint32_t i = 0; i < PM_RES_COUNT; ++i) {
    // A resource that is not present leaves a null entry, which pm_handle_power_mode skips even
    // when its mask bit is set.
    if (!(res[i].attributes & PM_RES_PRESENT)) continue;
    ctx->res[res[i].id] = &res[i];
    ++ctx->res_count;
  }
  ctx->ubsp_buffer = ubsp_cmem_alloc(kUbspBufferBytes, kUbspBufferId);
  for (uint32_t i = 0; i < kUbspBufferBytes; ++i) out_byte(ctx->ubsp_buffer + i, 0);
  npa_define_marker("/ssr/Keltro_PM/inited");

  DALSYS_GetDALPropertyHandle(kPropertyDevice, &ctx->props);
  if (DAL_DeviceAttach(DALDEVICEID_CLOCK, &ctx->clock) != DAL_SUCCESS)
    SLEEP_FATAL(kFile, "PM_Init failed! DAL_DeviceAttach", 0, 0, 0);

  pm_resources_init(ctx);

  pm_copy_ubsp_requests(ctx);
  ubsp_pm_requests_init();

  pm_pfal_btclk_init(ctx);
  // This indexes the table by position while ctx->res goes by id, so the clock's row must stay at
  // PM_RES_BT_32M_CLK.
  pm_pfal_btclk_start_calibration(&res[PM_RES_BT_32M_CLK]);
  pm_task_start();
  pm_timer_init(ctx);

  // Failing to set up this event only loses the "pm_init_done." line due after 5 s; start-up still
  // succeeds.
  if (DALSYS_EventCreate(DALSYS_EVENT_ATTR_TIMER_EVENT | DALSYS_EVENT_ATTR_CALLBACK_EVENT, &ctx->init_done,
                         &ctx->init_done_obj) == DAL_SUCCESS &&
      DALSYS_SetupCallbackEvent(ctx->init_done, InitDone, ctx) == DAL_SUCCESS)
    DALSYS_StartTimerEvent(ctx->init_done, kInitDoneUs, 0);
  // Set last, since it opens pm_vote_power_mode to callers and the tables, clock and timers must
  // be ready by then.
  ctx->initialised = 1;
  return 0;
}

// Entries without work get Nothing, so the caller can call each one without a null test.
int pm_get_module_if(radio_module_if* record) {
  if (!record) return TMC_GETTER_NULL_RECORD;
  record->setup = Nothing;
  record->init = pm_mgr_init;
  record->start = Nothing;
  record->unused3 = Nothing;
  record->unused4 = Nothing;
  record->unused5 = Nothing;
  record->pc_enter = pm_bt_clk_disable;
  record->pc_exit = pm_bt_clk_enable;
  return 0;
}
