// IPC router: addressed messages between clients on the processors of the chip.
// A client is {node, port}; local clients are reached directly, remote ones
// through transports (ports "IPCRTR" to the other processors). The router keeps
// the directory of servers, exchanges control messages with the other routers
// and applies write-token flow control per destination client.
#pragma once

#include <cstdint>

#include "smd.h"

constexpr uint32_t IPC_ROUTER_LOCAL_NODE = 7;
constexpr uint32_t IPC_ROUTER_CONTROL_PORT = 0xFFFFFFFEu;
constexpr uint32_t IPC_ROUTER_UNKNOWN_NODE = 0xFFFFFFFFu;

// Status values.
constexpr int IPC_ROUTER_STATUS_SUCCESS = 0;
constexpr int IPC_ROUTER_STATUS_FAILURE = 1;
constexpr int IPC_ROUTER_STATUS_INVALID_PARAM = 2;
constexpr int IPC_ROUTER_STATUS_NO_MEM = 5;
constexpr int IPC_ROUTER_STATUS_NO_ROUTE = 6;
constexpr int IPC_ROUTER_STATUS_BUSY = 8;
constexpr int IPC_ROUTER_STATUS_DENIED = 10;

// Message types.
enum ipc_router_msg_type : uint32_t {
  IPC_ROUTER_MSG_DATA = 1,
  IPC_ROUTER_MSG_HELLO = 2,
  IPC_ROUTER_MSG_BYE = 3,
  IPC_ROUTER_MSG_NEW_SERVER = 4,
  IPC_ROUTER_MSG_REMOVE_SERVER = 5,
  IPC_ROUTER_MSG_REMOVE_CLIENT = 6,
  IPC_ROUTER_MSG_RESUME_TX = 7,
  IPC_ROUTER_MSG_DATA_SERVICE = 8,
};

// Client events.
enum ipc_router_event_type : uint32_t {
  IPC_ROUTER_EVENT_NEW_SERVER = 1,
  IPC_ROUTER_EVENT_REMOVE_SERVER = 2,
  IPC_ROUTER_EVENT_REMOVE_CLIENT = 3,
  IPC_ROUTER_EVENT_RESUME_TX = 4,
  IPC_ROUTER_EVENT_CLOSED = 5,
};

constexpr uint32_t IPC_ROUTER_WRITE_TOKENS = 5;
constexpr uint32_t IPC_ROUTER_HEADER_ROOM = 32;
constexpr uint32_t IPC_ROUTER_CONTROL_BYTES = 20;
constexpr uint32_t IPC_ROUTER_MAX_PAD = 4;

struct ipc_router_address_type {
  uint32_t node;
  uint32_t port;
};
struct ipc_router_service_type {
  uint32_t type;
  uint32_t instance;
};
struct ipc_router_server_type {
  uint32_t type;
  uint32_t instance;
  uint32_t node;
  uint32_t port;
};
// Event information: a server {type, instance, node, port} for events 1 and 2,
// an address {node, port} in the first two words for events 3 to 5.
union ipc_router_event_info_type {
  ipc_router_server_type server;
  ipc_router_address_type client;
};

// A packet is a chain of fragments. The first three fields are the piece list
// the port's vector reads and writes take, so a packet goes to a port as it is.
struct ipc_router_packet_type {
  smdl_iovec_type iov;  // next fragment, bytes used, start of the bytes
  uint32_t room;        // bytes free after the used ones
  uint32_t capacity;    // size of the data area
  uint32_t guard;       // 0xDEADBEEF; 0xBEEFDEAD follows the data area
};
constexpr uint32_t IPC_ROUTER_GUARD_HEAD = 0xDEADBEEFu;
constexpr uint32_t IPC_ROUTER_GUARD_TAIL = 0xBEEFDEADu;

