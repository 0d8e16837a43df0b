// The message-protocol client tests: ten functional tests against the test
// service (instance 1: synchronous, asynchronous and raw sends, transaction
// cancellation, wrong message ids, indications) and two KPI tests that measure
// latency and throughput of the large-data echo of the KPI service (instance 2)
// over message sizes from 1 to 16384 bytes.
#include <cstdlib>
#include <cstring>

#include "apttests.h"
#include "dalsys.h"
#include "fw_malloc.h"
#include "hxp_cci.h"
#include "mproc_test_helpers.h"
#include "oru.h"
#include "test_service_v01.h"
#include "tf_mproc_lists.h"
#include "timetick.h"

#define HXP_PRINT(...) DalTF_Printf(TF_PRINTF_RESERVED, __VA_ARGS__)

namespace {

constexpr oru_sigs_type kClientSig = 0x10000;
constexpr oru_sigs_type kTimerSig = 0x100000;
constexpr uint32_t kWaitUs = 60000000;
constexpr uint32_t kSyncTimeoutMs = 60000;
constexpr uint32_t kDataLen = 255;
// The service list is asked again every 10 ms, for 60 s at most.
constexpr uint32_t kListRetryUs = 10000;
constexpr uint32_t kListTries = 6000;

const uint32_t kPairAttrs[2] = {0, DALSYS_EVENT_ATTR_TIMEOUT_EVENT};

struct stored_response {
  uint32_t result, error;
  uint8_t data_valid;
  uint32_t data_len;
  uint8_t data[TEST_MED_DATA_SIZE_V01];
};
stored_response g_resp;
volatile bool g_cb_error;
volatile bool g_raw_decode_ok = true;
struct ind_counter {
  volatile uint32_t received, expected;
  volatile bool error;
};
ind_counter g_ind;

// --- Connection ------------------------------------------------------------------------------

struct connection {
  hxp_os_params os = {};
  hxp_client_type notifier = 0;
  hxp_client_type client = 0;
  DALSYSEventHandle pair[2] = {};
  bool pair_made = false;
  const hxp_service_object* svc = nullptr;
  bool kpi = false;
  ~connection() { release(); }
  bool make_pair() {
    const uint32_t r = mprocTestCreateEventObj(pair, kPairAttrs, 2);
    if (r != 0) HXP_PRINT("Error code %d : Nothing to be cleaned", static_cast<int>(r));
    return pair_made = r == 0;
  }
  bool release() {
    bool ok = true;
    if (notifier) {
      const int32_t r = hxp_client_release(notifier);
      if (r != HXP_NO_ERR) HXP_PRINT("HXPTESTSVC:Failed to notifier handle %d", static_cast<int>(r)), ok = false;
      notifier = 0;
    }
    if (client) {
      const int32_t r = hxp_client_release(client);
      if (r != HXP_NO_ERR) HXP_PRINT("HXPTESTSVC:Failed to release client handle %d", static_cast<int>(r)), ok = false;
      client = 0;
    }
    if (pair_made) mprocTestDestroyEventObj(pair, 2);
    pair_made = false;
    return ok;
  }
};

void fill_os(hxp_os_params* os) {
  *os = {};
  os->tcb = oru_self();
  os->sig = kClientSig;
  os->timer_sig = kTimerSig;
}

const hxp_service_object* service_object() {
  const hxp_service_object* svc = test_get_service_object_v01(1, 5, 5);
  if (!svc) HXP_PRINT("HXPTESTSVC: test_get_service_object_v01 returned NULL service object");
  return svc;
}

bool connect(connection* c, uint32_t instance, hxp_client_ind_cb ind_cb) {
  c->svc = service_object();
  if (!c->svc) return false;
  fill_os(&c->os);
  int32_t r = hxp_client_notifier_init(c->svc, &c->os, &c->notifier);
  if (r != HXP_NO_ERR) {
    HXP_PRINT("HXPTESTSVC:Failed to register notifier for a service %d", static_cast<int>(r));
    c->release();
    return false;
  }
  uint32_t services = 0;
  uint32_t tries = 0;
  for (; (r = hxp_client_get_service_list(c->svc, nullptr, nullptr, &services)) != HXP_NO_ERR; ++tries) {
    if (tries + 1 >= kListTries) break;
    apttests_sleep(kListRetryUs);
  }
  HXP_PRINT("HXPTESTSVC : hxp_client_get_service_list() returned %d iNumSvc = %d", static_cast<int>(r),
            static_cast<int>(services));
  hxp_service_info info = {};
  if (r == HXP_NO_ERR) r = hxp_client_get_service_by_instance(c->svc, instance, &info);
  if (r != HXP_NO_ERR) {
    HXP_PRINT(c->kpi ? "HXPTESTSVC:Failed to fetch service list %d" : "HXPTESTSVC:Failed to find specific instance of service %d",
              static_cast<int>(r));
    return false;
  }
  r = hxp_client_init(&info, c->svc, ind_cb, c->pair, &c->os, &c->client);
  if (r != HXP_NO_ERR) {
    HXP_PRINT("HXPTESTSVC:Failed to initialize client connection %d", static_cast<int>(r));
    c->client = 0;
    return false;
  }
  HXP_PRINT("HXPTESTSVC : Connection to HXP Test Service established");
  return true;
}

// Waits on a pair: true when its callback triggered it in time.
bool wait_pair(DALSYSEventHandle* pair, uint32_t us) {
  uint32_t idx = 0;
  const DALResult r = DALSYS_EventMultipleWait(pair, 2, us, &idx);
  if (r != DAL_SUCCESS) {
    HXP_PRINT("DalSys Event Wait Failed with error code : %d ", static_cast<int>(r));
    return false;
  }
  DALSYS_EventCtrl(pair[0], DALSYS_EVENT_CTRL_RESET);
  return true;
}

void trigger(DALSYSEventHandle* pair, volatile bool* error_flag) {
  const DALResult r = DALSYS_EventCtrl(pair[0], DALSYS_EVENT_CTRL_TRIGGER);
  if (r != DAL_SUCCESS) {
    *error_flag = true;
    HXP_PRINT("DalSys Event Signal Failed with error code : %d ", static_cast<int>(r));
  }
}

// --- Requests, responses and their verification ------------------------------------------

void fill_request(test_data_req_msg_v01* req, uint32_t n) {
  std::memset(req, 0, sizeof *req);
  req->data.data_len = n;
  for (uint32_t i = 0; i < n; ++i) req->data.data[i] = static_cast<uint8_t>(i % 256);
}

void store(const test_data_resp_msg_v01* resp) {
  g_resp.result = static_cast<uint32_t>(resp->resp.result);
  g_resp.error = static_cast<uint32_t>(resp->resp.error);
  g_resp.data_valid = resp->data_valid;
  g_resp.data_len = resp->data.data_len <= sizeof g_resp.data ? resp->data.data_len : 0;
  std::memcpy(g_resp.data, resp->data.data, g_resp.data_len);
}

bool verify(const test_data_req_msg_v01* req) {
  bool ok = true;
  if (g_resp.result || g_resp.error) {
    HXP_PRINT("HXPTESTSVC : Message Response returned with result %d and error %d", static_cast<int>(g_resp.result),
              static_cast<int>(g_resp.error));
    ok = false;
  } else if (g_resp.data_valid) {
    for (uint32_t i = 0; i < req->data.data_len; ++i) {
      const uint8_t got = i < g_resp.data_len ? g_resp.data[i] : 0;
      if (got != req->data.data[i]) {
        HXP_PRINT("HXPTESTSVC : Message Verification Failed, expected  : %d , received : %d",
                  static_cast<int>(req->data.data[i]), static_cast<int>(got));
        ok = false;
        break;
      }
    }
  }
  std::memset(&g_resp, 0, sizeof g_resp);
  return ok;
}

void HxpClntTestAsyncRxCb(hxp_client_type, uint32_t msg_id, void* resp, uint32_t, void* data, int32_t result) {
  if (result != HXP_NO_ERR) {
    HXP_PRINT("HXPC FW Returned client request with Error code %d", static_cast<int>(result));
    return;
  }
  if (msg_id == TEST_DATA_V01) {
    HXP_PRINT("HXPTESTSVC : Response recieved for client async request");
    store(static_cast<const test_data_resp_msg_v01*>(resp));
  } else if (msg_id == TEST_DATA_IND_REG_V01) {
    HXP_PRINT("Response recieved for indication reg. request");
    const auto* r = static_cast<const test_name_resp_msg_v01*>(resp);
    g_resp.result = static_cast<uint32_t>(r->resp.result);
    g_resp.error = static_cast<uint32_t>(r->resp.error);
  } else {
    HXP_PRINT("Unidentified Response");
  }
  trigger(static_cast<DALSYSEventHandle*>(data), &g_cb_error);
}

void HxpClntTestRawAsyncRxCb(hxp_client_type client, uint32_t msg_id, void* buf, uint32_t len, void* data,
                             int32_t result) {
  if (result != HXP_NO_ERR) {
    HXP_PRINT("HXPC FW Returned client request with Error code %d", static_cast<int>(result));
    return;
  }
  if (msg_id == TEST_DATA_V01) {
    HXP_PRINT("HXPTESTSVC : Response recieved for client raw async request");
    auto* resp = static_cast<test_data_resp_msg_v01*>(calloc(1, sizeof(test_data_resp_msg_v01)));
    if (resp && hxp_client_message_decode(client, HXP_IDL_RESPONSE, TEST_DATA_V01, buf, len, resp, sizeof *resp) ==
                    HXP_NO_ERR) {
      store(resp);
    } else {
      HXP_PRINT("Indication Msg Decoding Failed");
      g_raw_decode_ok = false;
    }
    free(resp);
  } else {
    HXP_PRINT("Unidentified Response");
  }
  trigger(static_cast<DALSYSEventHandle*>(data), &g_cb_error);
}

void HxpClntTestIndCb(hxp_client_type client, uint32_t msg_id, void* ind, uint32_t len, void* data) {
  auto* s = static_cast<test_data_ind_msg_v01*>(calloc(1, sizeof(test_data_ind_msg_v01)));
  if (!s || hxp_client_message_decode(client, HXP_IDL_INDICATION, msg_id, ind, len, s, sizeof *s) != HXP_NO_ERR) {
    HXP_PRINT("Indication Msg Decoding Failed");
    g_ind.error = true;
  } else if (s->sum_valid) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < s->data.data_len && i < sizeof s->data.data; ++i) sum += s->data.data[i];
    if (sum != s->sum) {
      HXP_PRINT("Indication message verification Failed ");
      g_ind.error = true;
    }
  }
  free(s);
  g_ind.received = g_ind.received + 1;
  HXP_PRINT("Number of Indication received so far %d", static_cast<int>(g_ind.received));
  if (g_ind.received == g_ind.expected) {
    g_ind.received = 0;
    trigger(static_cast<DALSYSEventHandle*>(data), &g_cb_error);
  }
}

