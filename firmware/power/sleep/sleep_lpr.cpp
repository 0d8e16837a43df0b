// Low-power resources: the built-in table, registration, the client of "/sleep/lpr"
// that enables and disables an LPR's modes, and the "/sleep/lpr" node.
#include <cstdio>
#include <cstring>

#include "sleep_internal.h"
#include "sleep_modes.h"

namespace {

constexpr const char* kFile = "sleep_lpr";

// Latency tables (one frequency point).
constexpr uint32_t kCpuVddEnter[] = {0x2AC0};
constexpr uint32_t kCpuVddExit[] = {0xC47C};
constexpr uint32_t kCxoEnter[] = {0x16C6};
constexpr uint32_t kCxoExit[] = {0x13A6};
constexpr uint32_t kCxoBackoff[] = {0xE6};
constexpr uint32_t kRpmEnter[] = {0x2AC7A};
constexpr uint32_t kRpmExit[] = {0x23B5E};
constexpr uint32_t kRpmBackoff[] = {0xBB8};
constexpr uint32_t kPmEnter[] = {0x578};
constexpr uint32_t kPmExit[] = {0x1770};
constexpr uint32_t kPmBackoff[] = {0x1770};
constexpr uint32_t kUbspEnter[] = {0x884};
constexpr uint32_t kUbspExit[] = {0x24EA};
constexpr uint32_t kUbspBackoff[] = {0xA};

constexpr sleep_latency Table(const uint32_t* t) { return {SLEEP_LATENCY_TABLE, 1, t, nullptr}; }

sleep_lprm g_cpu_vdd_modes[] = {
    {"headswitched", Table(kCpuVddEnter), Table(kCpuVddExit), cpu_vdd_enter_headswitched, cpu_vdd_exit,
     0, nullptr, SLEEP_LPRM_SELF_TIMED, 0, 0, 0, {}, {}, 0, nullptr, 0, 0, 0, {}},
    {"headswitched_handshake", Table(kCpuVddEnter), Table(kCpuVddExit), cpu_vdd_enter_handshake, cpu_vdd_exit,
     0, nullptr, SLEEP_LPRM_SELF_TIMED, 0, 0, 0, {}, {}, 0, nullptr, 0, 0, 0, {}}};
sleep_lprm g_cxo_modes[] = {{"shutdown", Table(kCxoEnter), Table(kCxoExit), cxo_shutdown_enter, cxo_shutdown_exit,
                             1, kCxoBackoff, 0, 0, 0, 0, {}, {}, 0, nullptr, 0, 0, 0, {}}};
sleep_lprm g_rpm_modes[] = {{"sync", Table(kRpmEnter), Table(kRpmExit), rpm_sync_enter, rpm_sync_exit,
                             1, kRpmBackoff, 0, 0, 0, 0, {}, {}, 0, nullptr, 0, 0, 0, {}}};
sleep_lprm g_kvt_pm_modes[] = {{"powercollapse", Table(kPmEnter), Table(kPmExit), kvt_pm_powercollapse_enter,
                                kvt_pm_powercollapse_exit, 1, kPmBackoff, 0, 0, 0, 0, {}, {}, 0, nullptr, 0, 0, 0, {}}};
sleep_lprm g_kvt_ubsp_modes[] = {{"execution", Table(kUbspEnter), Table(kUbspExit), pm_enter_ubsp, pm_exit_ubsp,
                                  1, kUbspBackoff, 0, 0, 0, 0, {}, {}, 0, nullptr, 0, 0, 0, {}}};

sleep_lpr g_lprs[] = {
    {"cpu_vdd", 2, g_cpu_vdd_modes, 1, cpu_vdd_lpr_init, 0, 0, {}},
    {"cxo", 1, g_cxo_modes, 1, cxo_lpr_init, 0, 0, {}},
    {"rpm", 1, g_rpm_modes, 1, nullptr, 0, 0, {}},
    {"kvt_pm", 1, g_kvt_pm_modes, 1, nullptr, 0, 0, {}},
    {"kvt_ubsp", 1, g_kvt_ubsp_modes, 1, pm_ubsp_init, 0, 0, {}},
};

// The global configuration's "disable" section; this build has no configuration
// source, so no key is ever true.
bool ConfigDisabled(const char* /*key*/) { return false; }

void ApplyConfig(sleep_lpr* lpr) {
  const bool all = ConfigDisabled(lpr->name);
  if (all) sleep_log_printf(SLEEP_LOG_WARNING_ERROR, 1, "WARNING (message: \"Disabled in the global config\") (LPR Name: \"%s\")", SLEEP_S(lpr->name));
  for (uint32_t i = 0; i < lpr->mode_count; ++i) {
    sleep_lprm& m = lpr->modes[i];
    char key[64];
    std::snprintf(key, sizeof key, "%s.%s", lpr->name, m.name);
    if (all || ConfigDisabled(key)) {
      if (!all)
        sleep_log_printf(SLEEP_LOG_WARNING_ERROR, 2, "WARNING (message: \"Disabled in the global config\") (LPRM Name: \"%s.%s\")",
                         SLEEP_S(lpr->name), SLEEP_S(m.name));
      m.disabled_by_config = 1;
    }
  }
}

// "/sleep/lpr": a required client's request is the new mask of its LPR's modes.
npa_resource_state LprUpdate(npa_resource* resource, npa_client* client) {
  if (!client || !resource) {
    sleep_log_printf(SLEEP_LOG_WARNING_ERROR, 2, "Null Client or Resource (Resource: 0x%x) (Client: 0x%x)",
                     SLEEP_S(resource), SLEEP_S(client));
    return 0;
  }
  if (client->type != NPA_CLIENT_REQUIRED) return resource->request_state;
  auto* record = static_cast<sleep_client_record*>(client->resource_data);
  if (!record || !record->lpr) {
    sleep_log_printf(SLEEP_LOG_WARNING_ERROR, 2, "Null Client Sleep Request (Resource: 0x%x) (Client: 0x%x)",
                     SLEEP_S(resource), SLEEP_S(client));
    return 0;
  }
  const uint32_t mask = npa_pending_request(client).state;
  sleep_lpr_set_modes(record->lpr, record->mode_mask, mask);
  record->mode_mask = mask;
  return mask;
}

npa_resource_state LprDriver(npa_resource*, npa_client*, npa_resource_state state) { return state; }

constexpr uint32_t kQueryRegistry = 0x1000;
constexpr uint32_t kQueryRegister = 0x1001;
constexpr uint32_t kQueryTypeReference = 3;

uint32_t LprQuery(npa_resource*, uint32_t id, npa_query_type* result) {
  if (id == kQueryRegistry) {
    result->type = kQueryTypeReference;
    result->data.pointer = sleep_registry();
    return NPA_QUERY_SUCCESS;
  }
  if (id == kQueryRegister) {
    if (result->type != kQueryTypeReference) SLEEP_FATAL(kFile, "LPR registration query without a reference", result->type, 0, 0);
    sleep_lpr_register(static_cast<sleep_lpr*>(result->data.pointer));
    return NPA_QUERY_SUCCESS;
  }
  return NPA_QUERY_UNSUPPORTED_QUERY_ID;
}

const npa_resource_plugin kLprPlugin = {LprUpdate, NPA_CLIENT_REQUIRED, nullptr, nullptr, nullptr, nullptr};
npa_resource_definition g_lpr_resource = {"/sleep/lpr", "mask", NPA_MAX_STATE, &kLprPlugin, NPA_RESOURCE_DRIVE_ALWAYS, nullptr, LprQuery, nullptr};
npa_node_definition g_lpr_node = {"/node/sleep/lpr", LprDriver, 0, nullptr, 0, nullptr, 1, &g_lpr_resource};

// Parents are updated in list order for an enabled mode, in reverse for a disabled one.
void UpdateParents(sleep_lprm& m, bool enabled) {
  if (!m.parent_count || !m.parent_lpr || !m.parent_lpr->registered) {
    sleep_log_printf(SLEEP_LOG_REQUESTS, 3,
                     "  Mode is not a component of any synthesized mode (lpr: \"%s\") (lprm: \"%s\") (registered: %d)",
                     SLEEP_S(m.parent_lpr ? m.parent_lpr->name : ""), SLEEP_S(m.name),
                     m.parent_lpr ? m.parent_lpr->registered : 0);
    return;
  }
  for (uint32_t k = 0; k < m.parent_count; ++k) {
    sleep_synth_lprm* p = m.parents[enabled ? k : m.parent_count - 1 - k];
    if (enabled) {
      ++p->enabled_component_count;
    } else {
      --p->enabled_component_count;
      std::memset(p->cache, 0, sizeof p->cache);
    }
    if (p->enabled_component_count > p->component_count)
      SLEEP_FATAL(kFile, "Synthesized mode component count out of range", p->enabled_component_count, p->component_count, 0);
    const uint8_t disabled = p->enabled_component_count == p->component_count ? 0 : 1;
    if (disabled != p->disabled) {
      p->disabled = disabled;
      if (p->registry) sleep_registry_mode_changed(p);
    }
  }
}

}  // namespace

