// The message-protocol test services that the firmware runs for the client tests
// of this and other processors: the test service (instance 1: data echoes and
// indication streams) and the KPI service (instance 2: large-data echoes), each on
// a workloop of its own, and the six service-side tests that register, start,
// stop and re-register them.
#include <cstring>

#include "apttests.h"
#include "dalsys.h"
#include "fw_malloc.h"
#include "hxp_csi.h"
#include "mproc_test_helpers.h"
#include "oru.h"
#include "test_service_v01.h"
#include "tf_mproc_lists.h"

#define HXP_PRINT(...) DalTF_Printf(TF_PRINTF_RESERVED, __VA_ARGS__)
#define HXP_NULL_EXCEPTION() HXP_PRINT("ERROR(%s:%s:%d NULL Exception raised \n", __FILE__, __func__, __LINE__)

namespace {

constexpr oru_sigs_type kSvcSig = 0x10000;
// The framework's error for a message it cannot take as it stands.
constexpr uint16_t kErrMalformedMsg = 1;

struct svc_control {
  volatile uint32_t release_failed, reg_failed, handling_error, terminate;
  volatile uint32_t serving;  // the thread is registered and waits for requests
  DALSYSEventHandle start_event;
  DALSYSWorkLoopHandle workloop;
};
struct svc_state {
  const char* label;  // "" or "Kpi": how its messages name it
  uint32_t instance;
  hxp_csi_service_handle handle;
  hxp_os_params os;
  uint32_t requests;
  svc_control ctl;
  npa_client_handle clock;  // the KPI service's processor-clock vote
  hxp_csi_connect_cb connect;
  hxp_csi_disconnect_cb disconnect;
  hxp_csi_request_cb request;
};

const hxp_service_object* service_object() {
  const hxp_service_object* svc = test_get_service_object_v01(1, 5, 5);
  if (!svc) HXP_PRINT("HXPTESTSVC: test_get_service_object_v01 returned NULL service object");
  return svc;
}

// --- Callbacks -----------------------------------------------------------------------------

uint32_t HxpSvcTestConnectCb(hxp_csi_client_handle client, void* cookie, void** connection) {
  if (!client || !cookie || !connection) {
    HXP_NULL_EXCEPTION();
    return 2;
  }
  auto* rec = static_cast<hxp_csi_client_handle*>(malloc(sizeof(hxp_csi_client_handle)));
  if (!rec) {
    HXP_PRINT("Error allocating memory for response msg, malloc returned");
    return 1;
  }
  *rec = client;
  *connection = rec;
  HXP_PRINT("Client Information/handle stored successfully at service");
  return 0;
}

uint32_t HxpSvcKpiTestConnectCb(hxp_csi_client_handle client, void* cookie, void** connection) {
  if (!client || !cookie || !connection) {
    HXP_NULL_EXCEPTION();
    return 2;
  }
  void* mem = nullptr;
  const DALResult r = DALSYS_Malloc(sizeof(hxp_csi_client_handle), &mem);
  if (r != DAL_SUCCESS || !mem) {
    HXP_PRINT("Error allocating memory for client handle, Malloc returned %d ", static_cast<int>(r));
    return 2;
  }
  *static_cast<hxp_csi_client_handle*>(mem) = client;
  *connection = mem;
  HXP_PRINT("Client Information/handle stored successfully at service");
  return 0;
}

void HxpSvcTestDisConnectCb(void* connection, void*) {
  if (!connection) {
    HXP_PRINT("Client handle to be released is NULL");
    return;
  }
  HXP_PRINT("In HxpSvcTestDisConnectCb!");
  free(connection);
  HXP_PRINT("Client Handle released Successfully !!");
}

void HxpSvcKpiTestDisConnectCb(void* connection, void* cookie) {
  if (!connection) {
    HXP_PRINT("Client handle to be released is NULL");
    return;
  }
  HXP_PRINT("In HxpSvcTestDisConnectCb!");
  const DALResult r = DALSYS_Free(connection);
  if (r != DAL_SUCCESS) {
    HXP_PRINT("Error recovering buffer, free returned %d ", static_cast<int>(r));
    if (cookie) static_cast<svc_state*>(cookie)->ctl.release_failed = 1;
    return;
  }
  HXP_PRINT("Client Handle released Successfully !!");
}

// The data echoes of 0x21 and 0x22 differ only in their structures.
template <typename Req, typename Resp>
bool echo(hxp_csi_req_handle req, uint32_t msg_id, const void* req_c) {
  const auto* in = static_cast<const Req*>(req_c);
  auto* resp = static_cast<Resp*>(calloc(1, sizeof(Resp)));
  if (!resp) {
    HXP_PRINT("Error allocating memory for response msg, malloc returned");
    return false;
  }
  const uint32_t n = in->data.data_len <= sizeof resp->data.data ? in->data.data_len : 0;
  std::memcpy(resp->data.data, in->data.data, n);
  resp->data.data_len = n;
  resp->data_valid = 1;
  resp->resp.result = 0;
  resp->resp.error = 0;
  const uint32_t rc = hxp_csi_send_resp(req, msg_id, resp, sizeof(Resp));
  free(resp);
  if (rc != HXPS_OK) {
    HXP_PRINT("hxp_csi_send_resp returned error: %d\n", static_cast<int>(rc));
    return false;
  }
  return true;
}

bool HxpSvcTestReqHandler(hxp_csi_req_handle req, uint32_t msg_id, const void* req_c) {
  return echo<test_data_req_msg_v01, test_data_resp_msg_v01>(req, msg_id, req_c);
}
// A large echo's response goes out once the framework has let its request go (when
// the request callback has returned), and it lives in the service's own record
// rather than on the heap: the decoded request, the response, its encoding and the
// client's own request and response, each up to 65 KB, do not fit the heap
// together. At most one response waits; the next request and each round of
// events send it.
struct pending_response {
  hxp_csi_req_handle req;
  uint32_t msg_id;
  bool waiting;
};
pending_response g_kpi_pending;
test_large_data_resp_msg_v01 g_kpi_resp;

bool send_kpi_pending() {
  if (!g_kpi_pending.waiting) return true;
  const pending_response p = g_kpi_pending;
  g_kpi_pending = {};
  const uint32_t rc = hxp_csi_send_resp(p.req, p.msg_id, &g_kpi_resp, sizeof g_kpi_resp);
  if (rc != HXPS_OK) {
    HXP_PRINT("hxp_csi_send_resp returned error: %d\n", static_cast<int>(rc));
    return false;
  }
  return true;
}

bool HxpSvcKpiTestReqHandler(hxp_csi_req_handle req, uint32_t msg_id, const void* req_c) {
  const auto* in = static_cast<const test_large_data_req_msg_v01*>(req_c);
  test_large_data_resp_msg_v01* resp = &g_kpi_resp;
  std::memset(resp, 0, sizeof *resp);
  const uint32_t n = in->data.data_len <= sizeof resp->data.data ? in->data.data_len : 0;
  std::memcpy(resp->data.data, in->data.data, n);
  resp->data.data_len = n;
  resp->data_valid = 1;
  g_kpi_pending = {req, msg_id, true};
  return true;
}

// One indication of `size` pattern bytes (byte i is i modulo 256) with their sum.
test_data_ind_msg_v01* HxpSvcTestCrIndPattern(uint32_t size) {
  auto* ind = static_cast<test_data_ind_msg_v01*>(calloc(1, sizeof(test_data_ind_msg_v01)));
  if (!ind) {
    HXP_PRINT("Error allocating memory for response msg, malloc returned");
    return nullptr;
  }
  ind->data.data_len = size;
  uint32_t sum = 0;
  for (uint32_t i = 0; i < size; ++i) sum += ind->data.data[i] = static_cast<uint8_t>(i % 256);
  ind->sum_valid = 1;
  ind->sum = sum;
  return ind;
}

bool HxpSvcTestSendInd(hxp_csi_client_handle client, const test_data_ind_reg_req_msg_v01* reg) {
  const uint32_t n = reg->num_inds_valid ? reg->num_inds : 0;
  const uint32_t size = reg->ind_size_valid ? reg->ind_size : 0;
  const uint32_t delay = reg->ind_delay_valid ? reg->ind_delay : 0;
  test_data_ind_msg_v01* ind = HxpSvcTestCrIndPattern(size);
  if (!ind) return false;
  bool ok = true;
  for (uint32_t i = 1; i <= n; ++i) {
    HXP_PRINT("sending indication %d of %d", static_cast<int>(i), static_cast<int>(n));
    const uint32_t rc = hxp_csi_send_indication(client, TEST_DATA_IND_V01, ind, sizeof *ind);
    if (rc != HXPS_OK) {
      HXP_PRINT("Attempt to send an Indication failed with error code %d", static_cast<int>(rc));
      ok = false;
      break;
    }
    if (reg->ind_delay_valid) {
      HXP_PRINT("Wait for %d us before sending next indication", static_cast<int>(delay));
      DALSYS_BusyWait(delay);
    }
  }
  if (ok) HXP_PRINT("All Indication Successfully sent !!");
  free(ind);
  return ok;
}

bool HxpSvcTestIndRegHandler(hxp_csi_client_handle client, hxp_csi_req_handle req, uint32_t msg_id,
                             const void* req_c) {
  const auto* reg = static_cast<const test_data_ind_reg_req_msg_v01*>(req_c);
  auto* resp = static_cast<test_name_resp_msg_v01*>(calloc(1, sizeof(test_name_resp_msg_v01)));
  if (!resp) {
    HXP_PRINT("Error allocating memory for response msg, malloc returned");
    return false;
  }
  // An indication carries at most 8192 bytes: a larger size is refused, nothing is sent.
  const bool too_large = reg->ind_size_valid && reg->ind_size > TEST_MED_DATA_SIZE_V01;
  resp->resp.result = too_large ? 1 : 0;
  resp->resp.error = too_large ? kErrMalformedMsg : 0;
  const uint32_t rc = hxp_csi_send_resp(req, msg_id, resp, sizeof *resp);
  free(resp);
  if (rc != HXPS_OK) {
    HXP_PRINT("hxp_csi_send_resp returned error: %d\n", static_cast<int>(rc));
    return false;
  }
  return too_large || HxpSvcTestSendInd(client, reg);
}

uint32_t handle_request(void* connection, hxp_csi_req_handle req, uint32_t msg_id, void* req_c, void* cookie,
                        bool kpi) {
  if (!connection || !req_c || !cookie) {
    HXP_NULL_EXCEPTION();
    return 2;
  }
  if (kpi) send_kpi_pending();
  auto* s = static_cast<svc_state*>(cookie);
  s->ctl.release_failed = 0;
  s->ctl.reg_failed = 0;
  s->requests++;
  bool ok;
  if (!kpi && msg_id == TEST_DATA_V01) {
    ok = HxpSvcTestReqHandler(req, msg_id, req_c);
  } else if (!kpi && msg_id == TEST_DATA_IND_REG_V01) {
    ok = HxpSvcTestIndRegHandler(*static_cast<hxp_csi_client_handle*>(connection), req, msg_id, req_c);
  } else if (kpi && msg_id == TEST_LARGE_DATA_V01) {
    ok = HxpSvcKpiTestReqHandler(req, msg_id, req_c);
  } else {
    HXP_PRINT("Message ID: %d greater than maximum known message ID.", static_cast<int>(msg_id));
    return 3;
  }
  if (!ok) {
    HXP_PRINT("Failed to handle client Request");
    return 3;
  }
  if (s->ctl.release_failed || s->ctl.reg_failed) return 3;
  HXP_PRINT("Exit HxpSvcTestHandleReqCb!");
  return 0;
}

uint32_t HxpSvcTestHandleReqCb(void* connection, hxp_csi_req_handle req, uint32_t msg_id, void* req_c, uint32_t,
                               void* cookie) {
  return handle_request(connection, req, msg_id, req_c, cookie, false);
}
uint32_t HxpSvcKpiTestHandleReqCb(void* connection, hxp_csi_req_handle req, uint32_t msg_id, void* req_c,
                                  uint32_t, void* cookie) {
  return handle_request(connection, req, msg_id, req_c, cookie, true);
}

svc_state g_test_svc = {"", 1, 0, {}, 0, {}, nullptr,
                        HxpSvcTestConnectCb, HxpSvcTestDisConnectCb, HxpSvcTestHandleReqCb};
svc_state g_kpi_svc = {"Kpi", 2, 0, {}, 0, {}, nullptr,
                       HxpSvcKpiTestConnectCb, HxpSvcKpiTestDisConnectCb, HxpSvcKpiTestHandleReqCb};

// --- Registration and the serving threads ----------------------------------------------------------

uint32_t register_service(svc_state* s) {
  const hxp_service_object* svc = service_object();
  if (!svc) return HXPS_INTERNAL;
  hxp_csi_options opts{};
  opts.flags = HXPS_OPT_INSTANCE;
  opts.instance = s->instance;
  const uint32_t rc = hxp_csi_register(svc, s->connect, s->disconnect, s->request, s, &s->os, &opts, &s->handle);
  if (rc != HXPS_OK) HXP_PRINT("HXPTESTSVC: hxp_csi_register failed with errorcode %d", static_cast<int>(rc));
  return rc;
}
uint32_t HxpSvcTestRegSvc() { return register_service(&g_test_svc); }
uint32_t HxpSvcKpiTestRegSvc() { return register_service(&g_kpi_svc); }

bool unregister_service(svc_state* s) {
  if (!s->handle) {
    HXP_PRINT("ERROR : Service doesnot exist to destroy");
    return false;
  }
  const uint32_t rc = hxp_csi_unregister(s->handle);
  s->handle = 0;
  if (rc != HXPS_OK) {
    HXP_PRINT("ERROR : Failed to UnRegister test Service");
    return false;
  }
  return true;
}

uint32_t serve(svc_state* s, bool kpi) {
  HXP_PRINT(kpi ? "Inside HxpSvcKpiTestSvcThread!" : "Inside HxpSvcTestSvcThread!");
  s->os = {};
  s->os.tcb = oru_self();
  s->os.sig = kSvcSig;
  s->ctl.handling_error = 0;
  s->ctl.terminate = 0;
  const uint32_t rc = kpi ? HxpSvcKpiTestRegSvc() : HxpSvcTestRegSvc();
  if (rc != HXPS_OK || !s->handle) {
    HXP_PRINT("Failed to Register Return Sum Service!");
    s->ctl.reg_failed = 1;
    return 0;
  }
  if (kpi) mprocTestClockMax(&s->clock);
  s->ctl.reg_failed = 0;
  s->ctl.serving = 1;
  HXP_PRINT("HXPTESTSVC Service is up & running");
  for (;;) {
    HXP_PRINT("Waiting for Request!");
    oru_wait(kSvcSig);
    oru_clr_sigs(oru_self(), kSvcSig);
    if (s->ctl.terminate) {
      HXP_PRINT(kpi ? "Destroying HXP Service handle & NPA resource" : "Destroying HXP Service handle");
      unregister_service(s);
      if (kpi) {
        mprocTestClockRelease(s->clock);
        s->clock = nullptr;
      }
      s->ctl.serving = 0;
      HXP_PRINT("Service Terminated !!");
      return 0;
    }
    const uint32_t r = hxp_csi_handle_event(s->handle, &s->os);
    if (kpi) send_kpi_pending();
    if (r != HXPS_OK) {
      HXP_PRINT("Unable to handle client request, errorcode %d !", static_cast<int>(r));
      s->ctl.handling_error = 1;
      unregister_service(s);
      if (kpi) {
        mprocTestClockRelease(s->clock);
        s->clock = nullptr;
      }
      s->ctl.serving = 0;
      return 0;
    }
    s->ctl.handling_error = 0;
    HXP_PRINT("Request Dispatched to Event Handler!");
  }
}

uint32_t HxpSvcTestSvcThread(DALSYSEventHandle, void*) { return serve(&g_test_svc, false); }
uint32_t HxpSvcKpiTestSvcThread(DALSYSEventHandle, void*) { return serve(&g_kpi_svc, true); }

// --- The tests -----------------------------------------------------------------------------------

uint32_t apt_reg_unreg(uint32_t, const char*[]) {
  const hxp_service_object* svc = service_object();
  if (!svc) return TF_RESULT_FAIL;
  hxp_os_params os{};
  os.tcb = oru_self();
  os.sig = kSvcSig;
  hxp_csi_service_handle h = 0;
  const uint32_t rc = hxp_csi_register_default(svc, HxpSvcTestConnectCb, HxpSvcTestDisConnectCb,
                                               HxpSvcTestHandleReqCb, &g_test_svc, &os, &h);
  if (rc != HXPS_OK) {
    HXP_PRINT("HXPTESTSVC: hxp_csi_register failed with errorcode %d", static_cast<int>(rc));
    return TF_RESULT_FAIL;
  }
  if (hxp_csi_unregister(h) != HXPS_OK) {
    HXP_PRINT("ERROR : Failed to UnRegister test Service");
    return TF_RESULT_FAIL;
  }
  HXP_PRINT("test Service Registeration and De-Registeration SUCCEDED");
  return TF_RESULT_PASS;
}

uint32_t apt_re_reg(uint32_t, const char*[]) {
  const hxp_service_object* svc = service_object();
  if (!svc) return TF_RESULT_FAIL;
  hxp_os_params os{};
  os.tcb = oru_self();
  os.sig = kSvcSig;
  hxp_csi_service_handle first = 0, second = 0;
  uint32_t rc = hxp_csi_register_default(svc, HxpSvcTestConnectCb, HxpSvcTestDisConnectCb, HxpSvcTestHandleReqCb,
                                         &g_test_svc, &os, &first);
  if (rc != HXPS_OK) {
    HXP_PRINT("HXPTESTSVC: hxp_csi_register failed with errorcode %d", static_cast<int>(rc));
    return TF_RESULT_FAIL;
  }
  rc = hxp_csi_register_default(svc, HxpSvcTestConnectCb, HxpSvcTestDisConnectCb, HxpSvcTestHandleReqCb,
                                &g_test_svc, &os, &second);
  uint32_t result = TF_RESULT_PASS;
  if (rc != HXPS_OK) {
    HXP_PRINT("HXPTESTSVC : Attempt to register an already registered service failed with error code %d ",
              static_cast<int>(rc));
  } else {
    HXP_PRINT("ERROR : Attempt to register an already registered service was successfull");
    hxp_csi_unregister(second);
    result = TF_RESULT_FAIL;
  }
  if (hxp_csi_unregister(first) != HXPS_OK) {
    HXP_PRINT("ERROR : Failed to UnRegister test Service");
    result = TF_RESULT_FAIL;
  }
  return result;
}

uint32_t start_service(svc_state* s, DALSYSWorkLoopExecute thread) {
  svc_control& c = s->ctl;
  const bool kpi = s == &g_kpi_svc;
  if (DALSYS_EventCreate(DALSYS_EVENT_ATTR_WORKLOOP_EVENT, &c.start_event, nullptr) != DAL_SUCCESS) {
    HXP_PRINT(kpi ? "ERROR : Failed to Create ghWLHxpKpiStartSvc DalSys Event"
                  : "ERROR : Failed to Create ghWLHxpStartSvc DalSys Event");
    return TF_RESULT_FAIL;
  }
  if (DALSYS_RegisterWorkLoop(0, 10, &c.workloop, nullptr) != DAL_SUCCESS) {
    HXP_PRINT("ERROR : Workloop registeration failed ");
    DALSYS_DestroyObject(c.start_event);
    c.start_event = nullptr;
    return TF_RESULT_FAIL;
  }
  if (DALSYS_AddEventToWorkLoop(c.workloop, thread, s, c.start_event, nullptr) != DAL_SUCCESS) {
    HXP_PRINT("ERROR : Failed to Create DalSys WorkLoopto run service thread ");
    return TF_RESULT_FAIL;
  }
  if (DALSYS_EventCtrl(c.start_event, DALSYS_EVENT_CTRL_TRIGGER) != DAL_SUCCESS) {
    HXP_PRINT("ERROR : Failed to trigger workloop ");
    return TF_RESULT_FAIL;
  }
  return c.handling_error ? TF_RESULT_FAIL : TF_RESULT_PASS;
}

uint32_t terminate_service(svc_state* s) {
  svc_control& c = s->ctl;
  const bool kpi = s == &g_kpi_svc;
  HXP_PRINT("Terminating Service");
  if (!c.start_event) {
    HXP_PRINT(kpi ? "ERROR : ghWLHxpKpiStartSvc handled found to be NULL" : "ERROR : ghWLHxpStartSvc handled found to be NULL");
    return TF_RESULT_FAIL;
  }
  if (!c.workloop) {
    HXP_PRINT(kpi ? "ERROR : ghHxpSvcKpiWorkLoop handled found to be NULL" : "ERROR : ghHxpSvcWorkLoop handled found to be NULL");
    return TF_RESULT_FAIL;
  }
  c.terminate = 1;
  if (s->os.tcb) oru_set_sigs(s->os.tcb, kSvcSig);
  // The serving thread unregisters before its workloop goes: destroying the
  // workloop ends its task, which would leave the service advertised with no
  // one serving it. It gets a second at most.
  for (int i = 0; i < 100 && c.serving; ++i) apttests_sleep(10000);
  uint32_t result = TF_RESULT_PASS;
  if (DALSYS_DestroyObject(c.start_event) != DAL_SUCCESS) {
    HXP_PRINT("ERROR : Failed to destroy workloop start event");
    result = TF_RESULT_FAIL;
  }
  c.start_event = nullptr;
  if (DALSYS_DestroyWorkLoopObject(c.workloop) != DAL_SUCCESS) {
    HXP_PRINT("ERROR : Failed to destroy workloop");
    result = TF_RESULT_FAIL;
  }
  c.workloop = nullptr;
  s->os.tcb = nullptr;
  return result;
}

uint32_t apt_start(uint32_t, const char*[]) { return start_service(&g_test_svc, HxpSvcTestSvcThread); }
uint32_t apt_term(uint32_t, const char*[]) { return terminate_service(&g_test_svc); }
uint32_t apt_kpi_start(uint32_t, const char*[]) { return start_service(&g_kpi_svc, HxpSvcKpiTestSvcThread); }
uint32_t apt_kpi_term(uint32_t, const char*[]) { return terminate_service(&g_kpi_svc); }

const TF_TestAttributes kAttrs = {75, 0, 0};
const TF_TestHelp kNoParams = {"", 0, nullptr};
#define HXP_TEST(var, name, fn) \
  const TF_TestCase var = {name, reinterpret_cast<TF_AnyFunction>(fn), &kNoParams, &kAttrs, TF_KIND_SIMPLE}
HXP_TEST(kRegUnReg, "[KVT]aptHxpRegUnRegSvc", apt_reg_unreg);
HXP_TEST(kStart, "[KVT]aptHxpStartSvc", apt_start);
HXP_TEST(kTerm, "[KVT]aptHxpTermSvc", apt_term);
HXP_TEST(kReReg, "[KVT]aptHxpReRegSvc", apt_re_reg);
HXP_TEST(kKpiStart, "[KVT]aptHxpKpiStartSvc", apt_kpi_start);
HXP_TEST(kKpiTerm, "[KVT]aptHxpKpiTermSvc", apt_kpi_term);

const TF_TestCase* const kSvcTests[] = {&kRegUnReg, &kStart, &kTerm, &kReReg};
const TF_TestCase* const kKpiSvcTests[] = {&kKpiStart, &kKpiTerm};

}  // namespace

const tf_test_list tf_mproc_hxp_svc_list = {kSvcTests, 4};
const tf_test_list tf_mproc_kpi_svc_list = {kKpiSvcTests, 2};