// A set callback-error flag fails the test and is cleared.
bool callback_clean() {
  if (!g_cb_error) return true;
  g_cb_error = false;
  return false;
}

// --- The functional tests ----------------------------------------------------------------------

uint32_t result(bool ok) { return ok ? TF_RESULT_PASS : TF_RESULT_FAIL; }

uint32_t reg_notifier(uint32_t, const char*[]) {
  const hxp_service_object* svc = service_object();
  if (!svc) return TF_RESULT_FAIL;
  hxp_os_params os;
  fill_os(&os);
  hxp_client_type notifier = 0;
  int32_t r = hxp_client_notifier_init(svc, &os, &notifier);
  if (r != HXP_NO_ERR) {
    HXP_PRINT("HXPTESTSVC:Failed to register notifier for a service %d", static_cast<int>(r));
    if (notifier) hxp_client_release(notifier);
    return TF_RESULT_FAIL;
  }
  r = hxp_client_release(notifier);
  if (r != HXP_NO_ERR) HXP_PRINT("HXPTESTSVC:Failed to release connection %d", static_cast<int>(r));
  return result(r == HXP_NO_ERR);
}

// The request and response of one exchange, on the heap (8 KiB each).
struct exchange {
  test_data_req_msg_v01* req = static_cast<test_data_req_msg_v01*>(calloc(1, sizeof(test_data_req_msg_v01)));
  test_data_resp_msg_v01* resp = static_cast<test_data_resp_msg_v01*>(calloc(1, sizeof(test_data_resp_msg_v01)));
  ~exchange() {
    free(req);
    free(resp);
  }
  bool ok() const {
    if (!req || !resp) HXP_PRINT("Error allocating memory for response msg, malloc returned");
    return req && resp;
  }
};

