// The power resource framework: named resources grouped in nodes, clients that
// place requests on them, plug-ins that aggregate the requests, drivers that
// turn the aggregate into hardware action, transactions, events and queries.
// Misuse is fatal; every entry point logs into the RAM log "NPA Log".
#pragma once

#include <cstdint>

#include "ulog.h"

typedef uint32_t npa_resource_state;
typedef void* npa_user_data;
// (context, event type, data, data size)
typedef void (*npa_callback)(void* context, uint32_t event_type, void* data, uint32_t data_size);

struct npa_resource;
struct npa_client;
struct npa_event;
struct npa_transaction;
struct npa_custom_event;
typedef npa_client* npa_client_handle;
typedef npa_event* npa_event_handle;
typedef npa_resource* npa_query_handle;
typedef npa_transaction* npa_transaction_handle;
typedef npa_custom_event* npa_custom_event_handle;

// The union records nothing about which member was written, so test type before reading data.
struct npa_query_type {
  uint32_t type;  // 0 state, 1 value, 3 none
  uint32_t spare;
  union {
    uint32_t state;
    uint32_t value;
    void* pointer;
  } data;
};
constexpr uint32_t NPA_QUERY_TYPE_STATE = 0;
constexpr uint32_t NPA_QUERY_TYPE_VALUE = 1;
constexpr uint32_t NPA_QUERY_TYPE_NONE = 3;

constexpr uint32_t NPA_QUERY_SUCCESS = 0;
constexpr uint32_t NPA_QUERY_UNSUPPORTED_QUERY_ID = 1;
constexpr uint32_t NPA_QUERY_NULL_HANDLE = 2;
constexpr uint32_t NPA_QUERY_NO_VALUE = 3;

constexpr uint32_t NPA_QUERY_CURRENT_STATE = 0;
constexpr uint32_t NPA_QUERY_ACTIVE_MAX = 1;
constexpr uint32_t NPA_QUERY_RESOURCE_MAX = 2;
constexpr uint32_t NPA_QUERY_RESOURCE_DISABLED = 3;
constexpr uint32_t NPA_QUERY_RESOURCE_ATTRIBUTES = 1024;
constexpr uint32_t NPA_QUERY_NODE_ATTRIBUTES = 1025;

// Gets the aggregated state, already limited to active_max unless the resource has vector state.
// The value it returns becomes active_state, so a driver that settles on another level must return
// that level.
typedef npa_resource_state (*npa_resource_driver_fcn)(npa_resource* resource, npa_client* client,
                                                      npa_resource_state state);
// Runs before the client's request slots swap: the new request is in npa_pending_request and the
// one it replaces in npa_active_request. The result is stored as request_state before any limit is
// applied.
typedef npa_resource_state (*npa_resource_update_fcn)(npa_resource* resource, npa_client* client);
typedef uint32_t (*npa_resource_query_fcn)(npa_resource* resource, uint32_t id,
                                           npa_query_type* result);

// Request servicing calls update_fcn without a null test, so it must be set. The four client hooks
// are optional.
struct npa_resource_plugin {
  npa_resource_update_fcn update_fcn;
  // A mask of client types; all bits of a type must be present. Type 5120 needs both 4096 and
  // 1024, so a plug-in that accepts it accepts plain vector clients (1024) too.
  uint32_t supported_clients;
  void (*create_client_fcn)(npa_client* client);
  void (*destroy_client_fcn)(npa_client* client);
  // Takes precedence over create_client_fcn when both are set. A non-zero return refuses the
  // client, and creation then yields null.
  uint32_t (*create_client_ex_fcn)(npa_client* client, uint32_t value, void* data);
  // Called under the node lock by npa_cancel_request, after the zero request has been issued.
  // npa_complete_request does not call it.
  void (*cancel_client_fcn)(npa_client* client);
};

