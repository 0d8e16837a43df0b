// Message-protocol client framework: a firmware task connects to a service
// instance on any processor, sends requests (synchronous, asynchronous, raw) and
// receives responses and indications. A client handle is an id; the framework
// keeps the records and frees one when its last reference goes.
#pragma once

#include <cstdint>

#include "hxp_idl.h"
#include "hxp_os.h"

constexpr int32_t HXP_NO_ERR = 0;
constexpr int32_t HXP_INTERNAL_ERR = -1;
constexpr int32_t HXP_SERVICE_ERR = -2;
constexpr int32_t HXP_TIMEOUT_ERR = -3;
constexpr int32_t HXP_CLIENT_INVALID_KIND = -5;
constexpr int32_t HXP_CLIENT_TXN_NOT_FOUND = -14;
constexpr int32_t HXP_CLIENT_NO_MEMORY = -15;
constexpr int32_t HXP_CLIENT_TRANSPORT_ERR = -16;
constexpr int32_t HXP_CLIENT_PARAM_ERR = -17;
constexpr int32_t HXP_CLIENT_INVALID_CLNT = -18;
constexpr int32_t HXP_CLIENT_FW_NOT_UP = -19;
constexpr int32_t HXP_CLIENT_INVALID_SIG = -20;
constexpr int32_t HXP_XPORT_BUSY_ERR = -21;

constexpr uint32_t HXP_CLIENT_INSTANCE_ANY = 0xFFFF;
constexpr uint32_t HXP_CLIENT_SERVICE_ARRIVED = 0;
constexpr uint32_t HXP_CLIENT_SERVICE_GONE = 1;

typedef uint32_t hxp_client_type;
struct hxp_client_txn;
typedef hxp_client_txn* hxp_txn_handle;
struct hxp_client_rec;

struct hxp_service_info {
  uint8_t xport;
  uint8_t idl_version;
  uint8_t instance;
  uint8_t reserved;
  uint8_t addr[16];
};

typedef void (*hxp_client_ind_cb)(hxp_client_type client, uint32_t msg_id, void* ind, uint32_t len, void* data);
typedef void (*hxp_client_recv_msg_async_cb)(hxp_client_type client, uint32_t msg_id, void* resp, uint32_t len,
                                             void* data, int32_t result);
typedef void (*hxp_client_recv_raw_async_cb)(hxp_client_type client, uint32_t msg_id, void* buf, uint32_t len,
                                             void* data, int32_t result);
typedef void (*hxp_client_error_cb)(hxp_client_type client, int32_t error, void* data);
typedef void (*hxp_client_notify_cb)(hxp_client_type client, const hxp_service_object* svc, uint32_t event,
                                     void* data);
typedef void (*hxp_client_release_cb)(void* data);

// --- Transports ---------------------------------------------------------------------------
struct hxp_client_xport_ops {
  void* (*open)(void* xport_data, hxp_client_rec* client, uint32_t service_id, uint32_t idl_version,
                const void* addr, uint32_t max_rx_len);
  int32_t (*send)(void* handle, const void* addr, const uint8_t* buf, uint32_t len);
  void (*close)(void* handle);
  uint32_t (*lookup)(void* xport_data, uint8_t xport_index, uint32_t service_id, uint32_t idl_version,
                     uint32_t* num_entries, hxp_service_info* info);
  uint32_t (*addr_len)(void);
};
void hxp_client_add_transport(const hxp_client_xport_ops* ops, void* xport_data);
void hxp_client_remove_transport(const hxp_client_xport_ops* ops, void* xport_data);

// Entry points for the transports (their receive context).
int32_t hxp_client_xport_recv(hxp_client_rec* client, const void* addr, const uint8_t* buf, uint32_t len);
void hxp_client_xport_new_server(hxp_client_rec* client);
void hxp_client_xport_remove_server(hxp_client_rec* client, const void* addr);
void hxp_client_xport_resume(hxp_client_rec* client);
void hxp_client_xport_closed(hxp_client_rec* client);

// --- The API ------------------------------------------------------------------------------
int32_t hxp_client_get_service_list(const hxp_service_object* svc, hxp_service_info* info, uint32_t* num_entries,
                                    uint32_t* num_services);
int32_t hxp_client_get_service_by_instance(const hxp_service_object* svc, uint32_t instance,
                                           hxp_service_info* out);
int32_t hxp_client_init(const hxp_service_info* info, const hxp_service_object* svc, hxp_client_ind_cb ind_cb,
                        void* ind_data, const hxp_os_params* os, hxp_client_type* out);
int32_t hxp_client_notifier_init(const hxp_service_object* svc, hxp_os_params* os, hxp_client_type* out);
int32_t hxp_client_connect_instance(const hxp_service_object* svc, uint32_t instance, hxp_client_ind_cb ind_cb,
                                    void* ind_data, hxp_os_params* os, uint32_t timeout_ms, hxp_client_type* out);
int32_t hxp_client_send_msg_sync(hxp_client_type client, uint32_t msg_id, const void* req, uint32_t req_len,
                                 void* resp, uint32_t resp_len, uint32_t timeout_ms);
int32_t hxp_client_send_msg_async(hxp_client_type client, uint32_t msg_id, const void* req, uint32_t req_len,
                                  void* resp, uint32_t resp_len, hxp_client_recv_msg_async_cb cb, void* data,
                                  hxp_txn_handle* txn);
int32_t hxp_client_send_raw_msg_sync(hxp_client_type client, uint32_t msg_id, const void* req, uint32_t req_len,
                                     void* resp, uint32_t resp_len, uint32_t* resp_out_len, uint32_t timeout_ms);
int32_t hxp_client_send_raw_msg_async(hxp_client_type client, uint32_t msg_id, const void* req, uint32_t req_len,
                                      void* resp, uint32_t resp_len, hxp_client_recv_raw_async_cb cb, void* data,
                                      hxp_txn_handle* txn);
int32_t hxp_client_delete_async_txn(hxp_client_type client, hxp_txn_handle txn);
int32_t hxp_client_txn_id_of(hxp_client_type client, hxp_txn_handle txn, uint32_t* out);
int32_t hxp_client_message_encode(hxp_client_type client, uint32_t kind, uint32_t msg_id, const void* c_struct,
                                  uint32_t c_len, void* buf, uint32_t buf_len, uint32_t* out_len);
int32_t hxp_client_message_decode(hxp_client_type client, uint32_t kind, uint32_t msg_id, const void* buf,
                                  uint32_t len, void* c_struct, uint32_t c_len);
int32_t hxp_client_set_error_callback(hxp_client_type client, hxp_client_error_cb cb, void* data);
int32_t hxp_client_set_notify_callback(hxp_client_type client, hxp_client_notify_cb cb, void* data);
int32_t hxp_client_release(hxp_client_type client);

// For the radio clients: the error callback through an adapter, and a release that
// does not wait (no allocation, safe in the crash path; `done` runs at the close).
typedef void (*hxp_client_err_cb_simple)(hxp_client_type client, void* data);
int32_t hxp_client_register_error_cb(hxp_client_type client, hxp_client_err_cb_simple cb, void* data);
int32_t hxp_client_release_async(hxp_client_type client, hxp_client_release_cb done, void* data);

// --- The client transport over IPC-router ports -------------------------------------------
extern const hxp_client_xport_ops hxp_client_ipc_router_ops;