// Sends asynchronously with `msg_id`; the send's result.
int32_t send_async(connection* c, exchange* x, uint32_t msg_id, hxp_txn_handle* txn) {
  HXP_PRINT("HXPTESTSVC : Sending async messages with data size %d bytes", static_cast<int>(x->req->data.data_len));
  return hxp_client_send_msg_async(c->client, msg_id, x->req, sizeof *x->req, x->resp, sizeof *x->resp,
                                   HxpClntTestAsyncRxCb, c->pair, txn);
}

bool async_exchange(connection* c, exchange* x, hxp_txn_handle* txn) {
  const int32_t r = send_async(c, x, TEST_DATA_V01, txn);
  if (r != HXP_NO_ERR) {
    HXP_PRINT("HXPTESTSVC:Failed to send async msg %d", static_cast<int>(r));
    return false;
  }
  if (!wait_pair(c->pair, kWaitUs)) return false;
  return callback_clean() && verify(x->req);
}

uint32_t send_async_msg(uint32_t, const char*[]) {
  connection c;
  exchange x;
  if (!x.ok() || !c.make_pair() || !connect(&c, 1, HxpClntTestIndCb)) return TF_RESULT_FAIL;
  fill_request(x.req, kDataLen);
  hxp_txn_handle txn = nullptr;
  const bool ok = async_exchange(&c, &x, &txn);
  return result(c.release() && ok);
}

uint32_t send_sync_msg(uint32_t, const char*[]) {
  connection c;
  exchange x;
  if (!x.ok() || !c.make_pair() || !connect(&c, 1, HxpClntTestIndCb)) return TF_RESULT_FAIL;
  fill_request(x.req, kDataLen);
  HXP_PRINT("HXPTESTSVC : Sending sync messages with data size %d bytes", static_cast<int>(kDataLen));
  const int32_t r = hxp_client_send_msg_sync(c.client, TEST_DATA_V01, x.req, sizeof *x.req, x.resp, sizeof *x.resp,
                                             kSyncTimeoutMs);
  bool ok = r == HXP_NO_ERR;
  if (!ok) HXP_PRINT("HXPTESTSVC:Failed to complete sync msg call %d", static_cast<int>(r));
  if (ok) {
    store(x.resp);
    ok = verify(x.req);
  }
  return result(c.release() && ok);
}