sleep_lpr* sleep_lpr_find(const char* name) {
  for (sleep_lpr& l : g_lprs)
    if (std::strcmp(l.name, name) == 0) return &l;
  return nullptr;
}

sleep_lprm* sleep_lprm_find(const char* lpr, const char* mode) {
  sleep_lpr* l = sleep_lpr_find(lpr);
  if (!l) return nullptr;
  for (uint32_t i = 0; i < l->mode_count; ++i)
    if (std::strcmp(l->modes[i].name, mode) == 0) return &l->modes[i];
  return nullptr;
}

void sleep_define_lpr_node(void) { npa_define_node(&g_lpr_node, nullptr, nullptr, nullptr); }

void sleep_lpr_register(sleep_lpr* lpr) {
  if (!lpr) SLEEP_FATAL(kFile, "NULL LPR", 0, 0, 0);
  if (lpr->registered) {
    sleep_log_printf(SLEEP_LOG_WARNING_ERROR, 1, "ERROR (message: \"Sleep LPR is already registered\") (LPR Name: \"%s\")",
                     SLEEP_S(lpr->name));
    SLEEP_FATAL(kFile, "Sleep LPR is already registered", 0, 0, 0);
  }
  if (lpr->init_func) {
    sleep_log_printf(SLEEP_LOG_DEBUG, 1, "Initializing Resource (Name: \"%s\")", SLEEP_S(lpr->name));
    lpr->init_func();
  }
  ApplyConfig(lpr);
  if (!lpr->shared_cores_mask) lpr->shared_cores_mask = 1;
  sleep_log_printf(SLEEP_LOG_DEBUG, 2, "Registering LPR (Name: \"%s\") (Shared Cores Mask: 0x%08x)", SLEEP_S(lpr->name),
                   lpr->shared_cores_mask);
  for (uint32_t i = 0; i < lpr->mode_count; ++i) {
    sleep_lprm& m = lpr->modes[i];
    m.parent_lpr = lpr;
    m.attributes |= SLEEP_LPRM_SHARED | SLEEP_LPRM_NO_LOCK;
    m.core_ref_count = 1;  // one core: the last (only) core enters a shared mode
    m.enter_stats = {0, 0, 0, 0xFFFFFFFFu, 0};
    m.exit_stats = {0, 0, 0, 0xFFFFFFFFu, 0};
  }
  lpr->client = {lpr, 0};
  lpr->registered = 1;
}