ipc_router_packet_type* ipc_router_packet_new(uint32_t bytes);  // with 32 bytes of header room
ipc_router_packet_type* ipc_router_packet_new_plain(uint32_t bytes);  // one fragment, `bytes` used
void ipc_router_packet_free(ipc_router_packet_type** pkt);
uint32_t ipc_router_packet_length(const ipc_router_packet_type* pkt);
// Appends/prepends bytes; the count added (less than len only when out of memory).
uint32_t ipc_router_packet_append(ipc_router_packet_type** pkt, const void* data, uint32_t len);
uint32_t ipc_router_packet_prepend(ipc_router_packet_type** pkt, const void* data, uint32_t len);
// Copies bytes [offset, offset + len) out without removing them; the count copied.
uint32_t ipc_router_packet_peek(const ipc_router_packet_type* pkt, uint32_t offset, void* out, uint32_t len);
// Removes bytes from the head or the tail, copying them out when `out` is set.
uint32_t ipc_router_packet_pull(ipc_router_packet_type** pkt, void* out, uint32_t len);
uint32_t ipc_router_packet_pull_tail(ipc_router_packet_type* pkt, void* out, uint32_t len);
ipc_router_packet_type* ipc_router_packet_copy(const ipc_router_packet_type* pkt);
void ipc_router_packet_trim(ipc_router_packet_type* pkt, uint32_t len);

// Header record.
struct ipc_router_header_type {
  uint32_t version;
  uint32_t type;
  uint32_t src_node;
  uint32_t src_port;
  uint32_t confirm_rx;
  uint32_t size;
  uint32_t dst_node;
  uint32_t dst_port;
};
// Header codecs: encode (into at most 28 bytes) gives the length, 0 when the
// version has no codec; decode takes the header from a buffer and gives its
// length, 0 when it is illegible.
uint32_t ipc_router_header_encode(uint32_t version, const ipc_router_header_type* hdr, uint8_t* out);
uint32_t ipc_router_header_decode(uint32_t version, const uint8_t* in, uint32_t len, ipc_router_header_type* hdr);
bool ipc_router_version_supported(uint32_t version);

// --- Transports ---------------------------------------------------------------------------
struct ipc_router_xport_type;
struct ipc_router_xport_ops_type {
  void* (*open)(void* params, ipc_router_xport_type* xport);
  void (*enable_rx)(void* handle);
  void (*close)(void* handle);
  int (*write)(void* handle, ipc_router_packet_type* pkt);
};
// flags: bits 7..0 network mask (0 -> 1), 9..8 priority (0 -> 2), 15..12 header
// version (0 -> 1), 31..16 a tag for the policy.
ipc_router_xport_type* ipc_router_xport_register(const ipc_router_xport_ops_type* ops, void* params,
                                                 uint32_t flags, const char* name);
void ipc_router_xport_unregister(ipc_router_xport_type* xport);
// The transport hands over every received packet here (it owns it from then on).
void ipc_router_xport_rx(ipc_router_xport_type* xport, ipc_router_packet_type* pkt);
// The transport's peer went away: the transport-down processing.
void ipc_router_xport_down(ipc_router_xport_type* xport);
// Sends HELLO to the transport's peer.
int ipc_router_xport_send_hello(ipc_router_xport_type* xport);
bool ipc_router_xport_hello_received(const ipc_router_xport_type* xport);

// --- Clients ------------------------------------------------------------------------------
struct ipc_router_client_type;
typedef void (*ipc_router_rx_cb_type)(ipc_router_client_type* client, void* data, ipc_router_packet_type* pkt,
                                      const ipc_router_address_type* src, uint32_t size, uint32_t confirm_rx);
typedef void (*ipc_router_event_cb_type)(ipc_router_client_type* client, void* data, uint32_t event,
                                         const ipc_router_event_info_type* info);
struct ipc_router_client_options_type {
  uint32_t flags;  // bit 0: level is set; bit 1: the masks are set
  uint32_t level;
  uint32_t mask1;
  uint32_t mask2;
};
typedef int (*ipc_router_compare_type)(const ipc_router_server_type* server, uint32_t instance, void* arg);