bool whole(const char* s, uint32_t* out) {
  if (!s || !*s) return false;
  uint64_t v = 0;
  for (const char* p = s; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + static_cast<uint32_t>(*p - '0');
    if (v > 0xFFFFFFFFu) return false;
  }
  *out = static_cast<uint32_t>(v);
  return true;
}

uint32_t verify_ind(uint32_t argc, const char* argv[]) {
  if (argc != 3 || !argv) {
    HXP_PRINT("[KVT]Number of input parameters incorrect: exp %d got %d", 3, static_cast<int>(argc));
    return TF_RESULT_BAD_PARAMS;
  }
  uint32_t count = 0, size = 0, delay = 0;
  if (!whole(argv[0], &count) || count == 0) {
    HXP_PRINT("ERROR : Message Decoding Failed OR Number of Indication requested must be greater then 0, found : %d",
              static_cast<int>(count));
    return TF_RESULT_BAD_PARAMS;
  }
  if (!whole(argv[1], &size) || size == 0) {
    HXP_PRINT("ERROR : Message Decoding Failed OR Indication size requested must be greater then 0 and multiple of %d, "
              "found : %d",
              1, static_cast<int>(size));
    return TF_RESULT_BAD_PARAMS;
  }
  if (!whole(argv[2], &delay)) {
    HXP_PRINT("ERROR : Unable to parse all integer in char array");
    return TF_RESULT_BAD_PARAMS;
  }
  connection c;
  if (!c.make_pair() || !connect(&c, 1, HxpClntTestIndCb)) return TF_RESULT_FAIL;
  test_data_ind_reg_req_msg_v01 reg = {};
  reg.num_inds_valid = 1;
  reg.num_inds = static_cast<uint16_t>(count);
  reg.ind_size_valid = 1;
  reg.ind_size = static_cast<uint16_t>(size);
  if (delay) {
    reg.ind_delay_valid = 1;
    reg.ind_delay = static_cast<uint16_t>(delay);
  }
  g_ind = {0, reg.num_inds, false};
  HXP_PRINT("HXPTESTSVC : HXP client configured to recieve  - %d Indication msg of %d bytes with %d delay between two "
            "messages",
            static_cast<int>(reg.num_inds), static_cast<int>(reg.ind_size), static_cast<int>(reg.ind_delay));
  DALSYSEventHandle reg_pair[2] = {};
  if (mprocTestCreateEventObj(reg_pair, kPairAttrs, 2) != 0) return TF_RESULT_FAIL;
  auto* resp = static_cast<test_name_resp_msg_v01*>(calloc(1, sizeof(test_name_resp_msg_v01)));
  bool ok = resp != nullptr;
  if (ok) {
    HXP_PRINT("HXPTESTSVC : Sending indication reg. messages as configured by client");
    hxp_txn_handle txn = nullptr;
    const int32_t r = hxp_client_send_msg_async(c.client, TEST_DATA_IND_REG_V01, &reg, sizeof reg, resp, sizeof *resp,
                                                HxpClntTestAsyncRxCb, reg_pair, &txn);
    if (r != HXP_NO_ERR) {
      HXP_PRINT("HXPTESTSVC:Failed to send async indication registration msg %d", static_cast<int>(r));
      ok = false;
    }
  }
  ok = ok && wait_pair(reg_pair, kWaitUs) && callback_clean();
  if (ok && (g_resp.result != 0 || g_resp.error != 0)) {
    // Either a failed result or an error is a refusal.
    HXP_PRINT("HXPTESTSVC : Indication Registration Failed, gRespStatus.result : %d , gRespStatus.error : %d",
              static_cast<int>(g_resp.result), static_cast<int>(g_resp.error));
    ok = false;
  } else if (ok) {
    HXP_PRINT("HXPTESTSVC : Indication reg. positive ack. recieved");
  }
  std::memset(&g_resp, 0, sizeof g_resp);
  if (ok) {
    const uint64_t us = uint64_t{reg.num_inds} * reg.ind_delay + kWaitUs;
    ok = wait_pair(c.pair, us > 0xFFFFFFF0u ? 0xFFFFFFF0u : static_cast<uint32_t>(us)) && !g_ind.error;
  }
  if (!ok) g_ind = {0, 0, false};
  free(resp);
  mprocTestDestroyEventObj(reg_pair, 2);
  return result(c.release() && ok);
}

bool raw_lengths(const hxp_service_object* svc, uint32_t* req_len, uint32_t* resp_len) {
  if (hxp_idl_get_max_message_len(svc, HXP_IDL_REQUEST, TEST_DATA_V01, req_len) != 0 ||
      hxp_idl_get_max_message_len(svc, HXP_IDL_RESPONSE, TEST_DATA_V01, resp_len) != 0) {
    HXP_PRINT("HXPTESTSVC: hxp_idl_get_max_message_len for msg failed");
    return false;
  }
  return true;
}

