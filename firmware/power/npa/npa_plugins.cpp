// The standard plug-ins: each updates the class (required or suppressible) of the
// issuing client, then combines the two classes into the new request state.
#include "npa_internal.h"

namespace {

constexpr const char* kFile = "npa_plugins";
constexpr uint32_t kStandardClients = NPA_CLIENT_REQUIRED | NPA_CLIENT_SUPPRESSIBLE |
                                      NPA_CLIENT_IMPULSE | NPA_CLIENT_LIMIT_MAX |
                                      NPA_CLIENT_RESERVED2;  // 0xB42

// 0 for required, 1 for suppressible, -1 for the types that leave the classes alone.
int class_of(const npa_client* c) {
  if (c->type == NPA_CLIENT_REQUIRED) return 0;
  if (c->type == NPA_CLIENT_SUPPRESSIBLE) return 1;
  return -1;
}

npa_resource_state normalised(const npa_resource* r, npa_resource_state s) {
  return s == NPA_MAX_STATE ? r->definition->max : s;
}
npa_resource_state pending_of(const npa_resource* r, npa_client* c) {
  return normalised(r, npa_pending_request(c).state);
}
npa_resource_state active_of(const npa_resource* r, npa_client* c) {
  return normalised(r, npa_active_request(c).state);
}

// The value of every client of the same type as `client`, its own counted pending.
template <class Fold>
npa_resource_state fold_class(npa_resource* r, npa_client* client, npa_resource_state init, Fold f) {
  npa_resource_state v = init;
  for (npa_client* c = r->clients; c; c = c->next)
    if (c->type == client->type) v = f(v, c == client ? pending_of(r, c) : active_of(r, c));
  return v;
}

npa_resource_state max_update(npa_resource* r, npa_client* c) {
  const int k = class_of(c);
  if (k >= 0) {
    const npa_resource_state now = pending_of(r, c), old = active_of(r, c);
    npa_resource_state& cls = r->internal_state[k];
    if (now >= cls) {
      cls = now;
    } else if (old == cls) {
      cls = fold_class(r, c, 0, [](npa_resource_state a, npa_resource_state b) { return a > b ? a : b; });
    }
  }
  return r->internal_state[0] > r->internal_state[1] ? r->internal_state[0] : r->internal_state[1];
}

npa_resource_state min_nonzero(npa_resource_state a, npa_resource_state b) {
  if (!a) return b;
  if (!b) return a;
  return a < b ? a : b;
}

npa_resource_state min_update(npa_resource* r, npa_client* c) {
  const int k = class_of(c);
  if (k >= 0) {
    const npa_resource_state now = pending_of(r, c), old = active_of(r, c);
    npa_resource_state& cls = r->internal_state[k];
    if (now && (!cls || now <= cls)) {
      cls = now;
    } else if (old == cls) {
      cls = fold_class(r, c, 0, min_nonzero);
    }
  }
  return min_nonzero(r->internal_state[0], r->internal_state[1]);
}

npa_resource_state sum_update(npa_resource* r, npa_client* c) {
  const int k = class_of(c);
  if (k >= 0) r->internal_state[k] += pending_of(r, c) - active_of(r, c);
  return r->internal_state[0] + r->internal_state[1];
}

npa_resource_state binary_update(npa_resource* r, npa_client* c) {
  const int k = class_of(c);
  if (k >= 0) {
    const bool now = pending_of(r, c) != 0, old = active_of(r, c) != 0;
    if (now && !old) ++r->internal_state[2 + k];
    if (!now && old && r->internal_state[2 + k]) --r->internal_state[2 + k];
    r->internal_state[k] = r->internal_state[2 + k] ? r->active_max : 0;
  }
  return r->internal_state[0] > r->internal_state[1] ? r->internal_state[0] : r->internal_state[1];
}

npa_resource_state or_update(npa_resource* r, npa_client* c) {
  const int k = class_of(c);
  if (k >= 0)
    r->internal_state[k] = fold_class(r, c, 0, [](npa_resource_state a, npa_resource_state b) { return a | b; });
  return r->internal_state[0] | r->internal_state[1];
}

npa_resource_state identity_update(npa_resource* r, npa_client* c) {
  npa_work_request& w = npa_pending_request(c);
  if (r->definition->attributes & NPA_RESOURCE_VECTOR_STATE) {
    if (w.state > r->definition->max) NPA_FATAL(kFile, "vector request exceeds the resource max");
    if (w.pointer && w.pointer != r->state_vector)
      std::memcpy(r->state_vector, w.pointer, w.state * sizeof(npa_resource_state));
    r->active_max = w.state;
    r->request_state = w.state;
    r->required_vector = r->state_vector;
    r->suppressible_vector = r->state_vector;
    return w.state;
  }
  const npa_resource_state now = normalised(r, w.state);
  const int k = class_of(c);
  if (k >= 0) r->internal_state[k] = now;
  return now;
}

npa_resource_state always_on_update(npa_resource* r, npa_client*) {
  r->internal_state[0] = r->internal_state[1] = r->active_max;
  return r->active_max;
}

npa_resource_state impulse_update(npa_resource* r, npa_client*) { return r->request_state; }

npa_resource_state no_client_update(npa_resource*, npa_client*) {
  NPA_FATAL(kFile, "request on a resource that takes no clients");
}
void no_client_create(npa_client* c) {
  c->resource = nullptr;
  c->resource_data = nullptr;
}

}  // namespace

const npa_resource_plugin npa_min_plugin = {min_update, kStandardClients, nullptr, nullptr, nullptr, nullptr};
const npa_resource_plugin npa_max_plugin = {max_update, kStandardClients, nullptr, nullptr, nullptr, nullptr};
const npa_resource_plugin npa_sum_plugin = {sum_update, kStandardClients, nullptr, nullptr, nullptr, nullptr};
const npa_resource_plugin npa_binary_plugin = {binary_update, kStandardClients, nullptr, nullptr, nullptr, nullptr};
const npa_resource_plugin npa_or_plugin = {or_update, kStandardClients, nullptr, nullptr, nullptr, nullptr};
const npa_resource_plugin npa_identity_plugin = {identity_update, 0xFFFFFFFFu, nullptr, nullptr, nullptr, nullptr};
const npa_resource_plugin npa_always_on_plugin = {always_on_update, kStandardClients, nullptr, nullptr, nullptr, nullptr};
const npa_resource_plugin npa_impulse_plugin = {impulse_update, NPA_CLIENT_IMPULSE, nullptr, nullptr, nullptr, nullptr};
const npa_resource_plugin npa_no_client_plugin = {no_client_update, 0, no_client_create, nullptr, nullptr, nullptr};

bool npa_is_standard_plugin(const npa_resource_plugin* p) {
  for (const npa_resource_plugin* s : {&npa_min_plugin, &npa_max_plugin, &npa_sum_plugin, &npa_binary_plugin,
                                       &npa_or_plugin, &npa_identity_plugin, &npa_always_on_plugin, &npa_impulse_plugin})
    if (p == s || (p && p->update_fcn == s->update_fcn)) return true;
  return false;
}
