// The resource graph: the framework's start, the directory of resource names with
// placeholders, aliases and markers, node definition with deferred creation,
// enabling and disabling nodes, and resource-available callbacks.
#include <cstring>

#include "err_assert.h"
#include "npa_internal.h"

// Zero at start. A null npa.log means that npa_init has not finished its set-up, and
// npa_resource_available and npa_define_marker test it to start the framework themselves.
npa_state_type npa;
// Set to 1 and back to 0 by lockless_driver, in step with the state requested on
// "/core/mutex/lockless_mode".
uint32_t npa_lockless_mode;

namespace {

constexpr const char* kFile = "npa_graph";

// Pool sizes: element count at start and growth.
struct npa_config_type {
  // Must hold the table's own address; npa_init halts when it does not.
  const npa_config_type* self;
  CorePoolConfigType resources, internals, clients, events, links, list_cells;
  uint32_t log_size;
  uint32_t event_thread_stack, event_thread_priority;
  uint32_t request_wl_stack, request_wl_priority, request_wl_events;
};
// Two pools serve two record kinds each, so their elements have the size of the larger one: the
// event pool covers events and work items, the link pool covers directory links and continuations.
// A new record kind drawn from either pool has to be added to that size choice.
const npa_config_type kConfig = {
    &kConfig,
    {sizeof(npa_resource), 50, 10},
    {sizeof(npa_resource_internal), 50, 10},
    {sizeof(npa_client), 110, 10},
    {sizeof(npa_event) > sizeof(npa_work_item) ? sizeof(npa_event) : sizeof(npa_work_item), 20, 10},
    {sizeof(npa_continuation) > sizeof(npa_link) ? sizeof(npa_continuation) : sizeof(npa_link), 40, 10},
    {2 * sizeof(void*), 32, 16},
    32768,
    8192, 237,
    8192, 236, 32,
};

// Markers share one record each; their plug-in accepts no client.
npa_resource_definition g_marker_def = {"marker", "n/a", 0, &npa_no_client_plugin, 0, nullptr, nullptr, nullptr};
// Shared by the markers that npa_define_marker_with_attributes creates. The attribute word is
// fixed here, so that function accepts just this value.
npa_resource_definition g_marker_attr_def = {"marker", "n/a", 0, &npa_no_client_plugin, 8, nullptr, nullptr, nullptr};
// A marker has a definition but no node. It therefore counts as created, and code that reads a
// resource's node has to allow for null, as the failure log in publish_link does.
npa_resource g_marker;
npa_resource g_marker_attr;
// The node of an alias placeholder that waits for its target.
npa_node_definition g_alias_marker = {"alias", nullptr, 0, nullptr, 0, nullptr, 0, nullptr};

// The lock given to NO_LOCK nodes and to markers, so callers can lock and unlock node_lock without
// asking which kind of resource they hold.
CoreMutex* g_noop;

// A record passes through three stages. With neither definition nor node it is a mere name that
// someone waits for; with a node but no definition the name is claimed and creation is pending;
// with a definition it is created. This test accepts the first stage alone.
bool is_placeholder(const npa_resource* r) { return r && !r->definition && !r->node; }

// The pool hands out cleared memory, and that is what makes the record a placeholder: definition,
// node and events start as null.
npa_resource* new_placeholder() {
  return static_cast<npa_resource*>(npa_pool_alloc(&npa.resource_pool));
}

// Puts the link at the head of the directory. The name pointer is stored as it is, so the string
// must outlive the link. Callers that share the directory with other threads hold graph_lock.
npa_link* new_link(const char* name, npa_resource* r) {
  npa_link* l = static_cast<npa_link*>(npa_pool_alloc(&npa.link_pool));
  l->name = name;
  l->resource = r;
  l->next = npa.directory;
  if (npa.directory) npa.directory->prev = l;
  npa.directory = l;
  return l;
}

void call_system_callbacks(const char* name) {
  for (npa_system_callback* s = npa.system_callbacks; s; s = s->next)
    s->callback(s->context, 0, const_cast<char*>(name), npa_name_length(name));
}

// Makes the name resolve to the resource; a placeholder it replaces is retired so
// that its waiters are called once the lock is released.
void publish_link(const char* name, npa_resource* resource) {
  // Lookup and replacement happen under one lock, so a waiter cannot be added to the old
  // placeholder between them. npa_resource_available adds its event under the same lock.
  npa_lock(npa.graph_lock);
  npa_link* link = npa_find_resource_link(name);
  // A created name cannot be published again, whether it belongs to a node, an alias or a marker.
  if (link && npa_resource_is_created(link->resource)) {
    npa_log("\tFAILED resource \"%s\" already exists.Defined by node %s", name,
            link->resource->node ? link->resource->node->name : "marker");
    NPA_FATAL(kFile, "resource already exists");
  }
  if (link) {
    // The directory link stays in place and a second link carries the old placeholder, with its
    // waiters and their name pointer, to the retired list. The caller runs
    // npa_process_retired_placeholders afterwards.
    npa_link* retired = static_cast<npa_link*>(npa_pool_alloc(&npa.link_pool));
    retired->name = link->name;
    retired->resource = link->resource;
    retired->next = npa.retired;
    npa.retired = retired;
    link->resource = resource;
    // The first user of the name may have been a waiter; from here on the directory refers to the
    // string of whoever defined it.
    link->name = name;
  } else {
    new_link(name, resource);
  }
  npa_unlock(npa.graph_lock);
  // Called after the unlock, so a callback can look up or define resources itself.
  if (npa_resource_is_created(resource)) call_system_callbacks(name);
}

// Tells whether two definitions describe the same node. Driver, data, plug-ins and query functions
// are not compared, because npa_enable_node may bring new ones. Attribute bit 0x2 and the bits
// above 0x80 are ignored: 0x1 and 0x3 match, 0x1 and 0x5 do not.
bool definitions_match(const npa_node_definition* a, const npa_node_definition* b) {
  if (std::strncmp(a->name, b->name, 64) || a->resource_count != b->resource_count ||
      a->dependency_count != b->dependency_count || (a->attributes & 0xFD) != (b->attributes & 0xFD))
    return false;
  // The order counts: the same resources listed in another order do not match. Names are equal
  // when their first 64 characters are.
  for (uint32_t i = 0; i < a->resource_count; ++i)
    if (std::strncmp(a->resources[i].name, b->resources[i].name, 64)) return false;
  for (uint32_t i = 0; i < a->dependency_count; ++i)
    if (std::strncmp(a->dependencies[i].name, b->dependencies[i].name, 64)) return false;
  return true;
}

// Stands in for the driver of a drive-first resource until its first call. It then drops the
// drive-always attribute that create_node set for that one call and puts the real driver in its
// own place.
npa_resource_state drive_first_wrapper(npa_resource* r, npa_client* c, npa_resource_state s) {
  r->definition->attributes &= ~NPA_RESOURCE_DRIVE_ALWAYS;
  r->_internal->driver_fcn = r->node->driver_fcn;
  return r->node->driver_fcn(r, c, s);
}

// Calls the node driver outside a request (creation, enable) with the temporary client.
void drive_with_temporary_client(npa_resource* r, npa_resource_state state) {
  // The client lives on this stack frame, so current_client must be cleared before the return, and
  // a driver must not keep the pointer.
  npa_client tmp;
  npa_temporary_client(&tmp, r);
  npa_pending_request(&tmp).state = state;
  r->current_client = &tmp;
  // Takes the driver from the node and not from _internal, so creation does not use up the single
  // call of drive_first_wrapper.
  const npa_resource_state s = r->node->driver_fcn(r, &tmp, state);
  npa_assign_state(r, s);
  r->current_client = nullptr;
}

// Builds the resources of a claimed node in three passes: fill the records, drive them to their
// initial states, publish the names. It expects each dependency to exist already and leaves the
// continuation for the caller to free.
void create_node(npa_node_definition* def, npa_continuation* cont) {
  npa_log("npa_create_node (handle: 0x%08x) (node: \"%s\")", def, def->name);
  CoreMutex* lock = (def->attributes & NPA_NODE_NO_LOCK) ? g_noop : Core_MutexCreate(0);
  if (!lock) NPA_FATAL(kFile, "node lock not created");
  for (uint32_t i = 0; i < def->dependency_count; ++i) {
    npa_node_dependency& d = def->dependencies[i];
    // Such a dependency only delays the creation until the resource exists; its handle is left
    // untouched.
    if (d.client_type == NPA_NO_CLIENT) continue;
    d.handle = npa_create_sync_client(d.name, def->name, d.client_type);
    if (!d.handle) NPA_FATAL(kFile, "dependency client not created");
  }
  for (uint32_t i = 0; i < def->resource_count; ++i) {
    npa_resource_definition& rd = def->resources[i];
    npa_link* link = npa_find_resource_link(rd.name);
    // npa_define_node must have claimed the name for this very definition, and it must not have
    // been created yet.
    if (!link || !link->resource || link->resource->definition || link->resource->node != def)
      NPA_FATAL(kFile, "resource of the node not defined");
    // A new record is filled while the directory still shows the placeholder, so lookups do not
    // find a half-built resource and the waiters stay where they are.
    npa_resource* r = new_placeholder();
    // The resource points into the caller's definition, and the code below writes handles and
    // attributes back to it. The definition must therefore be writable and live as long as the
    // resource.
    r->definition = &rd;
    r->active_plugin = rd.plugin;
    r->active_max = rd.max;
    r->node = def;
    r->node_lock = lock;
    r->event_lock = npa.event_lock;
    r->log = npa.log;
    r->_internal = static_cast<npa_resource_internal*>(npa_pool_alloc(&npa.internal_pool));
    // If both attributes were kept, drive_first_wrapper would clear the lasting drive-always
    // request after the first call.
    if (rd.attributes & NPA_RESOURCE_DRIVE_ALWAYS) rd.attributes &= ~NPA_RESOURCE_DRIVE_FIRST;
    if (rd.attributes & NPA_RESOURCE_VECTOR_STATE) {
      rd.attributes |= NPA_RESOURCE_DRIVE_ALWAYS;
      const uint32_t parts = (rd.attributes & NPA_RESOURCE_SPLIT_VECTORS) ? 3
                             : (rd.attributes & NPA_RESOURCE_SPLIT_STATE) ? 2 : 1;
      // For vectors, max is the element count. It is widened to 64 bits first, so a huge max
      // reaches the size check below instead of wrapping past it.
      const uint64_t bytes = uint64_t{rd.max} * parts * sizeof(npa_resource_state);
      if (bytes > 0x100000) NPA_FATAL(kFile, "vector resource too large");
      r->state_vector = static_cast<npa_resource_state*>(Core_Malloc(bytes ? bytes : 4));
      if (!r->state_vector) NPA_FATAL(kFile, "vector not allocated");
      std::memset(r->state_vector, 0, bytes);
      // One block holds the parts one after another. With max 4 and three parts it has 12
      // elements: state from 0, required from 4, suppressible from 8. A part that is not split off
      // shares the start of the block.
      r->required_vector = parts > 1 ? r->state_vector + rd.max : r->state_vector;
      r->suppressible_vector = parts > 2 ? r->state_vector + 2 * rd.max : r->state_vector;
    }
    if (rd.plugin->create_client_fcn && rd.plugin->create_client_ex_fcn) {
      npa_log("\tFAILED resource %s plugin defined both create_client_fcn and create_client_ex_fcn",
              rd.name);
      NPA_FATAL(kFile, "plugin defines both create functions");
    }
    if (npa_is_standard_plugin(rd.plugin)) rd.attributes |= NPA_RESOURCE_SPLIT_STATE;
    // npa_define_node stored this value in the placeholder, which is the only record that existed
    // then.
    r->active_state = link->resource->active_state;  // the initial state, until driven
    rd.handle = r;
    r->index = i;
  }
  for (uint32_t i = 0; i < def->resource_count; ++i) {
    npa_resource* r = def->resources[i].handle;
    const npa_resource_state initial = r->active_state;
    // The driver sees 0 as the previous state, and what it returns becomes the active state.
    r->active_state = 0;
    drive_with_temporary_client(r, initial);
    npa_log("\tcreated resource (resource: \"%s\") (handle: 0x%08x) (initial state: %d) (active state: %d)",
            def->resources[i].name, r, initial, r->active_state);
    // Installed after the initial drive. For a drive-first resource the wrapper takes this place,
    // so the first request after creation reaches the driver whatever its value.
    r->_internal->driver_fcn = def->driver_fcn;
    if (def->resources[i].attributes & NPA_RESOURCE_DRIVE_FIRST) {
      def->resources[i].attributes |= NPA_RESOURCE_DRIVE_ALWAYS;
      r->_internal->driver_fcn = drive_first_wrapper;
    }
  }
  // Names appear only when the resources of the node have all been driven, so whoever finds one of
  // them finds its siblings complete too.
  for (uint32_t i = 0; i < def->resource_count; ++i)
    publish_link(def->resources[i].name, def->resources[i].handle);
  // The definer hears of the creation before those who waited for the names; these are called when
  // the retired placeholders are processed.
  if (cont && cont->callback)
    cont->callback(cont->context, 0, const_cast<char*>(def->name), npa_name_length(def->name));
  npa_log("\tend npa_create_node (handle: 0x%08x) (node: \"%s\")", def, def->name);
}

npa_resource_state null_driver(npa_resource*, npa_client*, npa_resource_state) { return 0; }
npa_resource_state null_update(npa_resource*, npa_client*) { return 0; }
// Accepts any client type. Update and driver both return 0, so "/dev/null" stays at state 0
// whatever is requested.
const npa_resource_plugin kNullPlugin = {null_update, 0xFFFFFFFFu, nullptr, nullptr, nullptr, nullptr};
npa_resource_definition g_null_resource = {"/dev/null", "n/a", 0xFFFFFFFFu, &kNullPlugin, 0, nullptr, nullptr, nullptr};
npa_node_definition g_null_node = {"/dev/null", null_driver, 0, nullptr, 0, nullptr, 1, &g_null_resource};

// The flag is raised after lockless mode is on and lowered before it goes off, so it is not set
// while the locks work normally. Creating the node drives state 0, so the second branch also runs
// once during npa_init.
npa_resource_state lockless_driver(npa_resource*, npa_client*, npa_resource_state state) {
  if (state) {
    Core_LocklessModeEnable();
    npa_lockless_mode = 1;
    npa_log("coremutex_lockless_mode_toggle: locks disabled");
  } else {
    npa_lockless_mode = 0;
    Core_LocklessModeDisable();
    npa_log("coremutex_lockless_mode_toggle: locks enabled");
  }
  return state;
}
npa_resource_definition g_lockless_resource = {"/core/mutex/lockless_mode", "toggle", 1, &npa_identity_plugin, 0, nullptr, nullptr, nullptr};
npa_node_definition g_lockless_node = {"/core/mutex/lockless_mode", lockless_driver, NPA_NODE_NO_LOCK, nullptr, 0, nullptr, 1, &g_lockless_resource};

void free_continuation(npa_continuation* c) { npa_pool_free(&npa.link_pool, c); }

// Copies a node definition, its arrays and name strings to the heap.
char* copy_string(const char* s) {
  if (!s) return nullptr;
  // Cuts at 64 characters, the length up to which names are compared, so the copy still matches
  // its source in every lookup.
  const size_t n = strnlen(s, 64);
  char* p = static_cast<char*>(Core_Malloc(n + 1));
  if (!p) NPA_FATAL(kFile, "node copy failed");
  std::memcpy(p, s, n);
  p[n] = 0;
  return p;
}
// Makes the node independent of the caller's definition and strings. Driver, plug-ins and data
// pointers are shared with the source, and handles start as null because they belong to the
// source's own node.
npa_node_definition* copy_node(const npa_node_definition* d) {
  auto* n = static_cast<npa_node_definition*>(Core_Malloc(sizeof(npa_node_definition)));
  if (!n) NPA_FATAL(kFile, "node copy failed");
  *n = *d;
  n->name = copy_string(d->name);
  n->dependencies = nullptr;
  if (d->dependency_count) {
    n->dependencies = static_cast<npa_node_dependency*>(
        Core_Malloc(d->dependency_count * sizeof(npa_node_dependency)));
    if (!n->dependencies) NPA_FATAL(kFile, "node copy failed");
    for (uint32_t i = 0; i < d->dependency_count; ++i) {
      n->dependencies[i] = d->dependencies[i];
      n->dependencies[i].name = copy_string(d->dependencies[i].name);
      n->dependencies[i].handle = nullptr;
    }
  }
  n->resources = static_cast<npa_resource_definition*>(
      Core_Malloc(d->resource_count * sizeof(npa_resource_definition)));
  if (!n->resources) NPA_FATAL(kFile, "node copy failed");
  for (uint32_t i = 0; i < d->resource_count; ++i) {
    n->resources[i] = d->resources[i];
    n->resources[i].name = copy_string(d->resources[i].name);
    n->resources[i].units = copy_string(d->resources[i].units);
    n->resources[i].handle = nullptr;
  }
  return n;
}

}  // namespace