struct raw_buffers {
  void* req = nullptr;
  void* resp = nullptr;
  uint32_t req_len = 0, resp_len = 0, encoded = 0;
  ~raw_buffers() {
    free(req);
    free(resp);
  }
  bool make(connection* c, const test_data_req_msg_v01* msg) {
    if (!raw_lengths(c->svc, &req_len, &resp_len)) return false;
    req = malloc(req_len);
    resp = malloc(resp_len);
    if (!req || !resp) {
      HXP_PRINT("Error allocating buffer, malloc returned %d ", 0);
      return false;
    }
    if (hxp_client_message_encode(c->client, HXP_IDL_REQUEST, TEST_DATA_V01, msg, sizeof *msg, req, req_len,
                                  &encoded) != HXP_NO_ERR) {
      HXP_PRINT("HXPTESTSVC: message encoding failed ");
      return false;
    }
    return true;
  }
};

// A failed raw decode fails the test; the flag is set back.
bool raw_decoded() {
  const bool ok = g_raw_decode_ok;
  g_raw_decode_ok = true;
  return ok;
}

uint32_t send_raw_async(uint32_t, const char*[]) {
  connection c;
  exchange x;
  raw_buffers b;
  if (!x.ok() || !c.make_pair() || !connect(&c, 1, HxpClntTestIndCb)) return TF_RESULT_FAIL;
  fill_request(x.req, kDataLen);
  bool ok = b.make(&c, x.req);
  if (ok) {
    HXP_PRINT("HXPTESTSVC : Sending async raw messages with data size %d bytes", static_cast<int>(kDataLen));
    hxp_txn_handle txn = nullptr;
    const int32_t r = hxp_client_send_raw_msg_async(c.client, TEST_DATA_V01, b.req, b.encoded, b.resp, b.resp_len,
                                                    HxpClntTestRawAsyncRxCb, c.pair, &txn);
    if (r != HXP_NO_ERR) HXP_PRINT("HXPTESTSVC:Failed to send async msg %d", static_cast<int>(r));
    ok = r == HXP_NO_ERR && wait_pair(c.pair, kWaitUs) && callback_clean();
    ok = raw_decoded() && ok && verify(x.req);
  }
  return result(c.release() && ok);
}

uint32_t send_raw_sync(uint32_t, const char*[]) {
  connection c;
  exchange x;
  raw_buffers b;
  if (!x.ok() || !c.make_pair() || !connect(&c, 1, HxpClntTestIndCb)) return TF_RESULT_FAIL;
  fill_request(x.req, kDataLen);
  bool ok = b.make(&c, x.req);
  if (ok) {
    HXP_PRINT("HXPTESTSVC : Sending sync raw messages with data size %d bytes", static_cast<int>(kDataLen));
    uint32_t got = 0;
    int32_t r = hxp_client_send_raw_msg_sync(c.client, TEST_DATA_V01, b.req, b.encoded, b.resp, b.resp_len, &got,
                                             kSyncTimeoutMs);
    if (r != HXP_NO_ERR) HXP_PRINT("HXPTESTSVC:Failed to complete sync msg call %d", static_cast<int>(r));
    if (r == HXP_NO_ERR) {
      r = hxp_client_message_decode(c.client, HXP_IDL_RESPONSE, TEST_DATA_V01, b.resp, got, x.resp, sizeof *x.resp);
      if (r != HXP_NO_ERR) HXP_PRINT("Indication Msg Decoding Failed");
    }
    ok = r == HXP_NO_ERR;
    if (ok) {
      store(x.resp);
      ok = verify(x.req);
    }
  }
  return result(c.release() && ok);
}

uint32_t delete_incomplete(uint32_t, const char*[]) {
  connection c;
  exchange x;
  if (!x.ok() || !c.make_pair() || !connect(&c, 1, HxpClntTestIndCb)) return TF_RESULT_FAIL;
  fill_request(x.req, kDataLen);
  hxp_txn_handle txn = nullptr;
  int32_t r = send_async(&c, &x, TEST_DATA_V01, &txn);
  bool ok = r == HXP_NO_ERR;
  if (!ok) HXP_PRINT("HXPTESTSVC:Failed to send async msg %d", static_cast<int>(r));
  if (ok) {
    r = hxp_client_delete_async_txn(c.client, txn);
    uint32_t idx = 0;
    // The cancelled transaction's callback never runs: the wait times out.
    const DALResult w = DALSYS_EventMultipleWait(c.pair, 2, kWaitUs, &idx);
    ok = r == HXP_NO_ERR && w == DAL_ERROR_TIMEOUT && callback_clean();
    if (ok) HXP_PRINT("HXPTESTSVC : hxp_client_delete_async_txn successfully cancelled the transaction");
  }
  std::memset(&g_resp, 0, sizeof g_resp);
  return result(c.release() && ok);
}

