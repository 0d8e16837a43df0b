// The PMIC configuration's power resources: one remote vector resource per
// regulator, whose plug-in aggregates its clients' key-value vectors into the
// active and the sleep (required) request, and the client resources whose mode
// requests become fixed vectors on each regulator behind them.
#include <cstring>

#include "npa_remote.h"
#include "pmic_internal.h"
#include "rpmclient.h"

namespace {

constexpr uint32_t kKvps = 0x7370766B;  // "kvps"
constexpr uint32_t kSplitVector = NPA_RESOURCE_VECTOR_STATE | NPA_RESOURCE_SPLIT_STATE;  // 0x84

enum Rule : uint8_t { kMax, kOr, kSum, kOwn, kResn, kFreq };
// Value rules per key, in vector order.
constexpr Rule kLdoRules[9] = {kMax, kMax, kOr, kOr, kMax, kSum, kMax, kOwn, kMax};
constexpr Rule kSmpsRules[12] = {kMax, kMax, kOr, kOr, kMax, kSum, kFreq, kResn, kMax, kMax, kMax, kMax};
constexpr Rule kClkRules[2] = {kMax, kMax};
constexpr uint32_t kLdoUv = 4, kSmpsUv = 4, kSmpsFreq = 6, kSmpsResn = 7;

struct KindInfo {
  uint32_t words;
  const Rule* rules;
  uint32_t state_key;  // the key whose value is the resource state
};
const KindInfo kKinds[] = {{PM_LDO_WORDS, kLdoRules, kLdoUv}, {PM_SMPS_WORDS, kSmpsRules, kSmpsUv},
                           {15, nullptr, 0}, {12, nullptr, 0}, {PM_CLK_WORDS, kClkRules, 0}};

uint32_t& Val(uint32_t* v, uint32_t k) { return v[3 * k + 2]; }

// Folds vector `in` into aggregate `agg` (both of the kind's size).
void Fold(const KindInfo& kind, uint32_t* agg, const uint32_t* in) {
  const uint32_t keys = kind.words / 3;
  uint32_t* src = const_cast<uint32_t*>(in);
  for (uint32_t k = 0; k < keys; ++k) {
    uint32_t& a = Val(agg, k);
    uint32_t b = Val(src, k);
    switch (kind.rules[k]) {
      case kMax: a = a > b ? a : b; break;
      case kOr: a |= b; break;
      case kSum: a += b; break;
      case kOwn: break;
      case kFreq: break;  // with resn below
      case kResn: {
        uint32_t& freq = Val(agg, kSmpsFreq);
        uint32_t bfreq = Val(src, kSmpsFreq);
        if (b > a) freq = bfreq;
        else if (bfreq != 0 && (freq == 0 || bfreq < freq)) freq = bfreq;
        a |= b;
        break;
      }
    }
  }
}

const KindInfo& KindOf(npa_resource* r) {
  return *static_cast<const KindInfo*>(r->definition->data);
}

// Each client keeps its own copy of its last vector.
uint32_t* ClientVector(npa_client* c, uint32_t words) {
  if (!c->resource_data) c->resource_data = pm_malloc(words * 4);
  return static_cast<uint32_t*>(c->resource_data);
}

npa_resource_state RegulatorUpdate(npa_resource* r, npa_client* c) {
  const KindInfo& kind = KindOf(r);
  npa_work_request& w = npa_pending_request(c);
  uint32_t* mine = ClientVector(c, kind.words);
  if (w.pointer) {
    uint32_t n = w.state < kind.words ? w.state : kind.words;
    std::memcpy(mine, w.pointer, n * 4);
  }
  uint32_t* active = r->state_vector;
  uint32_t* required = r->state_vector + kind.words;
  std::memcpy(active, mine, kind.words * 4);
  bool have_required = c->type == NPA_CLIENT_VECTOR;
  if (have_required) std::memcpy(required, mine, kind.words * 4);
  else std::memset(required, 0, kind.words * 4);
  for (npa_client* o = r->clients; o; o = o->next) {
    if (o == c || !o->resource_data) continue;
    const uint32_t* v = static_cast<const uint32_t*>(o->resource_data);
    Fold(kind, active, v);
    if (o->type == NPA_CLIENT_VECTOR) {
      if (!have_required) {
        std::memcpy(required, v, kind.words * 4);
        have_required = true;
      } else {
        Fold(kind, required, v);
      }
    }
  }
  if (!have_required) {  // keys with no required client: the layout with zero values
    std::memcpy(required, active, kind.words * 4);
    for (uint32_t k = 0; k < kind.words / 3; ++k) Val(required, k) = 0;
  }
  r->active_max = kind.words;
  r->required_vector = std::memcmp(active, required, kind.words * 4) == 0 ? r->state_vector : required;
  r->suppressible_vector = r->state_vector;
  return Val(active, kind.state_key);
}

void RegulatorDestroy(npa_client* c) {
  if (c->resource_data) DALSYS_Free(c->resource_data);
  c->resource_data = nullptr;
}

const npa_resource_plugin kRegulatorPlugin = {RegulatorUpdate, NPA_CLIENT_VECTOR | NPA_CLIENT_SUPPRESSIBLE_VECTOR,
                                              nullptr, RegulatorDestroy, nullptr, nullptr};

void DefineRegulators(const DALSYSPropertyHandle& props, const char* property, uint8_t kind) {
  DALSYSPropertyVar var;
  if (DALSYS_GetPropertyValue(&props, property, 0, &var) != DAL_SUCCESS || !var.Val.pStruct) return;
  const auto* list = static_cast<const pm_remote_list*>(var.Val.pStruct);
  for (uint32_t i = 0; i < list->count; ++i) {
    const pm_remote_desc& e = list->entries[i];
    auto* name = static_cast<uint32_t*>(pm_malloc(8));
    name[0] = e.type;
    name[1] = e.id;
    auto* def = static_cast<npa_remote_resource_definition*>(pm_malloc(sizeof(npa_remote_resource_definition)));
    *def = {e.name, name, "/protocol/rpm/rpm", &kRegulatorPlugin, nullptr, "kvps", kKinds[kind].words, kSplitVector,
            const_cast<KindInfo*>(&kKinds[kind])};
    npa_remote_define_resource(def, 0, nullptr, nullptr);
  }
}

// --- Client resources --------------------------------------------------------------------
npa_resource_state ModeDriver(npa_resource* r, npa_client* c, npa_resource_state s) {
  if (c->type == NPA_CLIENT_RESERVED1) return s;
  const auto* desc = static_cast<const pm_client_resource_desc*>(r->node->data);
  npa_resource_state mode = c->type == NPA_CLIENT_SUPPRESSIBLE ? r->internal_state[1] : r->internal_state[0];
  if (mode > desc->highest_mode) mode = desc->highest_mode;
  for (uint32_t i = 0; i < r->node->dependency_count; ++i) {
    uint32_t reg = i / 2;
    if (reg >= desc->descriptor_count) continue;  // a regulator without mode vectors gets no request
    if ((i % 2 == 0) != (c->type != NPA_CLIENT_SUPPRESSIBLE)) continue;
    npa_client_handle dep = r->node->dependencies[i].handle;
    if (!dep) continue;
    const pm_mode_table_desc& t = desc->descriptors[reg];
    const uint32_t words = kKinds[t.kind].words;
    npa_pass_request_attributes(c, dep);
    npa_issue_vector_request(dep, words, const_cast<npa_resource_state*>(t.table + mode * words));
  }
  return s;
}

void DefineClients(const DALSYSPropertyHandle& props) {
  DALSYSPropertyVar var, num;
  if (DALSYS_GetPropertyValue(&props, "PAM_Node_Rsr", 0, &var) != DAL_SUCCESS || !var.Val.pStruct) return;
  if (DALSYS_GetPropertyValue(&props, "PAM_Num", 0, &num) != DAL_SUCCESS) return;
  const auto* clients = static_cast<const pm_client_resource_desc*>(var.Val.pStruct);
  for (uint32_t i = 0; i < num.Val.dwVal; ++i) {
    const pm_client_resource_desc& d = clients[i];
    auto* deps = static_cast<npa_node_dependency*>(pm_malloc(d.dependency_count * sizeof(npa_node_dependency)));
    for (uint32_t k = 0; k < d.dependency_count; ++k) deps[k] = {d.dependencies[k].name, d.dependencies[k].client_type, nullptr};
    auto* res = static_cast<npa_resource_definition*>(pm_malloc(sizeof(npa_resource_definition)));
    const npa_resource_plugin* plugin = (d.attributes & NPA_RESOURCE_SINGLE_CLIENT) ? &npa_identity_plugin : &npa_max_plugin;
    *res = {d.name, "ModeID", d.highest_mode, plugin, d.attributes, nullptr, nullptr, nullptr};
    auto* node = static_cast<npa_node_definition*>(pm_malloc(sizeof(npa_node_definition)));
    *node = {d.node_name, ModeDriver, 0, const_cast<pm_client_resource_desc*>(&d), d.dependency_count, deps, 1, res};
    npa_resource_state initial = 0;
    npa_define_node(node, &initial, nullptr, nullptr);
  }
}

void PostSleepSet(const DALSYSPropertyHandle& props) {
  DALSYSPropertyVar var;
  if (DALSYS_GetPropertyValue(&props, "SleepSetCfg", 0, &var) != DAL_SUCCESS || !var.Val.pStruct) return;
  const auto* list = static_cast<const pm_sleep_set_list*>(var.Val.pStruct);
  for (uint32_t i = 0; i < list->count; ++i) {
    const pm_sleep_set_entry& e = list->entries[i];
    if (e.sent) continue;
    kvp* k = kvp_create_over(const_cast<uint32_t*>(e.table + e.mode * PM_LDO_WORDS), PM_LDO_WORDS * 4);
    rpm_post_request(RPM_SLEEP_SET, e.type, e.id, k);
    kvp_destroy(k);
  }
}

}  // namespace

void pm_define_resources(pm_driver_state& pm) {
  DefineRegulators(pm.props, "RemoteLDORsrc", PM_KIND_LDO);
  DefineRegulators(pm.props, "RemoteSMPSRsrc", PM_KIND_SMPS);
  DefineRegulators(pm.props, "RemoteCLKRsrc", PM_KIND_CLK);
  DefineClients(pm.props);
  PostSleepSet(pm.props);
}
