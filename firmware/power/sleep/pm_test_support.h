// Helpers of the tests that watch the power manager's votes from the harness.
#pragma once

#include <array>
#include <cstdint>

#include "icbarb.h"
#include "pm.h"
#include "pmic_props.h"

namespace pm_test {

// The vote the manager holds for `client` (0 Bluetooth, 1 WLAN, 2 FM, 3 internal)
// in virtual resource `vres`.
inline uint32_t vote(uint8_t vres, uint32_t client) { return pm_vres_table()[vres].votes[client]; }

// Every vote the manager holds, to compare before and after.
inline std::array<uint32_t, PM_VRES_COUNT * PM_CLIENT_COUNT> votes() {
  std::array<uint32_t, PM_VRES_COUNT * PM_CLIENT_COUNT> all{};
  for (uint32_t v = 0; v < PM_VRES_COUNT; ++v)
    for (uint32_t c = 0; c < PM_CLIENT_COUNT; ++c) all[v * PM_CLIENT_COUNT + c] = vote(static_cast<uint8_t>(v), c);
  return all;
}

// The fields of a vote word as the manager stores them for its client.
inline bool holds(uint32_t word) {
  const uint32_t client = word >> 28 & 0x3;
  const pm_vres* t = pm_vres_table();
  for (uint32_t v = 0; v < PM_VRES_COUNT; ++v) {
    if (t[v].match) continue;
    const uint32_t field = (word & t[v].mask) >> t[v].shift;
    if (field && t[v].votes[client] != field) return false;
  }
  return true;
}

// The power manager lets go of what it holds, for tests of the drivers beneath it
// (on the core): its scalar requests, its bus request, its rails' regulator records
// and its clocks. It keeps the latency limit, so the core does not start to collapse.
inline void release() {
  pm_resource* t = pm_resource_table();
  for (uint32_t i = 0; i < PM_RES_COUNT; ++i) {
    pm_resource& r = t[i];
    if (i == PM_RES_SLP_CLK || i == PM_RES_BT_32M_CLK || i == PM_RES_BTFM_19M_CLK) pm_apply_clock(&r, 0);
    if (!r.client || i == PM_RES_KVT_UBSP || i == PM_RES_KVT_PM || i == PM_RES_CPU_LATENCY) continue;
    if (i == PM_RES_ICB_ARBITER) icbarb_complete_request(r.client);
    else npa_complete_request(r.client);
  }
  // The rails' records go back to the regulators' mode 0 (a regulator client keeps its
  // last vector when its request is completed).
  for (const char* name : {"/pmic/client/kvt_core", "/pmic/client/kvt_pa"}) {
    npa_resource* pmic = npa_find_resource(name);
    if (!pmic || !pmic->node || !pmic->node->data) continue;
    const auto* desc = static_cast<const pm_client_resource_desc*>(pmic->node->data);
    for (uint32_t d = 0; d < pmic->node->dependency_count; ++d) {
      npa_client_handle h = pmic->node->dependencies[d].handle;
      if (!h || d / 2 >= desc->descriptor_count) continue;
      const pm_mode_table_desc& m = desc->descriptors[d / 2];
      const uint32_t words = m.kind == PM_KIND_SMPS ? PM_SMPS_WORDS : m.kind == PM_KIND_LDO ? PM_LDO_WORDS : 0;
      if (words) npa_issue_vector_request(h, words, const_cast<uint32_t*>(m.table));
    }
  }
}

}  // namespace pm_test
