// "/sleep/idle/plugin": aggregates the latency limits, the registry's forcing, the
// start-up holdoff and custom requests into the index of the idle routine. Also the
// CPU latency resources that feed it ("/core/cpu/latency", "/core/cpu/latency/usec").
#include "dalsys.h"
#include "rcevt.h"
#include "sleep_internal.h"
#include "timetick.h"

namespace {

constexpr const char* kFile = "sleep_idle_plugin";

sleep_idle_state g_idle = {0, 0, 1, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, SLEEP_IDLE_HOLDOFF, 0, 0};

const char* PluginName(uint32_t restricted) { return restricted ? "SWFI only" : "Default"; }

uint32_t ToTicks(uint32_t sclks) { return sleep_narrow32(uint64_t{sclks} * TIMETICK_XO_PER_SCLK); }

npa_resource_state IdleUpdate(npa_resource* resource, npa_client* client) {
  const uint32_t value = npa_pending_request(client).state;
  switch (client->type) {
    case NPA_CLIENT_CUSTOM3: g_idle.min_sleep_latency = value; break;
    case NPA_CLIENT_CUSTOM1: g_idle.min_mode_latency = value; break;
    case NPA_CLIENT_CUSTOM2: g_idle.latency_budget = ToTicks(value); break;
    case NPA_CLIENT_CUSTOM4: g_idle.holdoff_count += value ? 1 : -1; break;
    case NPA_CLIENT_REQUIRED: g_idle.custom_plugin = npa_max_plugin.update_fcn(resource, client); break;
    default: break;
  }
  const uint32_t restricted =
      g_idle.latency_budget < g_idle.min_mode_latency || g_idle.latency_budget < g_idle.min_sleep_latency ? 1 : 0;
  if (restricted != g_idle.restricted) {
    g_idle.restricted = restricted;
    sleep_log_printf(SLEEP_LOG_REQUESTS, 4,
                     "Requesting idle plugin (reason: latency restriction changed) (plugin: %s) (min mode latency: 0x%x) "
                     "(min sleep latency: 0x%x) (latency restriction: 0x%x)",
                     SLEEP_S(PluginName(restricted)), g_idle.min_mode_latency, g_idle.min_sleep_latency, g_idle.latency_budget);
  }
  uint32_t result = g_idle.restricted;
  if (g_idle.holdoff_count > 0 && result < SLEEP_IDLE_HOLDOFF) result = SLEEP_IDLE_HOLDOFF;
  if (g_idle.custom_plugin > result) result = g_idle.custom_plugin;
  return result;
}

// The start-up holdoff client holds the count's first unit from boot: its release
// (a request of 0) is then a change that reaches the aggregation.
void IdleCreateClient(npa_client* client) {
  if (client->type == NPA_CLIENT_CUSTOM4) npa_active_request(client).state = 1;
}

npa_resource_state IdleDriver(npa_resource*, npa_client*, npa_resource_state state) {
  if (state > SLEEP_IDLE_HOLDOFF) SLEEP_FATAL(kFile, "Invalid idle plugin", state, 0, 0);
  g_idle.plugin = state;
  sleep_os_set_idle_function(state);
  return state;
}

const npa_resource_plugin kIdlePlugin = {
    IdleUpdate,
    NPA_CLIENT_REQUIRED | NPA_CLIENT_CUSTOM1 | NPA_CLIENT_CUSTOM2 | NPA_CLIENT_CUSTOM3 | NPA_CLIENT_CUSTOM4,
    IdleCreateClient, nullptr, nullptr, nullptr};
npa_resource_definition g_idle_resource = {"/sleep/idle/plugin", "plugin_type", SLEEP_IDLE_HOLDOFF, &kIdlePlugin, 0, nullptr, nullptr, nullptr};
npa_node_definition g_idle_node = {"/node/sleep/idle/plugin", IdleDriver, 0, nullptr, 0, nullptr, 1, &g_idle_resource};

// --- "/core/cpu/latency" (32 kHz sleep-clock units) ----------------------------------------
npa_resource_state LatencyDriver(npa_resource* resource, npa_client* client, npa_resource_state state) {
  if (state == 0) state = 0xFFFFFFFFu;
  npa_client_handle dep = resource->node->dependencies[0].handle;
  if (client->type != NPA_CLIENT_RESERVED1 && dep) npa_issue_scalar_request(dep, state);
  return state;
}

uint32_t LatencyQuery(npa_resource* resource, uint32_t id, npa_query_type* result) {
  if (id == 0 || id == 0x1002) {
    result->type = NPA_QUERY_TYPE_STATE;
    result->data.state = resource->active_state;
    return NPA_QUERY_SUCCESS;
  }
  if (id == 0x1003) {
    npa_client_handle dep = resource->node->dependencies[0].handle;
    const uint32_t other = dep && dep->resource ? dep->resource->active_state : 0xFFFFFFFFu;
    result->type = NPA_QUERY_TYPE_STATE;
    result->data.state = resource->active_state < other ? resource->active_state : other;
    return NPA_QUERY_SUCCESS;
  }
  return NPA_QUERY_UNSUPPORTED_QUERY_ID;
}

npa_resource_definition g_latency_resource = {"/core/cpu/latency", "sclks", 0xFFFFFFFFu, &npa_min_plugin, 0x8, nullptr, LatencyQuery, nullptr};
npa_node_dependency g_latency_dep = {"/sleep/idle/plugin", NPA_CLIENT_CUSTOM2, nullptr};
npa_node_definition g_latency_node = {"/node/core/cpu/latency", LatencyDriver, 0, nullptr, 1, &g_latency_dep, 1, &g_latency_resource};

// --- "/core/cpu/latency/usec" ---------------------------------------------------------------
npa_resource_state LatencyUsecDriver(npa_resource* resource, npa_client* client, npa_resource_state state) {
  npa_client_handle dep = resource->node->dependencies[0].handle;
  const uint32_t sclks = sleep_narrow32(uint64_t{state} * TIMETICK_SCLK_FREQ / 1000000u);
  if (client->type != NPA_CLIENT_RESERVED1 && dep) npa_issue_scalar_request(dep, sclks);
  return state;
}

npa_resource_definition g_usec_resource = {"/core/cpu/latency/usec", "usec", 0xFFFFFFFFu, &npa_min_plugin, 0, nullptr, nullptr, nullptr};
npa_node_dependency g_usec_dep = {"/core/cpu/latency", NPA_CLIENT_REQUIRED, nullptr};
npa_node_definition g_usec_node = {"/node/core/cpu/latency/usec", LatencyUsecDriver, 0, nullptr, 1, &g_usec_dep, 1, &g_usec_resource};

// --- Start-up holdoff -------------------------------------------------------------------------
DALSYSEventHandle g_holdoff_event;
npa_client_handle g_holdoff_client;

void HoldoffRelease(void*) {
  g_holdoff_client = npa_create_sync_client("/sleep/idle/plugin", "SleepRcinitHoldoff", NPA_CLIENT_CUSTOM4);
  if (!g_holdoff_client) SLEEP_FATAL("sleep_holdoff_rcinit", "Holdoff client not created", 0, 0, 0);
  npa_issue_scalar_request(g_holdoff_client, 0);
  g_idle.holdoff_released = 1;
  sleep_log_printf(SLEEP_LOG_INFO, 0, "sleep_holdoff_release_cb()");
}

}  // namespace

