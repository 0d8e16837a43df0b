// The motion-sensor client: its task, connection, enable and disable requests,
// responses and reports, and the motion events it injects for WLAN.
#include "wlan_hxp_cmc_client.h"

#include <cstring>

#include "cxm_state.h"
#include "oru_timer.h"
#include "wlan_mtp.h"
#include "wlan_pal.h"

namespace {
constexpr const char* kLogSource = "wlan_hxp_cmc_client";
#define CMC_LOG(...) WLAN_Log(kLogSource, __LINE__, WLAN_MODULE_CXM, CXM_ERR, __VA_ARGS__)
constexpr uint32_t kStartDelayMs = 30000;

ORU_TCB g_task;
alignas(8) uint8_t g_stack[2048];

const hxp_service_object* service() { return hxp_cmc_get_service_object(1, 1, 6); }

void inject_motion_event(bool moving) {
  void* buf = nullptr;
  if (palAllocateCommandBuff(&buf, sizeof(tHalMotionEventReqMsg)) != 0 || !buf) {
    CMC_LOG("Failed to allocate memory for tHalMotionEventReqMsg");
    return;
  }
  std::memset(buf, 0, sizeof(tHalMotionEventReqMsg));
  auto* m = static_cast<tHalMotionEventReqMsg*>(buf);
  m->type = moving ? HAL_MOTION_MOVING : HAL_MOTION_STATIONARY;
  m->version = 0;
  m->length = sizeof(tHalMotionEventReqMsg);
  if (WCONN_Util_PostMsg(gWlanMtpCtx.workloop, WLANMTP_PRI_HOST2HAL, buf, sizeof(tHalMotionEventReqMsg)) != 1) {
    CMC_LOG("Failed to inject motion event");
    (void)WCONN_Util_CommandBufferFree(buf);
  }
}

void report_ind(const cmc_report_ind_msg_v01* r) {
  if (!r) {
    CMC_LOG("CMC Report Indication pointer NULL");
    return;
  }
  const bool moving = r->motion_state == 6 || r->motion_state == 7;
  CMC_LOG("CMC Report Indication Instance Id %d, Time-stamp %d Motion State %d", r->instance_id, r->timestamp,
          r->motion_state);
  CmcState& s = g_cmc_state;
  if (s.first_report) {
    s.last_moving = moving ? 1 : 0;
    inject_motion_event(moving);
    s.first_report = 0;
  } else if (moving != (s.last_moving != 0)) {
    s.last_moving = moving ? 1 : 0;
    inject_motion_event(moving);
  }
}

void hxp_cmc_handle_indicator(hxp_client_type client, uint32_t msg_id, void* buf, uint32_t len, void*) {
  CMC_LOG("hxp_cmc_handle_indicator msg Id = %d", msg_id);
  if (msg_id != CMC_REPORT_IND_V01) return;
  if (!buf || len == 0) {
    CMC_LOG("hxp_cmc_handle_indicator: Buff NULL\n");
    return;
  }
  cmc_report_ind_msg_v01 r{};
  int32_t rc = hxp_client_message_decode(client, HXP_IDL_INDICATION, msg_id, buf, len, &r, sizeof r);
  if (rc != 0) {
    CMC_LOG("hxp_cmc_handle_indicator: Message Decode Failed with Error %d\n", rc);
    return;
  }
  report_ind(&r);
}

void hxp_cmc_cb(hxp_client_type, uint32_t msg_id, void* resp, uint32_t, void*, int32_t) {
  switch (msg_id) {
    case CMC_ENABLE_REQ_V01: {
      CMC_LOG("hxp_cmc_cb: CMC Enable Response\n");
      const auto* r = static_cast<const cmc_enable_resp_msg_v01*>(resp);
      if (!r) {
        CMC_LOG("CMC Enable Response pointer NULL");
      } else if (r->result != 0) {
        CMC_LOG("CMC Enable Failure %d in Response", r->error);
      } else {
        CMC_LOG("CMC Enable Success Instance Id %d in Response", r->instance_id);
        g_cmc_state.instance_id = r->instance_id;
        g_cmc_state.enabled = 1;
      }
      break;
    }
    case CMC_DISABLE_REQ_V01: CMC_LOG("hxp_cmc_cb: CMC Disable Response\n"); break;
    case CMC_ERROR_IND_V01: {
      CMC_LOG("hxp_cmc_cb: CMC Error Indication\n");
      const auto* e = static_cast<const cmc_error_ind_msg_v01*>(resp);
      if (!e) {
        CMC_LOG("CMC Error Indication pointer NULL");
      } else {
        CMC_LOG("CMC Error Indication Instance Id %d ", e->instance_id);
        CMC_LOG("CMC Error Indication Error %d ", e->error);
      }
      break;
    }
    default: break;
  }
}

// The enable and disable requests differ in their id, the registered state they
// need and their texts.
struct CmcRequest {
  uint16_t msg_id;
  uint8_t registered_before;  // the state the request needs, and leaves inverted
  const char* no_client;
  const char* wrong_state;
  const char* returned;
  const char* failed;
};
constexpr CmcRequest kEnable = {CMC_ENABLE_REQ_V01, 0, "hxp_enable_cmc: Client pointer NULL",
                                "hxp_enable_cmc:Client alread registered",
                                "hxp_enable_cmc: hxp_client_send_msg_async returned %d",
                                "hxp_enable_cmc: send_msg_async error: %d"};
constexpr CmcRequest kDisable = {CMC_DISABLE_REQ_V01, 1, "hxp_disable_cmc: Client pointer NULL",
                                 "hxp_disable_cmc: No registered client",
                                 "hxp_disable_cmc: hxp_client_send_msg_async returned %d",
                                 "hxp_disable_cmc: send_msg_async error: %d"};

void send_request(hxp_client_type client, const CmcRequest& q) {
  if (!client) {
    CMC_LOG("%s", q.no_client);
    return;
  }
  if (g_cmc_state.registered != q.registered_before) {
    CMC_LOG("%s", q.wrong_state);
    return;
  }
  // Both requests are one zero byte; the response lands in the CMC state.
  cmc_enable_req_msg_v01 req{};
  static_assert(sizeof(cmc_enable_req_msg_v01) == sizeof(cmc_disable_req_msg_v01), "one request shape");
  hxp_txn_handle txn = nullptr;
  int32_t rc = hxp_client_send_msg_async(client, q.msg_id, &req, sizeof req, &g_cmc_state.resp, sizeof g_cmc_state.resp,
                                         hxp_cmc_cb, reinterpret_cast<void*>(uintptr_t{q.msg_id}), &txn);
  CMC_LOG(q.returned, rc);
  if (rc != 0)
    CMC_LOG(q.failed, rc);
  else
    g_cmc_state.registered = q.registered_before ? 0 : 1;
}

void hxp_enable_cmc(hxp_client_type client) { send_request(client, kEnable); }
void hxp_disable_cmc(hxp_client_type client) { send_request(client, kDisable); }

void hxp_cmc_handle_event() {
  CmcClient& c = g_cmc_client;
  if (c.client) {
    CMC_LOG("hxp_cmc_handle_event(): False signal, client handle not NULL. Init already done. RETURN");
    return;
  }
  const hxp_service_object* svc = service();
  if (!svc) {
    CMC_LOG("hxp_cmc_handle_event(): Unable to get Sensor service object");
    return;
  }
  uint32_t entries = 1, services = 0;
  int32_t rc = hxp_client_get_service_list(svc, &c.info, &entries, &services);
  if (rc != 0) {
    CMC_LOG("hxp_cmc_handle_event(): Get Service list err %d", rc);
    return;
  }
  CMC_LOG("hxp_cmc_handle_event(): Sensor Service UP  num_entries = %d and num_services = %d", entries, services);
  if (entries == 0) return;  // the notifier's signal came before any instance
  c.os = {};
  c.os.tcb = c.task;
  c.os.sig = c.event_sig;
  rc = hxp_client_init(&c.info, svc, hxp_cmc_handle_indicator, nullptr, &c.os, &c.client);
  if (rc != 0) {
    CMC_LOG("hxp_cmc_handle_event(): Client Init failed err %d", rc);
    c.client = 0;
  }
}

void hxp_cmc_task(oru_task_param_type) {
  CmcClient& c = g_cmc_client;
  const hxp_service_object* svc = service();
  c.task = oru_self();
  c.event_sig = CMC_SIG_SERVICE;
  c.started = 1;
  oru_sleep(kStartDelayMs);
  if (svc)
    CMC_LOG("CMC: cmc_get_serivce_object successfully obtained.\n");
  else
    CMC_LOG("CMC: cmc_get_serivce_object failed, check the service definition.\n");
  c.os = {};
  c.os.tcb = c.task;
  c.os.sig = c.event_sig;
  if (svc && hxp_client_notifier_init(svc, &c.os, &c.notifier) == 0)
    CMC_LOG("CMC: hxp_client_notifier_init successful.");
  else
    CMC_LOG("CMC: hxp_client_notifier_init failed.");
  for (;;) {
    const oru_sigs_type got = oru_wait(CMC_SIG_SERVICE | CMC_SIG_ENABLE | CMC_SIG_DISABLE);
    if (got & CMC_SIG_SERVICE) {
      (void)oru_clr_sigs(c.task, CMC_SIG_SERVICE);
      hxp_cmc_handle_event();
    }
    if (got & CMC_SIG_ENABLE) {
      (void)oru_clr_sigs(c.task, CMC_SIG_ENABLE);
      if (c.client) hxp_enable_cmc(c.client);
    }
    if (got & CMC_SIG_DISABLE) {
      (void)oru_clr_sigs(c.task, CMC_SIG_DISABLE);
      if (c.client) hxp_disable_cmc(c.client);
    }
  }
}
}  // namespace

CmcState g_cmc_state;
CmcClient g_cmc_client;

void hxp_cmc_start(void) {
  g_cmc_state = {};
  g_cmc_state.first_report = 1;
  g_cmc_client.client = 0;
  oru_def_task(&g_task, g_stack, sizeof g_stack, 10, hxp_cmc_task, 0, "HXP_CMC_CLNT", 0);
}

void hxp_cmc_request_enable(void) {
  (void)oru_clr_sigs(&g_task, CMC_SIG_DISABLE);
  (void)oru_set_sigs(&g_task, CMC_SIG_ENABLE);
}

void hxp_cmc_request_disable(void) {
  g_cmc_state.first_report = 1;
  (void)oru_clr_sigs(&g_task, CMC_SIG_ENABLE);
  (void)oru_set_sigs(&g_task, CMC_SIG_DISABLE);
}