uint32_t delete_complete(uint32_t, const char*[]) {
  connection c;
  exchange x;
  if (!x.ok() || !c.make_pair() || !connect(&c, 1, HxpClntTestIndCb)) return TF_RESULT_FAIL;
  fill_request(x.req, kDataLen);
  hxp_txn_handle txn = nullptr;
  bool ok = async_exchange(&c, &x, &txn);
  if (ok) {
    const int32_t r = hxp_client_delete_async_txn(c.client, txn);
    if (r != HXP_NO_ERR) {
      HXP_PRINT("HXPTESTSVC :Attempt to delete completed txn failed as expeceted with error code:  %d",
                static_cast<int>(r));
    } else {
      HXP_PRINT("HXPTESTSVC:Attempt to delete completed txn was successfull %d", static_cast<int>(r));
      ok = false;
    }
  }
  return result(c.release() && ok);
}

uint32_t invalid_id(uint32_t msg_id) {
  connection c;
  exchange x;
  if (!x.ok() || !c.make_pair() || !connect(&c, 1, HxpClntTestIndCb)) return TF_RESULT_FAIL;
  fill_request(x.req, kDataLen);
  hxp_txn_handle txn = nullptr;
  const int32_t r = send_async(&c, &x, msg_id, &txn);
  bool ok = r != HXP_NO_ERR;
  if (!ok) {
    HXP_PRINT("HXPTESTSVC : Attempt to send async message with invalidmessage id was successfull %d",
              static_cast<int>(r));
  } else {
    uint32_t idx = 0;
    ok = DALSYS_EventMultipleWait(c.pair, 2, kWaitUs, &idx) == DAL_ERROR_TIMEOUT;
    if (ok) HXP_PRINT("Attempt to send async message failed with error code %d as expected", static_cast<int>(r));
  }
  std::memset(&g_resp, 0, sizeof g_resp);
  return result(c.release() && ok);
}
uint32_t invalid_id_in_range(uint32_t, const char*[]) { return invalid_id(TEST_FIXED_V01); }
uint32_t invalid_id_out_of_range(uint32_t, const char*[]) { return invalid_id(100); }

// --- KPI ------------------------------------------------------------------------------------------

constexpr uint32_t kKpiLargest = 32500;
constexpr uint32_t kKpiSpacedAbove = 8192;
constexpr uint32_t kKpiSpacingUs = 10000;
constexpr uint32_t kKpiWaitUs = 100000000;
constexpr uint32_t kKpiSyncTimeoutMs = 100000;

struct kpi_state {
  volatile bool cb_error;
  volatile uint32_t pending, errors;
  volatile uint64_t verify_us;  // accumulated by the callbacks
  uint64_t handed_over;
};
kpi_state g_kpi;
DalDeviceHandle* g_timetick;
test_large_data_req_msg_v01* g_kpi_req;

uint32_t ticks_now() {
  uint32_t t = 0;
  if (!g_timetick || DalTimetick_GetTimetick(g_timetick, &t) != DAL_SUCCESS) {
    HXP_PRINT("[KVT]DalTimetick_Get:Failed to get the counter value");
    return 0;
  }
  return t;
}
uint64_t ticks_to_us(uint32_t ticks) {
  uint32_t us = 0;
  if (DalTimetick_CvtFromTimetick32(g_timetick, ticks, T_USEC, &us) != DAL_SUCCESS) {
    HXP_PRINT("[KVT]DalTimetick_CvtFromTimetick32:Failed to convert the ticks to microseconds");
    return 0;
  }
  return us;
}

// The response against the request pattern; the time it took in microseconds.
uint64_t kpi_verify(const test_large_data_resp_msg_v01* resp, bool* failed) {
  const uint32_t t0 = ticks_now();
  *failed = false;
  if (resp->resp.result || resp->resp.error) {
    HXP_PRINT("HXPTESTSVC : Message Response returned with result %d and error %d", static_cast<int>(resp->resp.result),
              static_cast<int>(resp->resp.error));
    *failed = true;
  } else if (!resp->data_valid || resp->data.data_len != g_kpi_req->data.data_len) {
    // A short or missing echo differs at its first missing byte.
    const uint32_t at = resp->data_valid ? resp->data.data_len : 0;
    HXP_PRINT("HXPTESTSVC : Message Verification Failed, expected  : %d , received : %d",
              static_cast<int>(at < g_kpi_req->data.data_len ? g_kpi_req->data.data[at] : 0), -1);
    *failed = true;
  } else {
    for (uint32_t i = 0; i < g_kpi_req->data.data_len; ++i) {
      const uint8_t got = resp->data.data[i];
      if (got != g_kpi_req->data.data[i]) {
        HXP_PRINT("HXPTESTSVC : Message Verification Failed, expected  : %d , received : %d",
                  static_cast<int>(g_kpi_req->data.data[i]), static_cast<int>(got));
        *failed = true;
        break;
      }
    }
  }
  return ticks_to_us(ticks_now() - t0);
}

