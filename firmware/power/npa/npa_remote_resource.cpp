// Remote power resources: local resources whose driver forwards the aggregated
// state to the resource-power processor through the RPM client, keeping its
// sleep set at the required part of the aggregate, and the protocol nodes
// "/protocol/rpm/rpm" and "/protocol/rpm/polling_mode".
#include <cstring>

#include "npa_internal.h"
#include "npa_remote.h"
#include "rpmclient.h"

namespace {

constexpr const char* kFile = "npa_remote_resource";
constexpr uint32_t kNoInitialRequest = 0x40;
constexpr uint32_t kRemoteResource = 0x10;
constexpr uint32_t kProtocolDefineQuery = 0x401;

struct generated_node {
  npa_node_definition node;  // first: the node pointer is the record's
  npa_resource_definition resource;
  npa_node_dependency dependency;
  char remote_name[5];  // the resource type's characters, for the log
};

struct define_record {
  npa_node_definition* node;
  npa_resource_state initial;
  npa_callback callback;
  void* context;
};

struct rpm_protocol_record {
  uint32_t type;
  uint32_t id;
  uint32_t sleep_set;  // 1 while a separate sleep-set value is posted
  uint32_t key;
  kvp* k;
};

struct barrier_record {
  npa_custom_event* event;
  void* work_item;
  int32_t (*fn)(uint32_t);
};
barrier_record g_barrier = {nullptr, nullptr, rpm_barrier};

uint32_t pack_units(const char* units) {
  uint32_t key = 0;
  for (int i = 0; i < 4 && units[i]; ++i) key |= static_cast<uint32_t>(static_cast<uint8_t>(units[i])) << (8 * i);
  return key;
}

void do_deferred_barrier(void* data, uint32_t, void*, uint32_t) {
  const uint32_t id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
  npa_log("npa_rpm_do_deferred_barrier (msg_id: 0x%08x)", id);
  rpm_barrier(id);
}

void post_deferred_barrier(uint32_t id) {
  npa_post_custom_event_once(g_barrier.event, reinterpret_cast<void*>(uintptr_t{id}), &g_barrier.work_item);
}

void post_scalar(rpm_protocol_record* p, uint32_t set, npa_resource_state state, npa_resource_state max, uint32_t* id) {
  kvp_clear(p->k);
  kvp_put(p->k, p->key, 4, &state);
  kvp_put(p->k, RPM_KEY_MAX, 4, &max);
  *id = rpm_post_request(set, p->type, p->id, p->k);
}

npa_resource_state initial_driver(npa_resource* r, npa_client* c, npa_resource_state state);

uint32_t protocol_query(npa_resource*, uint32_t id, npa_query_type* result) {
  if (id != kProtocolDefineQuery) return NPA_QUERY_UNSUPPORTED_QUERY_ID;
  auto* rec = static_cast<define_record*>(result->data.pointer);
  npa_define_node(rec->node, &rec->initial, rec->callback, rec->context);
  return NPA_QUERY_SUCCESS;
}

npa_resource_state polling_driver(npa_resource*, npa_client*, npa_resource_state state) {
  g_barrier.fn = state ? rpm_churn_queue : rpm_barrier;
  return state;
}

npa_resource_definition g_protocol_resource = {"/protocol/rpm/rpm", "na", 0, &npa_no_client_plugin, 0, nullptr, protocol_query, nullptr};
npa_node_definition g_protocol_node = {"/protocol/rpm/rpm", initial_driver, NPA_NODE_NO_LOCK, nullptr, 0, nullptr, 1, &g_protocol_resource};
npa_resource_definition g_polling_resource = {"/protocol/rpm/polling_mode", "toggle", 1, &npa_identity_plugin, 0, nullptr, nullptr, nullptr};
npa_node_dependency g_polling_dependency = {"/protocol/rpm/rpm", NPA_NO_CLIENT, nullptr};
npa_node_definition g_polling_node = {"/protocol/rpm/polling_mode", polling_driver, NPA_NODE_NO_LOCK, nullptr, 1, &g_polling_dependency, 1, &g_polling_resource};

npa_resource_state initial_driver(npa_resource* r, npa_client* c, npa_resource_state state) {
  if (c->type != NPA_CLIENT_RESERVED1) NPA_FATAL(kFile, "remote resource driven before its creation");
  const uint32_t no_init = r->definition->attributes & kNoInitialRequest;
  npa_log("npa_rpm_resource_driver:initial (resource: \"%s\") (handle: 0x%08x) (no_init: %d)", r->definition->name, r,
          no_init ? 1 : 0);
  if (r->definition == &g_protocol_resource) {
    g_barrier.event = npa_create_custom_event("npa_rpm_deferred_barrier_event", do_deferred_barrier, nullptr);
    return state;
  }
  auto* p = static_cast<rpm_protocol_record*>(Core_Malloc(sizeof(rpm_protocol_record)));
  if (!p) NPA_FATAL(kFile, "protocol record not allocated");
  const auto* remote = static_cast<const uint32_t*>(r->node->data);
  p->type = remote[0];
  p->id = remote[1];
  p->sleep_set = 0;
  p->key = pack_units(r->definition->units);
  p->k = kvp_create((r->definition->attributes & NPA_RESOURCE_VECTOR_STATE) ? 0 : 24);
  r->node->data = p;
  r->node->driver_fcn = npa_rpm_resource_driver;
  r->_internal->driver_fcn = npa_rpm_resource_driver;
  if (!no_init) {
    if (!(r->definition->attributes & NPA_RESOURCE_VECTOR_STATE)) r->active_state = ~state;
    npa_rpm_resource_driver(r, c, state);
  }
  return state;
}

void remote_protocol_ready(void* context, uint32_t, void*, uint32_t) {
  auto* rec = static_cast<define_record*>(context);
  auto* gen = reinterpret_cast<generated_node*>(rec->node);
  npa_query_handle q = npa_create_query_handle(gen->dependency.name);
  if (!q) NPA_FATAL(kFile, "remote protocol has no query handle");
  gen->node.driver_fcn = q->node->driver_fcn;
  gen->resource.query_fcn = q->definition->query_fcn;
  npa_query_type result{};
  result.data.pointer = rec;
  if (npa_query(q, kProtocolDefineQuery, &result) != NPA_QUERY_SUCCESS) NPA_FATAL(kFile, "remote protocol refused the node");
  Core_Free(rec);
}

void remote_created(void* context, uint32_t, void*, uint32_t) {
  auto* outer = static_cast<define_record*>(context);
  auto* gen = reinterpret_cast<generated_node*>(outer->node);
  gen->resource.attributes &= ~kNoInitialRequest;
  if (outer->callback)
    outer->callback(outer->context, 0, const_cast<char*>(gen->resource.name), npa_name_length(gen->resource.name));
  Core_Free(outer);
}

npa_resource_state identity_driver(npa_resource*, npa_client*, npa_resource_state s) { return s; }
npa_resource_state no_init_driver(npa_resource*, npa_client*, npa_resource_state s) { return s; }

void end_transaction(npa_transaction* t, void*) { npa_rpm_end_transaction(t, nullptr); }

}  // namespace