// Calls the driver for each serviced request even when the state is unchanged. It does not help a
// scalar request equal to the client's own active one, because that completes before servicing.
constexpr uint32_t NPA_RESOURCE_DRIVE_ALWAYS = 0x1;
// Allows one client of each type, not one in total: a required and a suppressible client can
// coexist.
constexpr uint32_t NPA_RESOURCE_SINGLE_CLIENT = 0x2;
// Exempts the state from the active_max limit. The request path reads such a state as an element
// count when it logs the vector.
constexpr uint32_t NPA_RESOURCE_VECTOR_STATE = 0x4;
constexpr uint32_t NPA_RESOURCE_SPLIT_STATE = 0x80;
constexpr uint32_t NPA_RESOURCE_SPLIT_VECTORS = 0x100;
constexpr uint32_t NPA_RESOURCE_DRIVE_FIRST = 0x200;

constexpr uint32_t NPA_NODE_NO_LOCK = 0x1;
constexpr uint32_t NPA_NODE_DISABLEABLE = 0x2;

constexpr uint32_t NPA_MAX_STATE = 0xFFFFFFFFu;
constexpr uint32_t NPA_NO_CLIENT = 0x7FFFFFFFu;  // a dependency that gets no client
// Excludes the terminator: a client name of 63 characters is accepted, one of 64 is fatal.
constexpr uint32_t NPA_MAX_NAME = 63;

struct npa_resource_definition {
  const char* name;
  const char* units;
  // The ceiling when no limit-max request is in force. Vector requests also use it to bound how
  // many elements are logged.
  npa_resource_state max;
  const npa_resource_plugin* plugin;
  uint32_t attributes;
  void* data;
  npa_resource_query_fcn query_fcn;
  npa_resource* handle;
};

struct npa_node_dependency {
  const char* name;
  uint32_t client_type;
  npa_client_handle handle;
};

struct npa_node_definition {
  const char* name;
  npa_resource_driver_fcn driver_fcn;
  uint32_t attributes;
  void* data;
  uint32_t dependency_count;
  npa_node_dependency* dependencies;
  uint32_t resource_count;
  npa_resource_definition* resources;
};

struct npa_resource_internal;
struct npa_event_header;
struct CoreMutex;

// The request path changes the client list, states and active_max under node_lock, or inside a
// transaction, where servicing does not take the lock itself.
struct npa_resource {
  npa_resource_definition* definition;  // null while only a placeholder
  uint32_t index;
  npa_node_definition* node;
  npa_client* clients;  // newest first
  void* events;         // npa_event_header of a created resource; pending list of a placeholder
  const npa_resource_plugin* active_plugin;
  // The plug-in's aggregate before limiting. It may exceed active_max, while the scalar state
  // passed to the driver may not.
  npa_resource_state request_state;
  npa_resource_state active_state;
  // The value of internal_state[0], limited to active_max, as it stood after the last driver call.
  // Comparing against it lets a change in the required part reach the driver even when the total
  // is the same.
  npa_resource_state applied_required;
  npa_resource_state internal_state[4];
  npa_resource_state* state_vector;
  npa_resource_state* required_vector;
  npa_resource_state* suppressible_vector;
  // The smallest non-zero limit-max request, or the definition's max when there is none.
  npa_resource_state active_max;
  // request_state minus active_max, so negative means room is left: a request of 300 under a limit
  // of 500 gives -200, and one of 700 gives 200.
  int32_t active_headroom;
  // Set while a request is being serviced and null again afterwards, so plug-ins and drivers can
  // see who caused the call.
  npa_client* current_client;
  CoreMutex* node_lock;
  CoreMutex* event_lock;
  npa_transaction* transaction;
  npa_resource_internal* _internal;
  // Advances by 0x100 for each serviced request, which leaves the low byte free for marks in a
  // client's copy.
  uint32_t sequence;
  ULogHandle log;
};

