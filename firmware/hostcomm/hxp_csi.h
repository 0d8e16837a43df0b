// Message-protocol service framework: a task registers a service (a service
// object and an instance) on every service transport; clients connect by their
// first request. Requests are decoded and handed to the service's callbacks on
// the service's own task (`hxp_csi_handle_event`); responses and indications are
// encoded and sent through the client's transport.
#pragma once

#include <cstdint>

#include "hxp_idl.h"
#include "hxp_os.h"

enum : uint32_t {
  HXPS_OK = 0,
  HXPS_REFUSED = 1,
  HXPS_BUSY = 2,
  HXPS_BAD_HANDLE = 3,
  HXPS_BAD_ARGS = 4,
  HXPS_ENCODE_FAILED = 5,
  HXPS_OUT_OF_MEMORY = 7,
  HXPS_INTERNAL = 8,
};
// Results of the service's callbacks.
enum : uint32_t {
  HXPS_CB_OK = 0,
  HXPS_CB_CONN_REFUSED = 1,
  HXPS_CB_NO_MEM = 2,
  HXPS_CB_INTERNAL = 3,
  HXPS_CB_UNSUPPORTED = 4,
  HXPS_CB_HANDLED_LATER = 5,
};

typedef uint32_t hxp_csi_service_handle;
typedef uint32_t hxp_csi_client_handle;
typedef uint32_t hxp_csi_req_handle;

typedef uint32_t (*hxp_csi_connect_cb)(hxp_csi_client_handle client, void* cookie, void** connection);
typedef void (*hxp_csi_disconnect_cb)(void* connection, void* cookie);
typedef uint32_t (*hxp_csi_request_cb)(void* connection, hxp_csi_req_handle req, uint32_t msg_id, void* req_c,
                                       uint32_t req_len, void* cookie);
typedef uint32_t (*hxp_csi_raw_request_cb)(void* connection, hxp_csi_req_handle req, uint32_t msg_id,
                                           const void* body, uint32_t len, void* cookie);
typedef void (*hxp_csi_resume_cb)(hxp_csi_client_handle client, void* connection, void* cookie);
typedef uint32_t (*hxp_csi_generic_handler)(const hxp_service_object* svc, uint32_t instance, uint32_t msg_id,
                                            hxp_csi_req_handle req, void* req_c, uint32_t req_len);

constexpr uint32_t HXPS_OPT_INSTANCE = 0x01;
constexpr uint32_t HXPS_OPT_MAX_INDS = 0x02;
constexpr uint32_t HXPS_OPT_PORT_OPTIONS = 0x04;
constexpr uint32_t HXPS_OPT_UNKNOWN_MSG = 0x08;
constexpr uint32_t HXPS_OPT_PRE_REQUEST = 0x10;
constexpr uint32_t HXPS_OPT_RESUME = 0x20;
constexpr uint32_t HXPS_DEFAULT_MAX_INDS = 30;

struct hxp_csi_options {
  uint32_t flags;
  uint32_t instance;
  uint32_t max_outstanding_inds;
  uint32_t port_options[2];
  hxp_csi_raw_request_cb unknown_msg;
  hxp_csi_raw_request_cb pre_request;
  hxp_csi_resume_cb resume;
};

// --- Transports -------------------------------------------------------------------------
struct hxp_csi_xport;  // the framework's record of one service on one transport
struct hxp_csi_xport_options {
  uint32_t max_outstanding_inds;
  uint32_t port_options[2];
  uint32_t port_options_given;
};
constexpr uint32_t HXP_CSI_SEND_INDICATION = 0x1;
struct hxp_csi_xport_ops {
  void* (*open)(void* xport_data, hxp_csi_xport* xp, uint32_t max_rx_len, hxp_os_params* os);
  uint32_t (*reg)(void* handle, uint32_t service_id, uint32_t instance);
  uint32_t (*unreg)(void* handle, uint32_t service_id, uint32_t instance);
  uint32_t (*send)(void* handle, const void* addr, const uint8_t* buf, uint32_t len, void** client_slot);
  void (*handle_event)(void* handle, hxp_os_params* os);
  void (*close)(void* handle);
  uint32_t (*addr_len)(void);
  void* (*open_ex)(void* xport_data, hxp_csi_xport* xp, uint32_t max_rx_len, hxp_os_params* os,
                   const hxp_csi_xport_options* options);
  uint32_t (*send_ex)(void* handle, const void* addr, const uint8_t* buf, uint32_t len, uint32_t flags,
                      void** client_slot);
};
void hxp_csi_add_transport(const hxp_csi_xport_ops* ops, void* xport_data);

// Entry points for the transports, called on the service's task.
// `done(ctx)`, when given, is called once the framework no longer reads `buf` (as soon
// as the request is decoded), so that a large request is not held while it is answered.
uint32_t hxp_csi_xport_recv(hxp_csi_xport* xp, const void* addr, const uint8_t* buf, uint32_t len,
                            void (*done)(void* ctx), void* ctx);