CoreMutex* npa_noop_lock() { return g_noop; }

// Halts when the pool is exhausted, so callers use the result unchecked. The whole element is
// cleared, since recycled records carry old contents and the callers rely on unset fields being
// null or zero.
void* npa_pool_alloc(CorePoolType* pool) {
  void* p = Core_PoolAlloc(pool);
  if (!p) NPA_FATAL(kFile, "npa pool exhausted");
  std::memset(p, 0, pool->element_size);
  return p;
}

// Returns the link whatever the stage of its resource, and null for an unknown or null name. It
// takes no lock itself. Names that agree in their first 64 characters are the same name.
npa_link* npa_find_resource_link(const char* name) {
  if (!name) return nullptr;
  for (npa_link* l = npa.directory; l; l = l->next)
    if (std::strncmp(name, l->name, 64) == 0) return l;
  return nullptr;
}

// True for markers as well, since they have a definition.
bool npa_resource_is_created(const npa_resource* r) { return r && r->definition; }
bool npa_is_marker(const npa_resource* r) { return r == &g_marker || r == &g_marker_attr; }

// A name that is merely waited for or claimed gives null, the same as an unknown one.
npa_resource* npa_find_resource(const char* name) {
  npa_lock(npa.graph_lock);
  npa_link* l = npa_find_resource_link(name);
  npa_resource* r = l && npa_resource_is_created(l->resource) ? l->resource : nullptr;
  npa_unlock(npa.graph_lock);
  return r;
}