void sleep_lpr_register_by_name(const char* name, npa_client_handle client) {
  sleep_lpr* lpr = name ? sleep_lpr_find(name) : nullptr;
  if (!lpr) {
    sleep_log_printf(SLEEP_LOG_WARNING_ERROR, 1, "WARNING (message: \"Sleep LPR not found\") (LPR Name: \"%s\")",
                     SLEEP_S(name ? name : ""));
    return;
  }
  npa_query_type q{};
  q.type = kQueryTypeReference;
  q.data.pointer = lpr;
  if (npa_query_by_name("/sleep/lpr", kQueryRegister, &q) != NPA_QUERY_SUCCESS) {
    sleep_log_printf(SLEEP_LOG_WARNING_ERROR, 1, "WARNING (message: \"Sleep LPR not registered\") (LPR Name: \"%s\")", SLEEP_S(name));
    return;
  }
  if (client) client->resource_data = &lpr->client;
}

void sleep_define_lpr_str(const char* lpr, npa_client_handle client) { sleep_lpr_register_by_name(lpr, client); }

void sleep_lpr_set_modes(sleep_lpr* lpr, uint32_t old_mask, uint32_t new_mask) {
  uint32_t enabled = new_mask & ~old_mask;
  uint32_t disabled = old_mask & ~new_mask;
  for (uint32_t i = 0; i < lpr->mode_count; ++i) {
    sleep_lprm& m = lpr->modes[i];
    const uint32_t bit = 1u << i;
    if (m.disabled_by_config) {
      enabled &= ~bit;
      disabled &= ~bit;
      continue;
    }
    if (disabled & bit) {
      sleep_log_printf(SLEEP_LOG_REQUESTS, 2, "Mode disabled (lpr: %s) (lprm: %s)", SLEEP_S(lpr->name), SLEEP_S(m.name));
      m.enabled = 0;
    } else if (enabled & bit) {
      sleep_log_printf(SLEEP_LOG_REQUESTS, 2, "Mode enabled (lpr: %s) (lprm: %s)", SLEEP_S(lpr->name), SLEEP_S(m.name));
      m.enabled = 1;
    }
  }
  const bool ascending = enabled < disabled;
  const uint32_t n = lpr->mode_count < 32 ? lpr->mode_count : 32;
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t i = ascending ? k : n - 1 - k;
    const uint32_t bit = 1u << i;
    if (!((enabled | disabled) & bit)) continue;
    UpdateParents(lpr->modes[i], (enabled & bit) != 0);
  }
}