const npa_resource_driver_fcn NPA_REMOTE_DRIVER_NO_INITIAL_REQUEST = no_init_driver;
const npa_resource_driver_fcn NPA_REMOTE_DRIVER_IDENTITY = identity_driver;

void npa_remote_define_resource(npa_remote_resource_definition* def, npa_resource_state initial,
                                npa_callback callback, void* context) {
  if (!def) NPA_FATAL(kFile, "remote definition is NULL");
  if (!def->local_resource_name || !def->remote_resource_name || !def->protocol_type || !def->plugin || !def->units ||
      !npa_name_legal(def->local_resource_name))
    NPA_FATAL(kFile, "remote definition is not legal");
  auto* gen = static_cast<generated_node*>(Core_Malloc(sizeof(generated_node)));
  if (!gen) NPA_FATAL(kFile, "remote node not allocated");
  std::memset(gen, 0, sizeof *gen);
  std::memcpy(gen->remote_name, def->remote_resource_name, 4);
  npa_log("npa_remote_define_resource_cb (handle: 0x%08x) (local name: \"%s\") (remote name: \"%s\") (protocol: \"%s\")",
          def, def->local_resource_name, static_cast<const char*>(gen->remote_name), def->protocol_type);
  uint32_t attributes = def->attributes | kRemoteResource;
  const npa_resource_plugin* plugin = def->plugin;
  if (def->driver_fcn == NPA_REMOTE_DRIVER_NO_INITIAL_REQUEST) attributes |= kNoInitialRequest;
  if (def->driver_fcn == NPA_REMOTE_DRIVER_IDENTITY) {
    if (plugin->create_client_fcn || plugin->create_client_ex_fcn) NPA_FATAL(kFile, "identity remote with client hooks");
    plugin = &npa_identity_plugin;
    attributes |= NPA_RESOURCE_DRIVE_ALWAYS;
  }
  gen->resource = {def->local_resource_name, def->units, def->max, plugin, attributes, def->data, nullptr, nullptr};
  gen->dependency = {def->protocol_type, NPA_NO_CLIENT, nullptr};
  gen->node = {def->local_resource_name, def->driver_fcn, 0, const_cast<uint32_t*>(def->remote_resource_name), 1, &gen->dependency, 1, &gen->resource};
  // The node's creation runs remote_created, which then calls the definer.
  auto* outer = static_cast<define_record*>(Core_Malloc(sizeof(define_record)));
  auto* rec = static_cast<define_record*>(Core_Malloc(sizeof(define_record)));
  if (!outer || !rec) NPA_FATAL(kFile, "remote record not allocated");
  *outer = {&gen->node, initial, callback, context};
  *rec = {&gen->node, initial, remote_created, outer};
  npa_log("\tnode (handle: 0x%08x) (name: \"%s\") requires protocol \"%s\" ", &gen->node, gen->node.name, def->protocol_type);
  npa_resource_available(def->protocol_type, remote_protocol_ready, rec);
}