// Unlike npa_find_resource this also returns placeholders and claimed records, and it leaves the
// locking to the caller.
npa_resource* npa_find_defined_resource(const char* name) {
  npa_link* l = npa_find_resource_link(name);
  return l ? l->resource : nullptr;
}

// Widened before the multiplication: from 7329296 ticks on the product no longer fits 32 bits.
uint64_t npa_sleep_ticks_to_system(uint32_t sleep_ticks) { return uint64_t{sleep_ticks} * 586; }

void npa_init(void) {
  // A second call does nothing. This is what lets the lazy starts in npa_resource_available and
  // npa_define_marker coexist with the regular one.
  if (npa.log) return;
  if (kConfig.self != &kConfig) NPA_FATAL(kFile, "npa configuration invalid");
  DALSYS_InitMod(nullptr);
  npa.graph_lock = Core_MutexCreate(0);
  npa.event_lock = Core_MutexCreate(0);
  if (!npa.graph_lock || !npa.event_lock) NPA_FATAL(kFile, "npa locks not created");
  g_noop = Core_MutexCreate(CORE_MUTEXTYPE_NOOP);
  // Kept in a local until the set-up is complete, because npa.log is the sign for a finished
  // start.
  ULogHandle log = nullptr;
  const ULogResult lr = ULogFront_RealTimeInit(&log, "NPA Log", kConfig.log_size, ULOG_MEMORY_DEFAULT, ULOG_LOCK_OS);
  // A log of this name that already exists is taken over and not treated as a failure.
  if (!log || (lr != ULOG_R_OK && lr != ULOG_R_EXISTS)) NPA_FATAL(kFile, "NPA Log not created");
  Core_PoolInit(&npa.resource_pool, &kConfig.resources);
  Core_PoolInit(&npa.internal_pool, &kConfig.internals);
  Core_PoolInit(&npa.client_pool, &kConfig.clients);
  Core_PoolInit(&npa.event_pool, &kConfig.events);
  Core_PoolInit(&npa.link_pool, &kConfig.links);
  Core_PoolInit(&npa.list_pool, &kConfig.list_cells);
  // Markers do not go through create_node, so the fields their users read are filled here.
  for (npa_resource* m : {&g_marker, &g_marker_attr}) {
    m->definition = m == &g_marker ? &g_marker_def : &g_marker_attr_def;
    m->active_plugin = &npa_no_client_plugin;
    m->node_lock = g_noop;
    m->event_lock = npa.event_lock;
    m->log = log;
  }
  npa_transaction_init();
  // Thread and queue must both exist before they can be joined, and the chain stops at the first
  // failure. An item carries its own function, which the queue handler calls with the item itself.
  if (Core_ThreadCreate("NPA_ASYNC_EVENT_WL", kConfig.event_thread_stack,
                        kConfig.event_thread_priority, &npa.async_event_thread) != DAL_SUCCESS ||
      Core_WorkQueueCreate(&npa.async_event_queue,
                           [](void* item) {
                             auto* w = static_cast<npa_work_item*>(item);
                             w->fn(w);
                           },
                           50, 10, sizeof(npa_work_item)) != DAL_SUCCESS ||
      Core_ThreadAttachQueue(npa.async_event_queue, npa.async_event_thread) != DAL_SUCCESS)
    NPA_FATAL(kFile, "NPA_ASYNC_EVENT_WL not created");
  if (DALSYS_RegisterWorkLoopEx("NPA_ASYNC_REQUEST_WL", kConfig.request_wl_stack,
                                kConfig.request_wl_priority, kConfig.request_wl_events,
                                &npa.async_request_wl, nullptr) != DAL_SUCCESS)
    NPA_FATAL(kFile, "NPA_ASYNC_REQUEST_WL not created");
  // Must come before the definitions below: create_node copies npa.log into each resource, and
  // npa_resource_available would enter npa_init again while it is null.
  npa.log = log;
  npa_define_node(&g_null_node, nullptr, nullptr, nullptr);
  npa_define_node(&g_lockless_node, nullptr, nullptr, nullptr);
  if (npa_add_resource_log_by_handle(g_lockless_resource.handle, "NPA Log") != 0)
    NPA_FATAL(kFile, "NPA Log not attached");
  npa_resource_available("/init/rpm", npa_remote_init_protocols, nullptr);
  ULogDiag_RegisterFunction(npa_dump_to_log, 1);
}

