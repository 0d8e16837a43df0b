// The diag front end of the test framework: one subsystem command (75, this
// processor's code) whose mode byte selects list, help, run, status, stop,
// output, info, list walk or start list; each request becomes one call of the
// framework's interface and its result one reply. Every length and offset of a
// request is checked against the packet before it is read.
#include "daltf_diag.h"

#include <cstring>

#include "daltf.h"
#include "diagpkt.h"
#include "msg_const.h"
#include "tf_internal.h"
#include "tf_sample_tests.h"

namespace {

uint32_t g_started;
DalDeviceHandle* g_handle;
tf_config g_config;

struct daltf_diag_registration {
  uint32_t registered;
  diagpkt_user_table_entry entry;
  diagpkt_master_table table;
} g_reg = {0, {0, 0, daltf_diag_handler}, {0, 0xFF, DALTF_DIAG_SUBSYS, 1, 0xFF, 0, -1, nullptr}};

const msg_const_record kForwardDesc = {51, 3, MSG_LEGACY_HIGH, "[DALTF] %s", "daltf_diag"};

enum Kind : uint8_t {
  kList = 1,
  kHelp = 2,
  kAck = 3,
  kStatus = 4,
  kStop = 5,
  kError = 6,
  kOutput = 7,
  kInfo = 8,
  kFirst = 9,
  kNext = 10,
};

constexpr uint32_t kFailure = 0xFFFFFFFFu;

uint32_t word(const uint8_t* p, uint32_t at) {
  return static_cast<uint32_t>(p[at] | p[at + 1] << 8 | p[at + 2] << 16) |
         static_cast<uint32_t>(p[at + 3]) << 24;
}
void put32(uint8_t* p, uint32_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(uint8_t* p, uint32_t at, uint16_t v) {
  p[at] = static_cast<uint8_t>(v);
  p[at + 1] = static_cast<uint8_t>(v >> 8);
}

uint8_t* reply(uint8_t kind, uint32_t length) {
  uint8_t* rsp = static_cast<uint8_t*>(
      diagpkt_subsys_alloc(DALTF_DIAG_SUBSYS, g_reg.entry.cmd_code_lo, length));
  if (rsp) {
    rsp[4] = 4;
    rsp[5] = kind;
  }
  return rsp;
}

void* error_reply(uint8_t code, const char* text) {
  const uint32_t n = static_cast<uint32_t>(std::strlen(text)) + 1;
  uint8_t* rsp = reply(kError, 12 + n);
  if (rsp) {
    rsp[8] = code;
    std::memcpy(rsp + 10, text, n);
  }
  return rsp;
}

void* ack_reply(uint8_t ok) {
  uint8_t* rsp = reply(kAck, 12);
  if (rsp) rsp[8] = ok;
  return rsp;
}

// A reply of a count and a framework buffer, which is freed here.
void* buffer_reply(uint8_t kind, uint16_t count, void* buf, uint32_t size) {
  uint8_t* rsp = reply(kind, 11 + size);
  if (rsp) {
    put16(rsp, 8, count);
    if (size) std::memcpy(rsp + 10, buf, size);
  }
  tf_osal_free(buf);
  return rsp;
}

void* stats_reply(uint8_t kind, uint32_t instance, uint32_t index, uint8_t flag,
                  const TF_RunStats& st) {
  if (st.last_result == TF_RESULT_BAD_PARAMS)
    return error_reply(6,
                       "The test case was passed bad parameters, all further runs have been "
                       "cancelled");
  uint8_t* rsp = reply(kind, 40);
  if (rsp) {
    put32(rsp, 8, instance);
    put32(rsp, 12, index);
    rsp[16] = flag;
    put32(rsp, 20, st.iterations_done);
    put32(rsp, 24, st.passes);
    put32(rsp, 28, st.shortest_us);
    put32(rsp, 32, st.longest_us);
    put32(rsp, 36, st.last_result);
  }
  return rsp;
}

const DalTFInterface* tf() { return DalTF_Vtbl(g_handle); }

void* do_list() {
  uint32_t count = 0, size = 0;
  void* buf = nullptr;
  if (tf()->GetTestList(g_handle, &count, &buf, &size) != 0) return nullptr;
  return buffer_reply(kList, static_cast<uint16_t>(count), buf, size);
}

void* do_help(const uint8_t* req, uint16_t len) {
  if (len < 12) return error_reply(4, "The help mode request packet is too small");
  uint32_t count = 0, size = 0;
  void* buf = nullptr;
  const int32_t r = tf()->GetHelp(g_handle, word(req, 8), &count, &buf, &size);
  if (r == 0) return buffer_reply(kHelp, static_cast<uint16_t>(count), buf, size);
  if (r == TF_ERR_NO_SUCH_TEST)
    return error_reply(2, "The function does not exist in the test framework");
  if (r == TF_ERR_RESYNC) return error_reply(9, "Needs Resync");
  return nullptr;
}

void* do_run(const uint8_t* req, uint16_t len) {
  if (len < 28) return error_reply(4, "The run mode request packet is too small");
  if (word(req, 20) < 50)
    return error_reply(5, "The period specified for running tests must be 50ms or greater");
  const int32_t r =
      tf()->StartTestCase(g_handle, word(req, 8), word(req, 12), word(req, 16), word(req, 20),
                          req[25], req[24], req + 28, static_cast<uint32_t>(len) - 28);
  if (r == 0) return ack_reply(1);
  if (r == TF_ERR_NO_SUCH_TEST)
    return error_reply(2, "The function does not exist in the test framework");
  if (r == TF_ERR_RESYNC) return error_reply(9, "Needs Resync");
  return ack_reply(0);
}

void* do_status(const uint8_t* req, uint16_t len) {
  // A request of 8 to 11 bytes carries no instance word: it asks about instance 0.
  const uint32_t instance = len >= 12 ? word(req, 8) : 0;
  const uint32_t index = len >= 16 ? word(req, 12) : TF_ANY_TEST;
  tf_osal_print(4, "testcase ID :- %d", static_cast<int>(index));
  uint8_t state = 0;
  TF_RunStats st = {};
  const int32_t r = tf()->GetTestCaseStatus(g_handle, instance, index, &state, &st);
  if (r == 0) return stats_reply(kStatus, instance, index, state, st);
  if (r == TF_ERR_RESYNC) return error_reply(9, "Needs Resync");
  if (r == TF_ERR_QUEUED) return error_reply(10, "Test Queued waiting to be run");
  return nullptr;
}

void* do_stop(const uint8_t* req, uint16_t len) {
  if (len < 16) return error_reply(4, "The stop mode request packet is too small");
  const uint32_t instance = word(req, 8), index = word(req, 12);
  const int32_t r = tf()->StopTestCase(g_handle, instance, index);
  if (r == TF_ERR_RESYNC) return error_reply(9, "Needs Resync");
  uint8_t state = 0;
  TF_RunStats st = {};
  if (tf()->GetTestCaseStatus(g_handle, instance, index, &state, &st) != 0) return nullptr;
  return stats_reply(kStop, instance, index, r == 0 ? 1 : 0, st);
}

void* do_output() {
  void* buf = nullptr;
  uint32_t length = 0, count = 0;
  const int32_t r = tf()->GetMessage(g_handle, &buf, &length, &count);
  uint8_t flags = 0;
  if (r == TF_ERR_NO_OUTPUT) flags = 8;
  if ((r != 0 && r != TF_ERR_OUTPUT_DROPPED) || !buf) {
    tf_osal_free(buf);
    uint8_t* rsp = reply(kOutput, 12);
    if (rsp) rsp[8] = flags;
    return rsp;
  }
  flags = 1;
  if (count != 1) flags |= 2;
  if (r == TF_ERR_OUTPUT_DROPPED) flags |= 4;
  uint8_t* rsp = reply(kOutput, length + 12);
  if (rsp) {
    rsp[8] = flags;
    std::memcpy(rsp + 12, buf, length);
  }
  tf_osal_free(buf);
  return rsp;
}

void* do_info() {
  TF_Info info;
  tf()->GetInfo(g_handle, &info);
  uint8_t* rsp = reply(kInfo, 124);
  if (!rsp) return nullptr;
  put32(rsp, 8, info.version);
  put32(rsp, 12, info.port_count);
  put32(rsp, 16, info.instance);
  put32(rsp, 20, info.test_count);
  for (uint32_t i = 0; i < TF_INFO_PORTS; ++i) put32(rsp, 24 + 4 * i, info.ports[i]);
  std::memcpy(rsp + 88, info.proc_name, TF_INFO_NAME);
  put32(rsp, 120, info.instances_per_test);
  return rsp;
}

void* do_walk(uint8_t kind) {
  void* buf = nullptr;
  uint32_t size = 0;
  const int32_t r = kind == kFirst ? tf()->GetFirstTest(g_handle, &buf, &size)
                                   : tf()->GetNextTest(g_handle, &buf, &size);
  if (r == 0) return buffer_reply(kind, 1, buf, size);
  if (r == TF_ERR_NO_SUCH_TEST) return buffer_reply(kind, 0, nullptr, 0);
  if (r == TF_ERR_NO_MEMORY) return error_reply(8, "Unable to allocate buffer for test case info.");
  return error_reply(0, "Generic error. Restart syncing test case info.");
}

void* do_start_list(const uint8_t* req, uint16_t len) {
  if (len < 16) return error_reply(4, "The run mode request packet is too small");
  const char* text = reinterpret_cast<const char*>(req + 16);
  const uint32_t room = static_cast<uint32_t>(len) - 16;
  const uint32_t n = static_cast<uint32_t>(strnlen(text, room));
  // A chunk must end inside the packet.
  if (n == room) return error_reply(0, "Failure in starting deferred tests");
  if (tf()->StartList(g_handle, text, n + 1, word(req, 8), word(req, 12)) != 0)
    return error_reply(0, "Failure in starting deferred tests");
  return ack_reply(1);
}

}  // namespace

uint32_t daltf_diag_init(void) {
  if (g_started) return g_started;
  if (DAL_DeviceAttach(DALDEVICEID_DALTF, &g_handle) != DAL_SUCCESS || !g_handle) {
    g_handle = nullptr;
    tf_osal_print(2, "Error attaching to DalTF device\n");
    return kFailure;
  }
  const int32_t r = tf_config_load(&g_config);
  if (r != 0) return static_cast<uint32_t>(r);
  if (g_config.sample_tests && tf()->AddTests(g_handle, tf_sample_tests, TF_SAMPLE_TEST_COUNT) != 0)
    tf_osal_print(2, "Error adding testslist\n");
  if (g_config.forward_output) DalTF_RegisterListener(daltf_diag_forward);
  daltf_diag_register(static_cast<uint16_t>(g_config.ports[g_config.instance]));
  g_started = 1;
  return 1;
}

uint32_t daltf_diag_deinit(void) {
  if (g_handle) DAL_DeviceDetach(g_handle);
  g_handle = nullptr;
  g_started = 0;
  return 0;
}

void daltf_diag_register(uint16_t code) {
  if (g_reg.registered) return;
  g_reg.entry.cmd_code_lo = g_reg.entry.cmd_code_hi = code;
  g_reg.table.user_table = &g_reg.entry;
  diagpkt_tbl_register(&g_reg.table);
  g_reg.registered = 1;
}

void daltf_diag_forward(const char* text) { msg_send_sprintf(&kForwardDesc, text); }

void* daltf_diag_handler(void* request, uint16_t length) {
  const uint8_t* req = static_cast<const uint8_t*>(request);
  if (!req || length < 8) return error_reply(4, "The request packet is too small");
  if (!g_handle) return error_reply(7, "DalTF not initialized. Nothing has attached to it.");
  void* rsp = nullptr;
  switch (req[4]) {
    case 1: rsp = do_list(); break;
    case 2: rsp = do_help(req, length); break;
    case 3: rsp = do_run(req, length); break;
    case 4: rsp = do_status(req, length); break;
    case 5: rsp = do_stop(req, length); break;
    case 6: rsp = do_output(); break;
    case 7: rsp = do_info(); break;
    case 8: rsp = do_walk(kFirst); break;
    case 9: rsp = do_walk(kNext); break;
    case 10: rsp = do_start_list(req, length); break;
    default: return error_reply(3, "The run mode selected is invalid");
  }
  if (!rsp) rsp = error_reply(8, "Memory allocation failure in DalTF.");
  if (!rsp) tf_osal_print(2, "Error: failed to allocated response\n");
  return rsp;
}