void HxpKpiClntTestIndCb(hxp_client_type, uint32_t, void*, uint32_t, void*) {
  HXP_PRINT("Dummy HxpKpiClntTestIndCb");
}

void HxpKpiClntTestAsyncRxCb(hxp_client_type, uint32_t msg_id, void* resp, uint32_t, void* data, int32_t result) {
  if (result != HXP_NO_ERR) {
    HXP_PRINT("HXPC FW Returned client request with Error code %d", static_cast<int>(result));
    return;
  }
  if (msg_id != TEST_LARGE_DATA_V01) {
    HXP_PRINT("Unidentified Response");
    return;
  }
  bool failed = false;
  g_kpi.verify_us = g_kpi.verify_us + kpi_verify(static_cast<const test_large_data_resp_msg_v01*>(resp), &failed);
  if (failed) g_kpi.errors = g_kpi.errors + 1;
  g_kpi.pending = g_kpi.pending - 1;
  if (g_kpi.pending == 0) {
    g_kpi.handed_over = g_kpi.verify_us;
    g_kpi.verify_us = 0;
    trigger(static_cast<DALSYSEventHandle*>(data), &g_kpi.cb_error);
  }
}

bool attach_timetick() {
  if (g_timetick) return true;
  if (DAL_StringDeviceAttach("SystemTimer", &g_timetick) != DAL_SUCCESS) {
    HXP_PRINT("[KVT]DalTimetick_Attach: Timetick device attach failed");
    g_timetick = nullptr;
    return false;
  }
  if (DalTimetick_Enable(g_timetick, 1) != DAL_SUCCESS) {
    HXP_PRINT("[KVT]DalTimetick_Enable:Failed to enable the counter");
    return false;
  }
  return true;
}

// One size: N requests of S bytes, asynchronous or synchronous; the elapsed
// milliseconds without the time spent verifying.
bool kpi_round(connection* c, test_large_data_resp_msg_v01* resp, uint32_t n, uint32_t size, bool async,
               float* elapsed_ms) {
  if (!attach_timetick()) return false;
  g_kpi_req->data.data_len = size;
  for (uint32_t i = 0; i < size; ++i) g_kpi_req->data.data[i] = static_cast<uint8_t>(i % 256);
  const uint32_t t0 = ticks_now();
  uint64_t verify_us = 0;
  if (async) {
    g_kpi.pending = n;
    g_kpi.cb_error = false;
    for (uint32_t i = 0; i < n; ++i) {
      hxp_txn_handle txn = nullptr;
      const int32_t r = hxp_client_send_msg_async(c->client, TEST_LARGE_DATA_V01, g_kpi_req, sizeof *g_kpi_req, resp,
                                                  sizeof *resp, HxpKpiClntTestAsyncRxCb, c->pair, &txn);
      if (r != HXP_NO_ERR) {
        HXP_PRINT("HXPTESTSVC:Failed to send async msg %d", static_cast<int>(r));
        DALSYS_EventCtrl(c->pair[0], DALSYS_EVENT_CTRL_RESET);
        return false;
      }
      if (size > kKpiSpacedAbove) DALSYS_BusyWait(kKpiSpacingUs);
    }
    if (!wait_pair(c->pair, kKpiWaitUs)) {
      HXP_PRINT("HXPTESTSVC:Pending Response %d", static_cast<int>(g_kpi.pending));
      HXP_PRINT("Error count : %d ", static_cast<int>(g_kpi.errors));
      DALSYS_EventCtrl(c->pair[0], DALSYS_EVENT_CTRL_RESET);
      return false;
    }
    if (g_kpi.errors) HXP_PRINT("Error count : %d ", static_cast<int>(g_kpi.errors));
    verify_us = g_kpi.handed_over;
  } else {
    for (uint32_t i = 0; i < n; ++i) {
      const int32_t r = hxp_client_send_msg_sync(c->client, TEST_LARGE_DATA_V01, g_kpi_req, sizeof *g_kpi_req, resp,
                                                 sizeof *resp, kKpiSyncTimeoutMs);
      if (r != HXP_NO_ERR) {
        HXP_PRINT("HXPTESTSVC:Failed to complete sync msg call %d", static_cast<int>(r));
        return false;
      }
      bool failed = false;
      verify_us += kpi_verify(resp, &failed);
      if (failed) g_kpi.errors = g_kpi.errors + 1;
    }
  }
  const uint64_t us = ticks_to_us(ticks_now() - t0);
  *elapsed_ms = static_cast<float>(static_cast<double>(us > verify_us ? us - verify_us : 0) / 1000.0);
  return true;
}