void npa_timer_init(void) {
  npa_log("npa_timer_init");
  npa_define_marker("/init/timer");
}

// Claims the resource names at once and creates the node as soon as its dependencies exist, which
// may be before this call returns or much later on another caller's thread. The definition is kept
// by pointer in either case.
void npa_define_node(npa_node_definition* def, const npa_resource_state* initial,
                     npa_callback callback, void* context) {
  if (!def) {
    npa_log("\tFAILED npa_define_node definition is NULL");
    NPA_FATAL(kFile, "node definition is NULL");
  }
  if (!npa_name_legal(def->name)) {
    npa_log("\tFAILED npa_define_node \"%s\" node name is not legal", def->name);
    NPA_FATAL(kFile, "node name is not legal");
  }
  if (!def->resource_count || !def->resources) {
    npa_log("\tFAILED npa_define_node \"%s\" has no resourcees", def->name);
    NPA_FATAL(kFile, "node has no resources");
  }
  npa_log("npa_define_node (handle: 0x%08x) (node: \"%s\") (resource count: %d) (dependency count: %d)",
          def, def->name, def->resource_count, def->dependency_count);
  // Held over the whole loop, so another thread sees the names of the node claimed together.
  npa_lock(npa.graph_lock);
  for (uint32_t i = 0; i < def->resource_count; ++i) {
    npa_resource_definition& rd = def->resources[i];
    if (!npa_name_legal(rd.name) || !rd.plugin) NPA_FATAL(kFile, "resource definition is not legal");
    const npa_resource_state init = initial ? initial[i] : 0;
    npa_log("\tdefine resource (resource: \"%s\") (units: \"%s\")(initial state: %d)", rd.name,
            rd.units, init);
    npa_link* link = npa_find_resource_link(rd.name);
    // Refuses a name that is created, claimed by another node or taken by an alias. A bare
    // placeholder is welcome: its waiters simply stay on it.
    if (link && link->resource && !is_placeholder(link->resource)) {
      npa_log("\tFAILED resource %s already defined", rd.name);
      NPA_FATAL(kFile, "resource already defined");
    }
    if (!link) link = new_link(rd.name, new_placeholder());
    if (!link->resource) link->resource = new_placeholder();
    link->resource->node = def;
    // With no array of initial states each resource starts from 0. Otherwise the array needs one
    // entry per resource, in definition order.
    link->resource->active_state = init;
  }
  npa_unlock(npa.graph_lock);
  for (uint32_t i = 0; i < def->dependency_count; ++i)
    npa_log("\tnode dependency (handle: 0x%08x) (node: \"%s\") (dependency: \"%s\")", def,
            def->name, def->dependencies[i].name);
  // Carries the progress over the dependencies from one wait to the next. Pool memory is cleared,
  // so next_dependency starts at 0.
  auto* cont = static_cast<npa_continuation*>(npa_pool_alloc(&npa.link_pool));
  cont->callback = callback;
  cont->context = context;
  cont->data.node.definition = def;
  // Called directly for the first round. With no dependency missing, the node is created in here
  // and the continuation is gone on return.
  npa_define_node_cb(cont, 0, nullptr, 0);
  npa_process_retired_placeholders();
}

