// The ping service: task "HXP_PING_SVC" serves the test interface (service 0x0F,
// IDL 1.5) so that the other processors can check that the firmware answers: a
// ping, data echoes of up to 8192 and 65000 bytes and streams of indications.
#include "hxp_ping_svc.h"

#include <cstring>

#include "hxp_csi.h"
#include "msg.h"
#include "../tests/test_service_v01.h"
#include "fw_malloc.h"

// The test interface belongs to the test framework above this layer: reached
// through a weak reference, null in an image without it.
const hxp_service_object* test_get_service_object_v01(uint32_t idl_major, uint32_t idl_minor,
                                                      uint32_t library_version) __attribute__((weak));

namespace {

constexpr const char* kFile = "hxp_ping_svc";
constexpr oru_sigs_type kSig = 0x10000;
constexpr uint32_t kPri = 10;
constexpr uint32_t kStackBytes = 2048;
constexpr uint32_t kMsgTableSize = 39;
constexpr uint16_t kDefaultInds = 10;
constexpr uint16_t kDefaultIndSize = 32;

struct ping_state {
  uint32_t reserved;
  hxp_csi_service_handle service;
  uint32_t requests;
};
struct connection {
  hxp_csi_client_handle client;
  hxp_csi_req_handle req;
  uint32_t msg_id;  // 0: no registration active
  test_data_ind_reg_req_msg_v01 reg;
  test_data_ind_msg_v01* ind;
  int32_t to_send;
  int32_t sent;
};

ping_state g_state;
ORU_TCB g_tcb;
alignas(8) uint8_t g_stack[kStackBytes];
hxp_os_params g_os;
bool g_started;

uint32_t on_connect(hxp_csi_client_handle client, void*, void** out) {
  if (!out) return HXPS_CB_CONN_REFUSED;
  auto* c = static_cast<connection*>(calloc(1, sizeof(connection)));
  if (!c) return HXPS_CB_CONN_REFUSED;
  c->client = client;
  *out = c;
  return HXPS_CB_OK;
}

void end_stream(connection* c) {
  free(c->ind);
  c->ind = nullptr;
  c->req = 0;
  c->msg_id = 0;
  memset(&c->reg, 0, sizeof c->reg);
}

void on_disconnect(void* conn, void*) {
  auto* c = static_cast<connection*>(conn);
  if (c) free(c->ind);
  free(c);
}

// Sends the stream's indications until they are out, the client's queue is full
// (the resume callback continues) or one fails (the stream gives up).
void continue_stream(connection* c) {
  while (c->ind && c->sent < c->to_send) {
    uint32_t rc = hxp_csi_send_indication(c->client, TEST_DATA_IND_V01, c->ind, sizeof *c->ind);
    if (rc == HXPS_BUSY) return;
    if (rc != HXPS_OK) break;
    c->sent++;
  }
  end_stream(c);
}

uint32_t ping(connection*, hxp_csi_req_handle req, uint32_t msg_id, void*) {
  test_ping_resp_msg_v01 resp{};
  resp.pong_valid = 1;
  memcpy(resp.pong, "pong", 4);
  return hxp_csi_send_resp(req, msg_id, &resp, sizeof resp) == HXPS_OK ? HXPS_CB_OK : HXPS_CB_INTERNAL;
}

// An echo's response is sent once its request has been let go: the framework frees
// the decoded request when the handler returns, so a 65000-byte echo holds the
// request, its response, the encoded message and the router packet no longer all at
// once. At most one response waits: each new request and each round of events
// sends it first, so answers keep their order.
struct pending_response {
  hxp_csi_req_handle req;
  uint32_t msg_id;
  void* resp;
  uint32_t size;
};
pending_response g_pending;

void send_pending(void) {
  if (!g_pending.resp) return;
  pending_response p = g_pending;
  g_pending = {};
  hxp_csi_send_resp(p.req, p.msg_id, p.resp, p.size);
  free(p.resp);
}

// The two data echoes differ only in their structures.
template <typename Req, typename Resp, uint32_t Max>
uint32_t echo(connection*, hxp_csi_req_handle req, uint32_t msg_id, void* req_c) {
  if (!req_c) return HXPS_CB_INTERNAL;
  const auto* in = static_cast<const Req*>(req_c);
  auto* resp = static_cast<Resp*>(calloc(1, sizeof(Resp)));
  if (!resp) return HXPS_CB_NO_MEM;
  resp->data_valid = 1;
  resp->data.data_len = in->data.data_len;
  if (in->data.data_len >= 1 && in->data.data_len <= Max) memcpy(resp->data.data, in->data.data, in->data.data_len);
  g_pending = {req, msg_id, resp, static_cast<uint32_t>(sizeof(Resp))};
  return HXPS_CB_OK;
}

uint32_t stream(connection* c, hxp_csi_req_handle req, uint32_t msg_id, void* req_c) {
  if (!req_c) return HXPS_CB_INTERNAL;
  memcpy(&c->reg, req_c, sizeof c->reg);
  c->req = req;
  c->msg_id = msg_id;
  if (c->ind) return HXPS_CB_OK;  // a stream runs: it continues with its own count and size
  c->ind = static_cast<test_data_ind_msg_v01*>(calloc(1, sizeof(test_data_ind_msg_v01)));
  if (!c->ind) return HXPS_CB_NO_MEM;
  c->to_send = c->reg.num_inds_valid ? c->reg.num_inds : kDefaultInds;
  c->sent = 0;
  c->ind->data.data_len = c->reg.ind_size_valid ? c->reg.ind_size : kDefaultIndSize;
  test_name_resp_msg_v01 resp{};
  if (hxp_csi_send_resp(req, msg_id, &resp, sizeof resp) != HXPS_OK) {
    end_stream(c);
    return HXPS_CB_CONN_REFUSED;
  }
  continue_stream(c);
  return HXPS_CB_OK;
}

typedef uint32_t (*handler_fn)(connection*, hxp_csi_req_handle, uint32_t, void*);
handler_fn handler_for(uint32_t msg_id) {
  switch (msg_id) {
    case TEST_FIXED_V01:
      return ping;
    case TEST_DATA_V01:
      return echo<test_data_req_msg_v01, test_data_resp_msg_v01, TEST_MED_DATA_SIZE_V01>;
    case TEST_LARGE_DATA_V01:
      return echo<test_large_data_req_msg_v01, test_large_data_resp_msg_v01, TEST_LARGE_MAX_DATA_SIZE_V01>;
    case TEST_DATA_IND_REG_V01:
      return stream;
    default:
      return nullptr;
  }
}

uint32_t on_request(void* conn, hxp_csi_req_handle req, uint32_t msg_id, void* req_c, uint32_t, void* cookie) {
  send_pending();
  if (!conn || !cookie) return HXPS_CB_INTERNAL;
  static_cast<ping_state*>(cookie)->requests++;
  handler_fn h = msg_id < kMsgTableSize ? handler_for(msg_id) : nullptr;
  if (!h) return HXPS_CB_INTERNAL;
  return h(static_cast<connection*>(conn), req, msg_id, req_c);
}

void on_resume(hxp_csi_client_handle, void* conn, void*) {
  auto* c = static_cast<connection*>(conn);
  if (c && c->ind) continue_stream(c);
}

void task_main(oru_task_param_type) {
  g_os.tcb = oru_self();
  g_os.sig = kSig;
  if (hxp_ping_svc_register(&g_os) == 0) {
    MSG_SEND_0(kFile, MSG_LEGACY_ERROR, "Unable to start ping service!");
    for (;;) oru_wait(kSig);
  }
  for (;;) {
    oru_wait(kSig);
    oru_clr_sigs(g_os.tcb, kSig);
    hxp_csi_handle_event(g_state.service, &g_os);
    send_pending();
  }
}

}  // namespace

uint32_t hxp_ping_svc_register(hxp_os_params* os) {
  const hxp_service_object* svc = test_get_service_object_v01 ? test_get_service_object_v01(1, 5, 5) : nullptr;
  if (!svc || !os) return 0;
  hxp_csi_options opts{};
  opts.flags = HXPS_OPT_INSTANCE | HXPS_OPT_RESUME;
  opts.instance = 0;
  opts.resume = on_resume;
  if (hxp_csi_register(svc, on_connect, on_disconnect, on_request, &g_state, os, &opts, &g_state.service) != HXPS_OK)
    return 0;
  return g_state.service;
}

uint32_t hxp_ping_svc_requests(void) { return g_state.requests; }

void hxp_fw_service_init(void) {
  if (g_started) return;
  g_started = true;
  oru_def_task(&g_tcb, g_stack, kStackBytes, kPri, task_main, 0, "HXP_PING_SVC", 0);
}