const sleep_idle_state* sleep_idle_plugin_state(void) { return &g_idle; }

void sleep_idle_plugin_init(void) {
  const npa_resource_state initial = SLEEP_IDLE_HOLDOFF;
  npa_define_node(&g_idle_node, &initial, nullptr, nullptr);
  if (npa_add_resource_log_by_handle(g_idle_resource.handle, "Sleep Requests") != 0)
    SLEEP_FATAL(kFile, "Sleep request log not attached", 0, 0, 0);
}

void sleep_latency_nodes_init(void) {
  const npa_resource_state none = 0;
  npa_define_node(&g_latency_node, &none, nullptr, nullptr);
  npa_define_node(&g_usec_node, &none, nullptr, nullptr);
}

void sleep_holdoff_init(void) {
  static RCEVT_SIGEX_SIGDAL sigex;
  if (DALSYS_EventCreate(DALSYS_EVENT_ATTR_CALLBACK_EVENT, &g_holdoff_event, nullptr) != DAL_SUCCESS ||
      DALSYS_SetupCallbackEvent(g_holdoff_event, HoldoffRelease, nullptr) != DAL_SUCCESS)
    SLEEP_FATAL("sleep_holdoff_rcinit", "Holdoff event not created", 0, 0, 0);
  sigex.signal = g_holdoff_event;
  if (!rcevt_register_signal_name("rcinit:initgroups", RCEVT_SIGEX_TYPE_SIGDAL, &sigex))
    SLEEP_FATAL("sleep_holdoff_rcinit", "Holdoff event not registered", 0, 0, 0);
}