// Resumes a pending definition. It is both the first step of npa_define_node and the callback for
// every resource the node waits for, so it waits for one missing dependency at a time.
void npa_define_node_cb(void* context, uint32_t, void*, uint32_t) {
  auto* cont = static_cast<npa_continuation*>(context);
  npa_node_definition* def = cont->data.node.definition;
  while (cont->data.node.next_dependency < def->dependency_count) {
    const char* dep = def->dependencies[cont->data.node.next_dependency].name;
    if (npa_find_resource(dep)) {
      ++cont->data.node.next_dependency;
      continue;
    }
    npa_log("\tnode waiting on resource (handle: 0x%08x) (node: \"%s\") (resource: \"%s\")", def,
            def->name, dep);
    // Advanced before the wait is set up, because npa_resource_available calls back at once if the
    // resource has appeared since the lookup. That nested call may create the node and free the
    // continuation, hence the return with no further use of it.
    ++cont->data.node.next_dependency;
    npa_resource_available(dep, npa_define_node_cb, cont);
    return;
  }
  npa_lock(npa.graph_lock);
  npa_resource* first = npa_find_defined_resource(def->resources[0].name);
  if (!first || first->definition || first->node != def) NPA_FATAL(kFile, "node resource not defined");
  // npa_disable_node can mark a node that is not created yet. The bit sits on the placeholder of
  // the first resource.
  const bool disabled = first->sequence & 0x2;
  npa_unlock(npa.graph_lock);
  if (disabled) {
    // Parks the definition on the node's own first name. npa_enable_node takes this event off
    // again and finishes the creation.
    npa_resource_available(def->resources[0].name, npa_define_node_cb, cont);
    return;
  }
  create_node(def, cont);
  free_continuation(cont);
}

// Calls those who waited for names that have been published. The list head is read again each
// round because a callback may create further nodes: if B waits for A, calling A's waiter creates
// B, and B's placeholder is handled in a later round.
void npa_process_retired_placeholders(void) {
  for (;;) {
    npa_lock(npa.graph_lock);
    npa_link* link = npa.retired;
    if (link) npa.retired = link->next;
    npa_unlock(npa.graph_lock);
    if (!link) return;
    npa_resource* p = link->resource;
    if (!p || p->definition) NPA_FATAL(kFile, "retired placeholder is invalid");
    npa_lock(npa.event_lock);
    // The events are detached under event_lock and called without any lock, so callbacks are free
    // to use the framework.
    npa_event* e = static_cast<npa_event*>(p->events);
    p->events = nullptr;
    npa_unlock(npa.event_lock);
    while (e) {
      // Read first, since the event goes back to its pool before the loop moves on.
      npa_event* next = e->next;
      if (e->trigger != NPA_TRIGGER_RESERVED_EVENT_0) NPA_FATAL(kFile, "placeholder event is not resource available");
      e->callback(e->context, 0, const_cast<char*>(link->name), npa_name_length(link->name));
      npa_pool_free(&npa.event_pool, e);
      e = next;
    }
    // Freed after the callbacks, which still receive the name held by the link.
    npa_pool_free(&npa.resource_pool, p);
    npa_pool_free(&npa.link_pool, link);
  }
}