// Client types.
constexpr uint32_t NPA_CLIENT_RESERVED1 = 1;
constexpr uint32_t NPA_CLIENT_RESERVED2 = 2;
constexpr uint32_t NPA_CLIENT_CUSTOM1 = 4;
constexpr uint32_t NPA_CLIENT_CUSTOM2 = 8;
constexpr uint32_t NPA_CLIENT_CUSTOM3 = 16;
constexpr uint32_t NPA_CLIENT_CUSTOM4 = 32;
constexpr uint32_t NPA_CLIENT_REQUIRED = 64;
constexpr uint32_t NPA_CLIENT_ISOCHRONOUS = 128;
constexpr uint32_t NPA_CLIENT_IMPULSE = 256;
constexpr uint32_t NPA_CLIENT_LIMIT_MAX = 512;
constexpr uint32_t NPA_CLIENT_VECTOR = 1024;
constexpr uint32_t NPA_CLIENT_SUPPRESSIBLE = 2048;
// This is 4096 + 1024, so it includes the NPA_CLIENT_VECTOR bit. Compare types for equality when
// the two vector kinds must be told apart.
constexpr uint32_t NPA_CLIENT_SUPPRESSIBLE_VECTOR = 5120;

// Request attributes are bits that last for one request: completion clears them. This one is set
// on the zero request that completing, cancelling or destroying a client issues.
constexpr uint32_t NPA_REQUEST_FIRE_AND_FORGET = 0x1;
constexpr uint32_t NPA_REQUEST_NEXT_AWAKE = 0x2;

struct npa_work_request {
  npa_resource_state state;  // scalar request, or element count of a vector request
  // Borrowed from the caller of a vector request, not copied when the request is issued.
  npa_resource_state* pointer;
  uint32_t spare[2];
};

struct npa_continuation;
typedef void (*npa_issue_fcn)(npa_client* client, int changed);

// name and resource_name are kept as pointers, so the strings passed at creation must outlive the
// client.
struct npa_client {
  npa_client* prev;
  npa_client* next;
  const char* name;
  const char* resource_name;
  npa_resource* resource;
  void* resource_data;
  uint32_t type;
  // Two slots, active and pending. A request is written to the pending slot and becomes active
  // when index flips at the end of servicing, so the plug-in can compare new with old.
  npa_work_request work[2];
  uint32_t index;
  // The resource's sequence at the last serviced request. Bit 0 is set when a later request was
  // completed without servicing because nothing changed.
  uint32_t sequence;
  // Allocated for asynchronous clients and for both vector types; null for other synchronous
  // clients. It carries the completion callback, the work-loop event and the vector last issued.
  npa_continuation* continuation;
  ULogHandle log;
  uint32_t request_attr;
  // Decides where a request is serviced: in the caller or in the work loop. Its second argument
  // says whether the request differs from the active one.
  npa_issue_fcn issue_request;
  uint32_t spare;
};

// index must stay 0 or 1, since both helpers use it, directly or flipped, to select a slot.
inline npa_work_request& npa_active_request(npa_client* c) { return c->work[c->index]; }
inline npa_work_request& npa_pending_request(npa_client* c) { return c->work[c->index ^ 1]; }

// Event trigger types and callback codes.
constexpr uint32_t NPA_TRIGGER_RESERVED_EVENT_0 = 0;
constexpr uint32_t NPA_TRIGGER_RESERVED_EVENT_1 = 1;
constexpr uint32_t NPA_TRIGGER_RESERVED_EVENT_2 = 2;
constexpr uint32_t NPA_TRIGGER_CHANGE_EVENT = 3;
constexpr uint32_t NPA_TRIGGER_WATERMARK_EVENT = 4;
constexpr uint32_t NPA_TRIGGER_THRESHOLD_EVENT = 5;

constexpr uint32_t NPA_EVENT_RESOURCE_AVAILABLE = 0;
constexpr uint32_t NPA_EVENT_LISTENER = 1;
constexpr uint32_t NPA_EVENT_RESERVED_2 = 2;
constexpr uint32_t NPA_EVENT_HI_WATERMARK = 3;
constexpr uint32_t NPA_EVENT_LO_WATERMARK = 4;
constexpr uint32_t NPA_EVENT_CHANGE = 5;
constexpr uint32_t NPA_EVENT_THRESHOLD_LO = 6;
constexpr uint32_t NPA_EVENT_THRESHOLD_NOMINAL = 7;
constexpr uint32_t NPA_EVENT_THRESHOLD_HI = 8;
constexpr uint32_t NPA_EVENT_CUSTOM = 9;