void hxp_csi_xport_disconnect(hxp_csi_xport* xp, const void* addr);
void hxp_csi_xport_resume(hxp_csi_xport* xp, const void* addr);
void hxp_csi_xport_closed(hxp_csi_xport* xp);
// Whether `addr` is a connected client of the record's service (any task).
bool hxp_csi_xport_knows_client(hxp_csi_xport* xp, const void* addr);

// --- Services ---------------------------------------------------------------------------
uint32_t hxp_csi_register(const hxp_service_object* svc, hxp_csi_connect_cb connect, hxp_csi_disconnect_cb disconnect,
                          hxp_csi_request_cb request, void* cookie, hxp_os_params* os,
                          const hxp_csi_options* options, hxp_csi_service_handle* out);
uint32_t hxp_csi_register_default(const hxp_service_object* svc, hxp_csi_connect_cb connect,
                                  hxp_csi_disconnect_cb disconnect, hxp_csi_request_cb request, void* cookie,
                                  hxp_os_params* os, hxp_csi_service_handle* out);
uint32_t hxp_csi_handle_event(hxp_csi_service_handle service, hxp_os_params* os);
uint32_t hxp_csi_unregister(hxp_csi_service_handle service);
uint32_t hxp_csi_send_resp(hxp_csi_req_handle req, uint32_t msg_id, const void* c_struct, uint32_t c_len);
uint32_t hxp_csi_send_encoded_resp(hxp_csi_req_handle req, uint32_t msg_id, const void* body, uint32_t len);
uint32_t hxp_csi_send_indication(hxp_csi_client_handle client, uint32_t msg_id, const void* c_struct,
                                 uint32_t c_len);
uint32_t hxp_csi_send_encoded_ind(hxp_csi_client_handle client, uint32_t msg_id, const void* body, uint32_t len);
uint32_t hxp_csi_broadcast_ind(hxp_csi_service_handle service, uint32_t msg_id, const void* c_struct,
                               uint32_t c_len);
uint32_t hxp_csi_broadcast_encoded_ind(hxp_csi_service_handle service, uint32_t msg_id, const void* body,
                                       uint32_t len);
uint32_t hxp_csi_txn_id_of(hxp_csi_req_handle req, uint32_t* out);
uint32_t hxp_csi_add_generic_handler(uint32_t msg_id, hxp_csi_generic_handler handler);

// --- Registry of supported messages ---------------------------------------------------------
struct hxp_csi_field_desc {
  uint32_t n_words;
  const uint32_t* masks;
};
struct hxp_csi_msg_support {
  hxp_csi_field_desc kinds[3];  // request, response, indication
};
struct hxp_csi_support_table {
  uint32_t highest_id;
  const uint32_t* supported;          // per message id 0..highest_id, non-zero = supported
  const hxp_csi_msg_support* fields;  // per message id, or null
};
struct hxp_csi_registry_entry {
  uint32_t service_id;
  uint32_t instance;
  uint32_t idl_major;
  uint32_t idl_minor;
  const hxp_csi_support_table* table;
  hxp_csi_registry_entry* next;
};
void hxp_csi_registry_init(void);
void hxp_csi_registry_deinit(void);
void hxp_csi_registry_add(const hxp_service_object* svc, uint32_t instance, const hxp_csi_support_table* table);
void hxp_csi_registry_remove(const hxp_service_object* svc, uint32_t instance);
// New lists of copies (reverse registry order), freed with hxp_csi_registry_free.
hxp_csi_registry_entry* hxp_csi_registry_find(const hxp_service_object* svc, uint32_t instance);
hxp_csi_registry_entry* hxp_csi_registry_copy_all(void);
void hxp_csi_registry_free(hxp_csi_registry_entry* list);

// The generic handlers of message ids 30 (supported messages) and 31 (supported fields).
constexpr uint32_t HXP_CSI_SUPPORTED_MSGS = 30;
constexpr uint32_t HXP_CSI_SUPPORTED_FIELDS = 31;
uint32_t hxp_csi_supported_msgs_handler(const hxp_service_object* svc, uint32_t instance, uint32_t msg_id,
                                        hxp_csi_req_handle req, void* req_c, uint32_t req_len);
uint32_t hxp_csi_supported_fields_handler(const hxp_service_object* svc, uint32_t instance, uint32_t msg_id,
                                          hxp_csi_req_handle req, void* req_c, uint32_t req_len);

// --- The service transport over IPC-router ports -----------------------------------------
extern const hxp_csi_xport_ops hxp_csi_ipc_router_ops;
// Messages one client's send queue holds at most (responses and indications alike);
// beyond it a message is dropped with a runtime error. Stays above the indication limit.
constexpr uint32_t HXP_CSI_CLIENT_QUEUE_CAP = 64;