// Calls back once: immediately on the caller's thread if the resource exists, otherwise on the
// thread that processes the retired placeholder. The name may be stored in the directory, so it
// must stay valid after the call.
void npa_resource_available(const char* name, npa_callback callback, void* context) {
  if (!npa.log) npa_init();
  if (!name || !callback) NPA_FATAL(kFile, "npa_resource_available argument is NULL");
  npa_lock(npa.graph_lock);
  npa_link* link = npa_find_resource_link(name);
  if (link && npa_resource_is_created(link->resource)) {
    // Released before the call, so the callback may define or look up resources.
    npa_unlock(npa.graph_lock);
    callback(context, 0, const_cast<char*>(name), npa_name_length(name));
    return;
  }
  if (!link) link = new_link(name, new_placeholder());
  // Added while graph_lock is still held. Otherwise the resource could be published after the
  // check, and the event would miss it.
  if (!npa_new_available_event(link->resource, "Resource Available Callback", callback, context))
    NPA_FATAL(kFile, "resource available event not created");
  npa_unlock(npa.graph_lock);
}

// Works through the names from the front. A name that is missing stays at the front, so the next
// call looks it up again and passes it.
void npa_resources_available_cb(void* context, uint32_t, void*, uint32_t) {
  auto* cont = static_cast<npa_continuation*>(context);
  while (cont->data.list.count) {
    const char* name = cont->data.list.names[0];
    if (!npa_find_resource(name)) {
      npa_log("  npa_resources_available waiting on resource (resource: \"%s\") (callback: 0x%08x) (context: 0x%08x) ",
              name, reinterpret_cast<void*>(cont->callback), cont->context);
      npa_resource_available(name, npa_resources_available_cb, cont);
      // The continuation may have been completed and freed by a nested call, so it must not be
      // touched here.
      return;
    }
    ++cont->data.list.names;
    --cont->data.list.count;
  }
  npa_log("  npa_resources_available complete (callback: 0x%08x) (context: 0x%08x) ",
          reinterpret_cast<void*>(cont->callback), cont->context);
  // Copied out first, because the continuation goes back to the pool before the callback runs.
  npa_callback cb = cont->callback;
  void* ctx = cont->context;
  const char** names = cont->data.list.names;
  const uint32_t total = cont->spare_count;
  free_continuation(cont);
  // The names pointer has moved one step per name and is taken back to its start: after 3 names it
  // stands at start + 3, and total is 3. The callback receives the caller's array and the count as
  // data and size, so the array must live until then.
  cb(ctx, 0, names - total, total);
}

void npa_resources_available(uint32_t count, const char** names, npa_callback callback,
                             void* context) {
  if ((count && !names) || !callback) NPA_FATAL(kFile, "npa_resources_available argument is NULL");
  auto* cont = static_cast<npa_continuation*>(npa_pool_alloc(&npa.link_pool));
  cont->callback = callback;
  cont->context = context;
  cont->data.list.names = names;
  cont->data.list.count = count;
  // The list count runs down to 0, so the full number is kept separately for the final callback.
  // With a count of 0 the callback runs at once.
  cont->spare_count = count;
  npa_resources_available_cb(cont, 0, nullptr, 0);
}

void npa_alias_resource(const char* resource_name, const char* alias_name) {
  if (!resource_name) {
    npa_log("\tFAILED npa_alias_resource resource_name is NULL");
    NPA_FATAL(kFile, "alias resource name is NULL");
  }
  if (!npa_name_legal(alias_name)) {
    npa_log("\tFAILED npa_alias_resource alias name \"%s\" is not legal", alias_name);
    NPA_FATAL(kFile, "alias name is not legal");
  }
  npa_log("npa_alias_resource (resource: \"%s\") (alias: \"%s\")", resource_name, alias_name);
  npa_lock(npa.graph_lock);
  npa_link* link = npa_find_resource_link(alias_name);
  if (link && link->resource && !is_placeholder(link->resource)) {
    npa_log("\tFAILED resource %s already defined", alias_name);
    NPA_FATAL(kFile, "alias already defined");
  }
  if (!link) link = new_link(alias_name, new_placeholder());
  // Claims the alias name while the target is still missing. It is no longer a bare placeholder,
  // so a node definition or a second alias for it is refused and the stale clean-up passes over
  // it.
  link->resource->node = &g_alias_marker;
  npa_unlock(npa.graph_lock);
  auto* cont = static_cast<npa_continuation*>(npa_pool_alloc(&npa.link_pool));
  cont->data.alias.alias = alias_name;
  cont->data.alias.resource = resource_name;
  // The callback field stays null from the cleared pool memory, so npa_alias_resource_cb notifies
  // nobody but the waiters of the alias.
  npa_resource_available(resource_name, npa_alias_resource_cb, cont);
}

void npa_alias_resource_cb(void* context, uint32_t, void*, uint32_t) {
  auto* cont = static_cast<npa_continuation*>(context);
  const char* alias = cont->data.alias.alias;
  const char* target = cont->data.alias.resource;
  if (std::strncmp(alias, target, 64) == 0) NPA_FATAL(kFile, "alias equals its resource name");
  // The alias link points at the target's own record, so requests and events through either name
  // meet in one resource. An alias of an alias also leads straight to that record.
  publish_link(alias, npa_find_resource(target));
  if (cont->callback) cont->callback(cont->context, 0, const_cast<char*>(alias), npa_name_length(alias));
  npa_log("\tend npa_alias_resource (resource: \"%s\") (alias: \"%s\")", target, alias);
  free_continuation(cont);
  npa_process_retired_placeholders();
}