struct npa_event_data {
  const char* resource_name;
  npa_resource_state state;
  // Signed, with the same meaning as active_headroom: below zero while the request is under the
  // limit.
  int32_t headroom;
};

// --- Graph ---------------------------------------------------------------------------------
void npa_init(void);
void npa_timer_init(void);
void npa_define_node(npa_node_definition* node, const npa_resource_state* initial_state,
                     npa_callback callback, void* context);
void npa_alias_resource(const char* resource_name, const char* alias_name);
void npa_define_marker(const char* name);
void npa_define_marker_with_attributes(const char* name, uint32_t attributes);
void npa_enable_node(npa_node_definition* node, const npa_resource_state* initial_state);
void npa_disable_node(npa_node_definition* node);
void npa_resource_available(const char* name, npa_callback callback, void* context);
void npa_resources_available(uint32_t count, const char** names, npa_callback callback,
                             void* context);
void npa_add_system_event_callback(npa_callback callback, void* context);
void npa_change_resource_plugin(const char* name, const npa_resource_plugin* plugin);
void npa_remove_stale_placeholders(void);
void npa_resource_lock(npa_resource* resource);
void npa_resource_unlock(npa_resource* resource);
// Null unless the name resolves to a created resource.
npa_resource* npa_find_resource(const char* name);
uint64_t npa_sleep_ticks_to_system(uint32_t sleep_ticks);
extern uint32_t npa_lockless_mode;

// --- Plug-ins ------------------------------------------------------------------------------
extern const npa_resource_plugin npa_min_plugin;
extern const npa_resource_plugin npa_max_plugin;
extern const npa_resource_plugin npa_sum_plugin;
extern const npa_resource_plugin npa_binary_plugin;
extern const npa_resource_plugin npa_or_plugin;
extern const npa_resource_plugin npa_identity_plugin;
extern const npa_resource_plugin npa_always_on_plugin;
extern const npa_resource_plugin npa_impulse_plugin;
extern const npa_resource_plugin npa_no_client_plugin;

// --- Clients and requests --------------------------------------------------------------------
npa_client_handle npa_new_client(const char* resource_name, const char* client_name, uint32_t type,
                                 uint32_t value, void* data, npa_issue_fcn issue);
// Returns null when the resource does not exist or refuses the client, so check the handle:
// issuing on null is fatal.
npa_client_handle npa_create_sync_client(const char* resource_name, const char* client_name,
                                         uint32_t type);
npa_client_handle npa_create_sync_client_ex(const char* resource_name, const char* client_name,
                                            uint32_t type, uint32_t value, void* data);
// The callback normally runs from the work loop, but an unchanged request completes in the issuing
// task, so the callback must tolerate both contexts. Creation returns null when there is no
// asynchronous work loop.
npa_client_handle npa_create_async_client(const char* resource_name, const char* client_name,
                                          uint32_t type, npa_callback callback, void* context);
npa_client_handle npa_create_async_client_ex(const char* resource_name, const char* client_name,
                                             uint32_t type, npa_callback callback, void* context,
                                             uint32_t value, void* data);
void npa_issue_scalar_request(npa_client_handle client, npa_resource_state state);
// The delta applies to the client's active request, not to the resource's total or to a request
// still waiting in the pending slot.
void npa_modify_request(npa_client_handle client, int32_t delta);
void npa_issue_impulse_request(npa_client_handle client);
void npa_issue_internal_request(npa_client_handle client);
// Zero withdraws the client's limit rather than limiting the resource to 0.
void npa_issue_limit_max_request(npa_client_handle client, npa_resource_state max);
// The vector must stay valid until the request has been serviced, which for an asynchronous client
// is after this call returns.
void npa_issue_vector_request(npa_client_handle client, uint32_t num_elems,
                              npa_resource_state* vector);
