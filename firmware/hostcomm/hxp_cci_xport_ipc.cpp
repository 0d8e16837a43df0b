// The client transport of the message protocol over IPC-router ports: one
// router port per client handle. Responses and indications are handed to the
// client framework in the router's receive context.
#include <cstring>

#include "hxp_cci.h"
#include "ipc_router.h"
#include "fw_malloc.h"

namespace {

constexpr uint32_t kAddrLen = 8;

struct cx_handle {
  hxp_client_rec* client;
  ipc_router_client_type* port;
  uint32_t service_id;
  uint32_t idl_version;
};

#define RUNTIME_ERROR() hxp_runtime_error(HXP_CLIENT_RUNTIME_EVENT, __FILE__, __LINE__)

void on_rx(ipc_router_client_type* port, void* data, ipc_router_packet_type* pkt, const ipc_router_address_type* src,
           uint32_t, uint32_t confirm_rx) {
  if (confirm_rx) ipc_router_resume(port, src);
  auto* h = static_cast<cx_handle*>(data);
  uint32_t len = ipc_router_packet_length(pkt);
  auto* buf = h ? static_cast<uint8_t*>(malloc(len ? len : 1)) : nullptr;
  if (!buf) {
    RUNTIME_ERROR();
    ipc_router_packet_free(&pkt);
    return;
  }
  len = ipc_router_packet_peek(pkt, 0, buf, len);
  ipc_router_packet_free(&pkt);
  hxp_client_xport_recv(h->client, src, buf, len);
  free(buf);
}

bool matches(const cx_handle* h, const ipc_router_server_type& s) {
  return s.type == h->service_id && (s.instance & 0xFF) == h->idl_version;
}

void on_event(ipc_router_client_type*, void* data, uint32_t event, const ipc_router_event_info_type* info) {
  auto* h = static_cast<cx_handle*>(data);
  switch (event) {
    case IPC_ROUTER_EVENT_NEW_SERVER:
      if (matches(h, info->server)) hxp_client_xport_new_server(h->client);
      break;
    case IPC_ROUTER_EVENT_REMOVE_SERVER:
      if (matches(h, info->server)) {
        ipc_router_address_type a = {info->server.node, info->server.port};
        hxp_client_xport_remove_server(h->client, &a);
      }
      break;
    case IPC_ROUTER_EVENT_RESUME_TX:
      hxp_client_xport_resume(h->client);
      break;
    case IPC_ROUTER_EVENT_CLOSED:
      hxp_client_xport_closed(h->client);
      free(h);
      break;
    default:
      break;
  }
}

void* open(void*, hxp_client_rec* client, uint32_t service_id, uint32_t idl_version, const void*, uint32_t) {
  auto* h = static_cast<cx_handle*>(calloc(1, sizeof(cx_handle)));
  if (!h) return nullptr;
  h->client = client;
  h->service_id = service_id;
  h->idl_version = idl_version;
  if (ipc_router_client_register(&h->port, 0, on_rx, h, on_event, h, nullptr) != IPC_ROUTER_STATUS_SUCCESS) {
    free(h);
    return nullptr;
  }
  return h;
}

int32_t send(void* handle, const void* addr, const uint8_t* buf, uint32_t len) {
  auto* h = static_cast<cx_handle*>(handle);
  ipc_router_address_type to;
  memcpy(&to, addr, sizeof to);
  ipc_router_packet_type* pkt = ipc_router_packet_new(len);
  if (!pkt || ipc_router_packet_append(&pkt, buf, len) != len) {
    ipc_router_packet_free(&pkt);
    return HXP_CLIENT_TRANSPORT_ERR;
  }
  int rc = ipc_router_send(h->port, &to, pkt);
  if (rc == IPC_ROUTER_STATUS_SUCCESS) return HXP_NO_ERR;
  return rc == IPC_ROUTER_STATUS_BUSY ? HXP_XPORT_BUSY_ERR : HXP_CLIENT_TRANSPORT_ERR;
}

void close_port(void* handle) { ipc_router_client_release(static_cast<cx_handle*>(handle)->port); }

int vers_match(const ipc_router_server_type* s, uint32_t instance, void*) {
  return (s->instance & 0xFF) == (instance & 0xFF);
}

uint32_t lookup(void*, uint8_t index, uint32_t service_id, uint32_t idl_version, uint32_t* num_entries,
                hxp_service_info* info) {
  uint32_t cap = (num_entries && info) ? *num_entries : 0;
  ipc_router_server_type* list = nullptr;
  if (cap) {
    list = static_cast<ipc_router_server_type*>(malloc(cap * sizeof(ipc_router_server_type)));
    if (!list) cap = 0;
  }
  uint32_t count = 0;
  if (ipc_router_list_servers(service_id, idl_version, vers_match, nullptr, list, cap, &count) != 0) count = 0;
  uint32_t filled = count < cap ? count : cap;
  for (uint32_t i = 0; i < filled; i++) {
    hxp_service_info& o = info[i];
    memset(&o, 0, sizeof o);
    o.xport = index;
    o.idl_version = static_cast<uint8_t>(list[i].instance);
    o.instance = static_cast<uint8_t>(list[i].instance >> 8);
    memcpy(o.addr, &list[i].node, 4);
    memcpy(o.addr + 4, &list[i].port, 4);
  }
  if (num_entries) *num_entries = filled;
  free(list);
  return count;
}

uint32_t addr_len(void) { return kAddrLen; }

}  // namespace

const hxp_client_xport_ops hxp_client_ipc_router_ops = {open, send, close_port, lookup, addr_len};