void npa_define_marker(const char* name) {
  if (!npa.log) npa_init();  // reached from below before the start-up entry ran
  if (!npa_name_legal(name)) {
    npa_log("\tFAILED npa_define_marker \"%s\" name is not legal", name);
    NPA_FATAL(kFile, "marker name is not legal");
  }
  npa_log("npa_define_marker (marker: \"%s\") ", name);
  // The marker's name exists only in the directory link, as the record is common to the plain
  // markers. Defining the same marker twice halts in publish_link.
  publish_link(name, &g_marker);
  npa_process_retired_placeholders();
}

void npa_define_marker_with_attributes(const char* name, uint32_t attributes) {
  if (!npa_name_legal(name)) {
    npa_log("\tFAILED npa_define_marker_with_attributes \"%s\" name is not legal", name);
    NPA_FATAL(kFile, "marker name is not legal");
  }
  // The attributes live in the shared definition, so a marker cannot have a combination of its
  // own.
  if (attributes != 8) {
    npa_log("\tFAILED resource attributes are not allowed for NPA markers");
    NPA_FATAL(kFile, "marker attributes are not allowed");
  }
  npa_log("npa_define_marker_with_attributes (marker: \"%s\") ", name);
  publish_link(name, &g_marker_attr);
  npa_process_retired_placeholders();
}

void npa_disable_node(npa_node_definition* def) {
  if (!def) NPA_FATAL(kFile, "node definition is NULL");
  npa_log("npa_disable_node (node: \"%s\")", def->name);
  npa_lock(npa.graph_lock);
  npa_resource* first = npa_find_defined_resource(def->resources[0].name);
  npa_unlock(npa.graph_lock);
  if (!first || (!first->definition && !first->node)) NPA_FATAL(kFile, "node to disable does not exist");
  // Not released on return: requests that need this lock wait until npa_enable_node unlocks it. A
  // node still pending has no lock yet and is held back by its sequence bit alone.
  if (first->definition) npa_lock(first->node_lock);  // held until the node is enabled
  const npa_node_definition* stored = first->node;
  if (!(stored->attributes & NPA_NODE_DISABLEABLE)) {
    npa_log("\tFAILED npa_disable_node \"%s\"does not have NPA_NODE_DISABLEABLE attribute defined", def->name);
    NPA_FATAL(kFile, "node is not disableable");
  }
  if (!definitions_match(stored, def)) NPA_FATAL(kFile, "node definitions differ");
  // The shared no-op lock would keep nobody out while the node is disabled.
  if (stored->attributes & NPA_NODE_NO_LOCK) NPA_FATAL(kFile, "NO_LOCK node cannot be disabled");
  for (uint32_t i = 0; i < def->resource_count; ++i) {
    npa_resource* r = npa_find_defined_resource(def->resources[i].name);
    if (!r) NPA_FATAL(kFile, "node resource missing");
    if (r->definition) {
      // The slot is needed for the substitute below, so a resource with a query function of its
      // own cannot be disabled.
      if (r->definition->query_fcn) {
        npa_log("\tFAILED: can't disable resource \"%s\" it has non-NULL query function", def->resources[i].name);
        NPA_FATAL(kFile, "disabled resource has a query function");
      }
      r->definition->query_fcn = npa_unsupported_query;
    }
    // The mark that npa_enable_node and npa_define_node_cb look for on the node's first resource.
    r->sequence |= 0x2;
    npa_log("\tdisable resource (resource: \"%s\")", def->resources[i].name);
  }
  npa_log("\tend npa_disable_node (node: \"%s\")", def->name);
}