npa_resource_state npa_rpm_resource_driver(npa_resource* r, npa_client* c, npa_resource_state state) {
  auto* p = static_cast<rpm_protocol_record*>(r->node->data);
  const uint32_t set = (c->request_attr & NPA_REQUEST_NEXT_AWAKE) ? RPM_NEXT_ACTIVE_SET : RPM_ACTIVE_SET;
  uint32_t msg_id = 0;
  const bool split = r->definition->attributes & NPA_RESOURCE_SPLIT_STATE;
  if (!(r->definition->attributes & NPA_RESOURCE_VECTOR_STATE)) {
    if (state != r->active_state) {
      post_scalar(p, set, state, r->active_max, &msg_id);
      npa_log("npa_rpm_resource_driver:post (set: %d) (resource: \"%s\") (handle: 0x%08x) (state: %u) (max: %u) (msg_id: 0x%08x)",
              set, r->definition->name, r, state, r->active_max, msg_id);
    }
    if (split) {
      const npa_resource_state sleep = r->internal_state[0] < r->active_max ? r->internal_state[0] : r->active_max;
      if (sleep == state) {
        if (p->sleep_set) {
          rpm_post_request(RPM_SLEEP_SET, p->type, p->id, nullptr);
          npa_log("npa_rpm_resource_driver:invalidate_ss (resource: \"%s\") (handle: 0x%08x)", r->definition->name, r);
          p->sleep_set = 0;
        }
      } else if (c->type == NPA_CLIENT_REQUIRED || !p->sleep_set) {
        uint32_t ignored = 0;
        post_scalar(p, RPM_SLEEP_SET, sleep, r->active_max, &ignored);
        p->sleep_set = 1;
      }
    }
  } else {
    kvp_swapbuffer(p->k, r->state_vector, r->active_max * 4);
    msg_id = rpm_post_request(set, p->type, p->id, p->k);
    npa_log("npa_rpm_resource_driver:post (set: %d) (resource: \"%s\") (handle: 0x%08x) (vector: 0x%08x) (size: %d) (msg_id: 0x%08x)",
            set, r->definition->name, r, r->state_vector, r->active_max, msg_id);
    if (split) {
      if (r->required_vector == r->state_vector) {
        if (p->sleep_set) {
          rpm_post_request(RPM_SLEEP_SET, p->type, p->id, nullptr);
          npa_log("npa_rpm_resource_driver:invalidate_ss (resource: \"%s\") (handle: 0x%08x)", r->definition->name, r);
          p->sleep_set = 0;
        }
      } else if (c->type == NPA_CLIENT_VECTOR || !p->sleep_set) {
        kvp_swapbuffer(p->k, r->required_vector, r->active_max * 4);
        rpm_post_request(RPM_SLEEP_SET, p->type, p->id, p->k);
        npa_log("npa_rpm_resource_driver:post_ss (resource: \"%s\") (vector: 0x%08x) (size: %d)", r->definition->name,
                r->required_vector, r->active_max);
        p->sleep_set = 1;
      }
    }
  }
  if (msg_id) {
    if (npa_transaction* t = r->transaction) {
      uint32_t* pending = npa_transaction_pending_message(t);
      if (!*pending) npa_transaction_add_end_callback(t, end_transaction);
      *pending = msg_id;
      r->sequence |= 0x4;
    } else if (c->request_attr & NPA_REQUEST_FIRE_AND_FORGET) {
      if (g_barrier.fn == rpm_barrier) post_deferred_barrier(msg_id);
    } else {
      npa_log("npa_rpm_resource_driver:barrier (msg_id: 0x%08x)", msg_id);
      g_barrier.fn(msg_id);
    }
  }
  return state;
}

void npa_rpm_end_transaction(npa_transaction* t, void*) {
  uint32_t* pending = npa_transaction_pending_message(t);
  if (!*pending) return;
  if (!npa_transaction_fire_and_forget(t)) {
    npa_log("npa_rpm_end_transaction:barrier (msg_id: 0x%08x)", *pending);
    g_barrier.fn(*pending);
  } else {
    post_deferred_barrier(*pending);
  }
  *pending = 0;
}

void npa_remote_init_protocols(void*, uint32_t, void*, uint32_t) {
  npa_define_node(&g_protocol_node, nullptr, nullptr, nullptr);
  npa_define_node(&g_polling_node, nullptr, nullptr, nullptr);
}