uint32_t kpi_run(uint32_t argc, const char* argv[], bool async) {
  if (argc != 1 || !argv) {
    HXP_PRINT("[KVT]Number of input parameters incorrect: exp %d got %d", 1, static_cast<int>(argc));
    return TF_RESULT_BAD_PARAMS;
  }
  uint32_t n = 0;
  if (!whole(argv[0], &n)) {
    HXP_PRINT("ERROR : Message Decoding Failed");
    return TF_RESULT_BAD_PARAMS;
  }
  if (n == 0) {
    HXP_PRINT("ERROR : Number of loops should be greater then zero");
    return TF_RESULT_BAD_PARAMS;
  }
  npa_client_handle clock = nullptr;
  mprocTestClockMax(&clock);
  connection c;
  c.kpi = true;
  g_kpi = {};
  bool ok = c.make_pair() && connect(&c, 2, HxpKpiClntTestIndCb);
  g_kpi_req = ok ? static_cast<test_large_data_req_msg_v01*>(calloc(1, sizeof(test_large_data_req_msg_v01))) : nullptr;
  auto* resp = ok ? static_cast<test_large_data_resp_msg_v01*>(calloc(1, sizeof(test_large_data_resp_msg_v01))) : nullptr;
  if (ok && (!g_kpi_req || !resp)) {
    HXP_PRINT("Error allocating memory for response msg, malloc returned");
    ok = false;
  }
  if (ok) {
    mproc_perf_result perf = {};
    mprocTestPrintPerf(&perf, 1);
    for (uint32_t size = 1; ok && size <= kKpiLargest; size *= 2) {
      float elapsed = 0;
      ok = kpi_round(&c, resp, n, size, async, &elapsed);
      if (ok) {
        mprocTestComputePerf(n, size, elapsed, 0, &perf);
        mprocTestPrintPerf(&perf, 2);
      }
    }
  }
  free(resp);
  free(g_kpi_req);
  g_kpi_req = nullptr;
  ok = c.release() && ok;
  g_kpi = {};
  mprocTestClockRelease(clock);
  return result(ok);
}
uint32_t kpi_async(uint32_t argc, const char* argv[]) { return kpi_run(argc, argv, true); }
uint32_t kpi_sync(uint32_t argc, const char* argv[]) { return kpi_run(argc, argv, false); }

// --- The lists ------------------------------------------------------------------------------------

const TF_TestAttributes kAttrs = {75, 0, 0};
const TF_TestHelp kNoParams = {"", 0, nullptr};
const TF_ParamDesc kIndParams[] = {{"2", "Number of Indications", nullptr},
                                   {"2", "Indication Message Size(bytes)", nullptr},
                                   {"2", "Delay(us)", nullptr}};
const TF_ParamDesc kKpiParams[] = {{"2", "Number of Msgs", nullptr}};
const TF_TestHelp kIndHelp = {"", 3, kIndParams};
const TF_TestHelp kKpiHelp = {"", 1, kKpiParams};

#define CLNT_TEST(var, name, fn, help) \
  const TF_TestCase var = {name, reinterpret_cast<TF_AnyFunction>(fn), &help, &kAttrs, TF_KIND_SIMPLE}
CLNT_TEST(kRegNotifier, "[KVT]aptHxpClntRegNotifier", reg_notifier, kNoParams);
CLNT_TEST(kAsync, "[KVT]aptHxpClntSendAsyncMsg", send_async_msg, kNoParams);
CLNT_TEST(kSync, "[KVT]aptHxpClntSendSyncMsg", send_sync_msg, kNoParams);
CLNT_TEST(kVerifyInd, "[KVT]aptHxpClntVerifyInd", verify_ind, kIndHelp);
CLNT_TEST(kRawAsync, "[KVT]aptHxpClntSendRawAsyncMsg", send_raw_async, kNoParams);
CLNT_TEST(kRawSync, "[KVT]aptHxpClntSendRawSyncMsg", send_raw_sync, kNoParams);
CLNT_TEST(kDltIncompl, "[KVT]aptHxpClntDltIncomplTxn", delete_incomplete, kNoParams);
CLNT_TEST(kDltCompl, "[KVT]aptHxpClntDltComplTxn", delete_complete, kNoParams);
CLNT_TEST(kInvInRange, "[KVT]aptHxpClntInvMsgIdInRange", invalid_id_in_range, kNoParams);
CLNT_TEST(kInvOfRange, "[KVT]aptHxpClntInvMsgIdOfRange", invalid_id_out_of_range, kNoParams);
CLNT_TEST(kKpiAsync, "[KVT]aptHxpClntKpiSendAsyncMsg", kpi_async, kKpiHelp);
CLNT_TEST(kKpiSync, "[KVT]aptHxpClntKpiSendSyncMsg", kpi_sync, kKpiHelp);

const TF_TestCase* const kClientTests[] = {&kRegNotifier, &kAsync,    &kSync,     &kVerifyInd, &kRawAsync,
                                           &kRawSync,     &kDltIncompl, &kDltCompl, &kInvInRange, &kInvOfRange};
const TF_TestCase* const kKpiClientTests[] = {&kKpiAsync, &kKpiSync};

}  // namespace

const tf_test_list tf_mproc_hxp_clnt_list = {kClientTests, 10};
const tf_test_list tf_mproc_kpi_clnt_list = {kKpiClientTests, 2};