// Handles three situations: a created node gets its new driver and plug-ins and is driven again, a
// pending one is created now, and an unknown one is defined from a private copy of the definition.
void npa_enable_node(npa_node_definition* def, const npa_resource_state* initial) {
  if (!def) NPA_FATAL(kFile, "node definition is NULL");
  npa_lock(npa.graph_lock);
  npa_resource* first = npa_find_defined_resource(def->resources[0].name);
  npa_unlock(npa.graph_lock);
  if (first && first->definition) {
    npa_log("npa_enable_intantiated_node (node: \"%s\")", def->name);
    npa_node_definition* stored = first->node;
    if (!definitions_match(stored, def)) NPA_FATAL(kFile, "node definitions differ");
    if (first->sequence & 0x2) {
      // The stored definition is updated in place, because the resources point into it. The
      // caller's definition is only read.
      stored->driver_fcn = def->driver_fcn;
      stored->data = def->data;
      for (uint32_t i = 0; i < def->resource_count; ++i) {
        npa_resource* r = stored->resources[i].handle;
        stored->resources[i].plugin = def->resources[i].plugin;
        stored->resources[i].data = def->resources[i].data;
        stored->resources[i].query_fcn = def->resources[i].query_fcn;
        r->active_plugin = def->resources[i].plugin;
        r->sequence &= ~0x2u;
        // Brings the new driver to what the clients want. With clients the last request state is
        // driven and the initial array is ignored; without them it is the initial value, or 0 if
        // none is given.
        drive_with_temporary_client(r, r->clients ? r->request_state : (initial ? initial[i] : 0));
        npa_log("\tenable resource (resource: \"%s\")", def->resources[i].name);
      }
      // Ends the hold that npa_disable_node began, after the resources have all been driven.
      npa_unlock(first->node_lock);
    } else {
      npa_log("\tWARNING - enabling node that is not disabled");
    }
  } else if (first && first->node) {
    npa_lock(npa.event_lock);
    // Walking by the address of the link lets the first event be unlinked like any later one.
    npa_event** at = reinterpret_cast<npa_event**>(&first->events);
    npa_event* walk = nullptr;
    for (; *at; at = &(*at)->next) {
      if ((*at)->trigger != NPA_TRIGGER_RESERVED_EVENT_0) NPA_FATAL(kFile, "placeholder event is not resource available");
      if ((*at)->callback == npa_define_node_cb) {
        walk = *at;
        *at = walk->next;
        break;
      }
    }
    npa_unlock(npa.event_lock);
    // The definition is parked here only once its dependencies exist; enabling it earlier halts.
    if (!walk) NPA_FATAL(kFile, "disabled node is not waiting");
    auto* cont = static_cast<npa_continuation*>(walk->context);
    if (!definitions_match(cont->data.node.definition, def)) NPA_FATAL(kFile, "node definitions differ");
    npa_pool_free(&npa.event_pool, walk);
    // Cleared before creation. The remaining events on the placeholder are called after it, by the
    // processing of retired placeholders.
    first->sequence &= ~0x2u;
    create_node(cont->data.node.definition, cont);
    free_continuation(cont);
    npa_process_retired_placeholders();
  } else {
    npa_log("npa_enable_node - initial construction (node: \"%s\")", def->name);
    if (def->attributes & NPA_NODE_NO_LOCK) {
      npa_log("\tFAILED node \"%s\" has NO_LOCK attribute", def->name);
      NPA_FATAL(kFile, "node has NO_LOCK attribute");
    }
    // Later calls may pass a different definition for the same node, so the framework keeps its
    // own and lets npa_disable_node accept it whatever the caller's attributes say.
    npa_node_definition* copy = copy_node(def);
    copy->attributes |= NPA_NODE_DISABLEABLE;
    npa_define_node(copy, initial, nullptr, nullptr);
  }
  npa_log("\tend npa_enable_node (node: \"%s\")", def->name);
}

void npa_add_system_event_callback(npa_callback callback, void* context) {
  if (!callback) NPA_FATAL(kFile, "system event callback is NULL");
  auto* s = static_cast<npa_system_callback*>(Core_Malloc(sizeof(npa_system_callback)));
  if (!s) NPA_FATAL(kFile, "system event callback not allocated");
  s->callback = callback;
  s->context = context;
  npa_lock(npa.graph_lock);
  s->next = npa.system_callbacks;
  npa.system_callbacks = s;
  npa_unlock(npa.graph_lock);
  // The new callback also hears of names created earlier, aliases and markers included, so it can
  // be registered at any point of the start-up.
  for (npa_link* l = npa.directory; l; l = l->next)
    if (npa_resource_is_created(l->resource))
      callback(context, 0, const_cast<char*>(l->name), npa_name_length(l->name));
}

void npa_change_resource_plugin(const char* name, const npa_resource_plugin* plugin) {
  npa_resource* r = npa_find_resource(name);
  if (!r || npa_is_marker(r)) NPA_FATAL(kFile, "resource to change does not exist");
  // A null plug-in goes back to the one in the definition, which this function leaves unchanged
  // for that purpose.
  const npa_resource_plugin* next = plugin ? plugin : r->definition->plugin;
  const uint32_t needed = r->definition->plugin->supported_clients;
  // The new plug-in has to cover every client type of the defined one, whether or not such clients
  // exist now. If 0x5 is needed, 0x7 passes and 0x4 halts.
  if ((next->supported_clients & needed) != needed) NPA_FATAL(kFile, "plugin lacks client types");
  npa_lock(r->node_lock);
  // Under the node lock each client is taken down by the old plug-in and set up by the new one, so
  // no request meets a client prepared for the wrong plug-in.
  for (npa_client* c = r->clients; c; c = c->next) {
    if (r->active_plugin->destroy_client_fcn) r->active_plugin->destroy_client_fcn(c);
    if (next->create_client_fcn) next->create_client_fcn(c);
    if (c->resource != r) NPA_FATAL(kFile, "client left its resource");
  }
  if (npa_is_standard_plugin(next)) {
    r->definition->attributes |= NPA_RESOURCE_SPLIT_STATE;
  } else {
    r->definition->attributes &= ~NPA_RESOURCE_SPLIT_STATE;
  }
  r->active_plugin = next;
  npa_unlock(r->node_lock);
}

// Drops the names that someone once looked up but nobody waits for any more.
void npa_remove_stale_placeholders(void) {
  npa_lock(npa.graph_lock);
  for (npa_link* l = npa.directory; l;) {
    // Saved because the link may be freed in this round.
    npa_link* next = l->next;
    // Names with a waiter, and names claimed by a node or an alias, stay in the directory.
    if (is_placeholder(l->resource) && !l->resource->events) {
      if (l->prev) l->prev->next = l->next;
      else npa.directory = l->next;
      if (l->next) l->next->prev = l->prev;
      npa_pool_free(&npa.resource_pool, l->resource);
      npa_pool_free(&npa.link_pool, l);
    }
    l = next;
  }
  npa_unlock(npa.graph_lock);
}

// Needs a created resource, since its definition supplies the name for the log. Pair it with
// npa_resource_unlock; both write their log record while the lock is held.
void npa_resource_lock(npa_resource* r) {
  if (!r) NPA_FATAL(kFile, "resource is NULL");
  npa_lock(r->node_lock);
  npa_log_to(r->log, "npa_resource_lock (resource: \"%s\") (sequence: 0x%08x)", r->definition->name, r->sequence);
}

void npa_resource_unlock(npa_resource* r) {
  if (!r) NPA_FATAL(kFile, "resource is NULL");
  npa_log_to(r->log, "npa_resource_unlock (resource: \"%s\")", r->definition->name);
  npa_unlock(r->node_lock);
}
