// IPC router records shared by its modules (core, database, log).
#pragma once

#include <cstdint>

#include "ipc_router.h"
#include "oru_crit_sect.h"

struct ipc_router_xport_type {
  char name[5];
  uint32_t name_word;  // the four characters as a little-endian word (router log)
  ipc_router_address_type remote;
  const ipc_router_xport_ops_type* ops;
  uint32_t version;
  uint32_t net_mask;
  uint32_t priority;
  uint64_t perm_mask;
  void* handle;
  int32_t refs;
  bool hello_rx;
  bool hello_tx;
  ipc_router_xport_type* next;
};

struct ipc_router_waiter_type {
  ipc_router_address_type addr;
  ipc_router_waiter_type* next;
};

struct ipc_router_client_type {
  ipc_router_address_type addr;
  ipc_router_xport_type* xport;  // null for a local client
  ipc_router_rx_cb_type rx_cb;
  void* rx_data;
  ipc_router_event_cb_type ev_cb;
  void* ev_data;
  uint32_t level;
  uint32_t mask1, mask2;
  uint32_t tokens_used;
  uint32_t refused;
  ipc_router_waiter_type* waiters;
  uint32_t route_state;  // 0 none, 1 one transport, 2 several
  ipc_router_xport_type* route_xport;
  int32_t refs;  // holders besides the table; freed when it falls below 0
  bool in_table;
  ipc_router_client_type* next;
  oru_crit_sect_type token_lock;
  oru_crit_sect_type route_lock;
};

constexpr uint32_t IPC_ROUTER_MAX_HEADER = 28;

// --- database (ipc_router_database.cpp) ---
int ipc_router_db_init(void);
// Looks up a client; returned with a reference that ipc_router_client_put drops.
ipc_router_client_type* ipc_router_client_get(uint32_t node, uint32_t port);
void ipc_router_client_put(ipc_router_client_type* client);
// Registers a remote client reached through xport (an existing one is fine when
// it is reached through the same transport); 0 or a status.
int ipc_router_remote_client_add(uint32_t node, uint32_t port, ipc_router_xport_type* xport);
// Removes a client and its servers (events 2 and 3 to local clients).
int ipc_router_client_remove(uint32_t node, uint32_t port, bool notify);
int ipc_router_server_add(const ipc_router_server_type* s, ipc_router_xport_type* xport, bool remote_client);
int ipc_router_server_remove(const ipc_router_server_type* s);
// Servers of the service: up to `cap` with their transports, all counted.
uint32_t ipc_router_servers_of(uint32_t type, uint32_t instance, ipc_router_server_type* out,
                               ipc_router_xport_type** xports, uint32_t cap);
// Events 1 to 3 for every local client except `except`.
void ipc_router_notify_locals(const ipc_router_client_type* except, uint32_t event,
                              const ipc_router_event_info_type* info);
// Resets the destination's write tokens and gives event 4 to its waiting senders.
void ipc_router_resume_waiters(ipc_router_client_type* dst);
// The transport a node is reached through (none: null).
ipc_router_xport_type* ipc_router_proc_xport(uint32_t node);
// Drops every server, client and processor reached through the transport.
void ipc_router_db_xport_down(ipc_router_xport_type* xport);
// Sends NEW_SERVER for every server the transport's peer may learn.
void ipc_router_db_advertise(ipc_router_xport_type* xport);
// Transport list.
int ipc_router_xport_list_add(ipc_router_xport_type* xport);
void ipc_router_xport_list_remove(ipc_router_xport_type* xport);
// Calls fn for every registered transport with a reference held.
void ipc_router_xport_each(void (*fn)(ipc_router_xport_type* x, void* arg), void* arg);
const ipc_router_policy_type* ipc_router_policy(void);

// --- core (ipc_router_core.cpp) ---
int ipc_router_send_control(ipc_router_xport_type* xport, const uint32_t words[5]);
// Broadcast of a control message to every transport with a peer whose network
// mask meets `mask` and whose priority is at most `level` (3 when 0).
void ipc_router_broadcast_control(const uint32_t words[5], uint32_t mask, uint32_t level);
void ipc_router_close_notify(ipc_router_client_type* client);
void ipc_router_log_packet(uint32_t direction, const ipc_router_header_type* h, uint32_t name_word);
void ipc_router_log_control(uint32_t direction, const uint32_t words[5]);