void npa_complete_request(npa_client_handle client);
void npa_cancel_request(npa_client_handle client);
// Does nothing on null, unlike the request calls, which treat null as fatal. The handle is invalid
// afterwards.
void npa_destroy_client(npa_client_handle client);
// Adds bits to those already set. Set them before issuing, as they are cleared when that request
// completes.
void npa_set_request_attribute(npa_client_handle client, uint32_t attributes);
uint32_t npa_get_request_attribute(npa_client_handle client, uint32_t mask);
void npa_pass_request_attributes(npa_client_handle from, npa_client_handle to);
// Records a state without calling the driver or any plug-in, for changes that did not come from a
// request. A non-vector state above active_max is fatal.
void npa_assign_resource_state(npa_resource* resource, npa_resource_state state);
const char* npa_client_type_name(uint32_t type);

// --- Transactions ----------------------------------------------------------------------------
constexpr uint32_t NPA_TRANSACTION_LOCK_ALL = 0x1;
constexpr uint32_t NPA_TRANSACTION_SHARED_LOCK = 0x2;
typedef void (*npa_transaction_end_fcn)(npa_transaction* transaction, void* record);
npa_transaction_handle npa_define_transaction(const char* name, uint32_t attributes,
                                              uint32_t num_resources, const char** resources);
void npa_destroy_transaction(npa_transaction_handle transaction);
void npa_begin_transaction(npa_transaction_handle transaction);
void npa_end_transaction(npa_transaction_handle transaction);
// Non-zero when the calling task has a current transaction other than this one.
int npa_in_other_transaction(npa_transaction_handle transaction);
// Registers fn to run once at the outermost end of the transaction.
void npa_transaction_add_end_callback(npa_transaction_handle transaction, npa_transaction_end_fcn fn);
uint32_t npa_transaction_fire_and_forget(npa_transaction_handle transaction);
uint32_t* npa_transaction_pending_message(npa_transaction_handle transaction);

// --- Events ----------------------------------------------------------------------------------
npa_event_handle npa_create_event(const char* resource_name, const char* event_name,
                                  uint32_t trigger_type, npa_callback callback, void* context);
npa_event_handle npa_create_event_cb(const char* resource_name, const char* event_name,
                                     uint32_t trigger_type, npa_callback callback, void* context);
int npa_create_event_listener(const char* resource_name, npa_callback callback, void* context);
void npa_destroy_event_handle(npa_event_handle event);
int npa_destroy_event_listener(const char* resource_name, npa_callback callback, void* context);
void npa_set_event_watermarks(npa_event_handle event, int32_t hi, int32_t lo);
void npa_set_event_thresholds(npa_event_handle event, npa_resource_state lo, npa_resource_state hi);
npa_custom_event_handle npa_create_custom_event(const char* name, npa_callback callback,
                                                void* context);
void npa_destroy_custom_event(npa_custom_event_handle event);
void npa_post_custom_event(npa_custom_event_handle event, void* data);
void npa_post_custom_event_once(npa_custom_event_handle event, void* data, void** work_item);
void npa_post_reserved_2_event(npa_event_handle event, uint32_t* word, int has_word);
const char* npa_trigger_name(uint32_t trigger_type);

// --- Queries ---------------------------------------------------------------------------------
npa_query_handle npa_create_query_handle(const char* resource_name);
uint32_t npa_query(npa_query_handle handle, uint32_t id, npa_query_type* result);
uint32_t npa_query_by_name(const char* resource_name, uint32_t id, npa_query_type* result);
uint32_t npa_query_by_client(npa_client_handle client, uint32_t id, npa_query_type* result);
uint32_t npa_query_by_event(npa_event_handle event, uint32_t id, npa_query_type* result);
uint32_t npa_query_resource_available(const char* resource_name);

// --- Logs and dump ---------------------------------------------------------------------------
int npa_add_resource_log_by_handle(npa_resource* resource, const char* log_name);
int npa_remove_resource_log_by_handle(npa_resource* resource, const char* log_name);
int npa_remove_resource_log_by_name(const char* pattern, const char* log_name);
int npa_add_client_log_by_handle(npa_client_handle client, const char* log_name);
void npa_dump(ULogHandle log, const char* resource_name);
int32_t npa_dump_to_log(uint32_t id);