int ipc_router_init(uint32_t local_node);
uint32_t ipc_router_local_node(void);
int ipc_router_client_register(ipc_router_client_type** out, uint32_t port, ipc_router_rx_cb_type rx_cb,
                               void* rx_data, ipc_router_event_cb_type ev_cb, void* ev_data,
                               const ipc_router_client_options_type* options);
int ipc_router_client_release(ipc_router_client_type* client);
ipc_router_address_type ipc_router_client_address(const ipc_router_client_type* client);
int ipc_router_register_server(ipc_router_client_type* client, const ipc_router_service_type* service);
int ipc_router_unregister_server(ipc_router_client_type* client, const ipc_router_service_type* service);
// 0 and the first matching server's address, or 1. A null compare matches equal instances.
int ipc_router_find_server(uint32_t type, uint32_t instance, ipc_router_compare_type compare, void* arg,
                           ipc_router_address_type* out);
// Fills up to `capacity` matching servers and counts all; 1 when there are none.
int ipc_router_list_servers(uint32_t type, uint32_t instance, ipc_router_compare_type compare, void* arg,
                            ipc_router_server_type* out, uint32_t capacity, uint32_t* count);
// Sends the packet (owned by the router afterwards, also on failure).
int ipc_router_send(ipc_router_client_type* client, const ipc_router_address_type* dst,
                    ipc_router_packet_type* pkt);
int ipc_router_send_to_service(ipc_router_client_type* client, uint32_t type, uint32_t instance,
                               ipc_router_packet_type* pkt);
// Tells the sender at `src` that this client accepts messages again.
int ipc_router_resume(ipc_router_client_type* client, const ipc_router_address_type* src);

// Policy hooks (all absent unless installed; an absent hook allows).
struct ipc_router_policy_type {
  int (*xport_may_carry)(const ipc_router_xport_type* xport, const ipc_router_address_type* client);
  int (*client_may_receive)(const ipc_router_address_type* client, uint32_t node);
  int (*may_register_server)(uint32_t node, const ipc_router_service_type* service, uint32_t* mask1,
                             uint32_t* mask2);
  uint64_t (*tag_mask)(uint32_t tag);
};
void ipc_router_set_policy(const ipc_router_policy_type* policy);

// --- Listings (each a new list from the system heap, freed with ipc_router_list_free) ----
struct ipc_router_client_info_type {
  uint32_t node, port;
  char xport[5];
  uint32_t tokens_used, refused;
};
struct ipc_router_xport_info_type {
  char name[5];
  uint32_t remote_node, remote_port, net_mask, priority;
  bool hello_rx, hello_tx;
};
// Lists clients: node 0xFFFFFFFF for every node, port 0xFFFFFFFF for every port
// of that node; `xport` narrows to the clients reached through one transport.
int ipc_router_list_clients(uint32_t node, uint32_t port, const char* xport, ipc_router_client_info_type** out,
                            uint32_t* count);
int ipc_router_list_all_servers(ipc_router_server_type** out, uint32_t* count);
int ipc_router_list_xports(ipc_router_xport_info_type** out, uint32_t* count);
int ipc_router_list_procs(uint32_t** out, uint32_t* count);
void ipc_router_list_free(void* list);

// --- The router's transports over ports and its start-up ----------------------------------
struct ipc_router_smdl_params_type {
  const char* port_name;
  uint32_t edge;
  uint32_t fifo_size;
  uint32_t port_flags;
  bool no_task;
};
extern const ipc_router_xport_ops_type ipc_router_smdl_ops;
// Start-up entry "ipc_router": the router at node 7 and the transports
// "APPS", "MODM" and "ADSP".
void ipc_router_start(void);
// The router-level echo server {0x100, 0x100}; true once its port is open.
bool ipc_router_echo_start(void);
