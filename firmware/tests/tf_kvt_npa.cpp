// The power-resource graph tests of the power list: two test nodes defined once
// per boot, synchronous and asynchronous clients, the PMIC rails' test clients and
// their mode walks, and the raw read-back-and-write of PMIC registers.
#include <cstdlib>
#include <cstring>

#include "npa.h"
#include "pmic.h"
#include "tf_kvt_power.h"
#include "tf_suite_seams.h"

namespace {

#define KVT(...) DalTF_Printf(TF_PRINTF_RESERVED, __VA_ARGS__)

uint8_t g_driver_calls;

npa_resource_state test_driver(npa_resource*, npa_client*, npa_resource_state state) {
  ++g_driver_calls;
  KVT("[KVT]npa_driver_fcn():%d", g_driver_calls);
  return state;
}

npa_resource_definition g_test1_resource = {"/pmic/client/test1", "ModeID", 4, &npa_identity_plugin, 0, nullptr,
                                            nullptr, nullptr};
npa_resource_definition g_test2_resource = {"/pmic/client/test2", "ModeID", 4, &npa_identity_plugin, 0, nullptr,
                                            nullptr, nullptr};
npa_node_definition g_test1_node = {"/node/pmic/client/test1", test_driver, 0, nullptr, 0, nullptr, 1,
                                    &g_test1_resource};
npa_node_definition g_test2_node = {"/node/pmic/client/test2", test_driver, 0, nullptr, 0, nullptr, 1,
                                    &g_test2_resource};
bool g_nodes_defined;
uint32_t g_node_definitions;

void define_nodes() {
  if (g_nodes_defined) return;
  const npa_resource_state initial = 0;
  npa_define_node(&g_test1_node, &initial, nullptr, nullptr);
  npa_define_node(&g_test2_node, &initial, nullptr, nullptr);
  ++g_node_definitions;
  if (npa_create_query_handle(g_test1_resource.name) && npa_create_query_handle(g_test2_resource.name)) {
    KVT("[KVT]DefineNode: passed");
    g_nodes_defined = true;
  } else {
    KVT("[KVT]DefineNode: failed");
  }
}

npa_client_handle g_sync_client;  // left from an earlier run when its destroy did not happen

uint32_t create_sync_client_test(uint32_t, const char*[]) {
  KVT("[KVT]NPACreateSyncClient");
  define_nodes();
  if (!g_sync_client) {
    g_sync_client = npa_create_sync_client_ex(g_test1_resource.name, "Test Client1", 64, 0, nullptr);
    if (!g_sync_client) {
      KVT("[KVT]npa_create_sync_client_ex: failed");
      return 1;
    }
  }
  npa_destroy_client(g_sync_client);
  g_sync_client = nullptr;
  if (npa_find_resource(g_test1_resource.name)) {
    KVT("[KVT]NPACreateSyncClient: Passed");
    return 0;
  }
  KVT("[KVT]NPACreateSyncClient: Failed");
  return 1;
}

uint32_t issue_request_test(uint32_t, const char*[]) {
  KVT("[KVT]NPAIssueRequest");
  define_nodes();
  npa_client_handle c = npa_create_sync_client(g_test1_resource.name, "Test Client1", 64);
  if (!c) {
    KVT("[KVT]npa_create_sync_client: failed");
    return 1;
  }
  npa_issue_scalar_request(c, 0);
  npa_destroy_client(c);
  KVT("[KVT]NPAIssueRequest: passed");
  return 0;
}

void async_callback(void*, uint32_t, void*, uint32_t) { KVT("[KVT]npa_async_client_callback() is called"); }

uint32_t create_async_client_test(uint32_t, const char*[]) {
  KVT("[KVT]NPACreateAsyncClient");
  define_nodes();
  npa_client_handle c = npa_create_async_client(g_test2_resource.name, "Test Client2", 64, async_callback, nullptr);
  if (!c) {
    KVT("[KVT]npa_create_async_client: failed");
    return 1;
  }
  npa_issue_scalar_request(c, 0);
  npa_destroy_client(c);
  KVT("[KVT]NPACreateAsyncClient: passed");
  return 0;
}

bool rail_index(uint32_t argc, const char* argv[], uint32_t* index) {
  if (argc < 1 || !argv || !argv[0]) {
    KVT("[KVT]Invalid Params\n");
    return false;
  }
  *index = static_cast<uint32_t>(std::strtoul(argv[0], nullptr, 10)) & 0xFF;
  return true;
}

uint32_t remote_resource_test(uint32_t argc, const char* argv[]) {
  uint32_t index = 0;
  if (!rail_index(argc, argv, &index)) return 1;
  if (index >= tf_pmic_test_clients().count) {
    KVT("[KVT]Invalid Params");
    return 1;
  }
  char resource[100];
  if (!tf_kvt_pmic_test_resource(index, resource, sizeof resource)) {
    KVT("[KVT]Invalid Resource Name");
    return 1;
  }
  npa_client_handle c = npa_create_sync_client(resource, "test_pam", 2048);
  if (!c) {
    KVT("[KVT]npa_create_sync_client: failed");
    return 1;
  }
  npa_issue_scalar_request(c, 1);
  npa_destroy_client(c);
  KVT("[KVT]NPARemoteResource: passed");
  return 0;
}

uint32_t level3_test(uint32_t argc, const char* argv[]) {
  uint32_t index = 0;
  if (!rail_index(argc, argv, &index)) return 1;
  const bool ok = tf_kvt_npa_rail_walk(index);
  KVT(ok ? "[KVT]NPALevel3: Passed" : "[KVT]NPALevel3: Failed");
  return ok ? 0 : 1;
}

uint32_t level4_test(uint32_t, const char*[]) {
  uint32_t failed = 0;
  for (uint32_t i = 0; i < tf_pmic_test_clients().count; ++i) failed += !tf_kvt_npa_rail_walk(i);
  KVT(failed ? "[KVT]NPALevel4: Failed" : "[KVT]NPALevel4: Passed");
  return failed ? 1 : 0;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

uint32_t read_write_spmi_test(uint32_t argc, const char* argv[]) {
  if (argc < 3 || !argv || !argv[0] || !argv[1] || !argv[2]) {
    KVT("[KVT]Invalid Params\n");
    return 1;
  }
  const size_t n = std::strlen(argv[0]);
  if (n > 40 || std::strlen(argv[1]) != 4 * n || std::strlen(argv[2]) != n) {
    KVT("[KVT]Invalid Params\n");
    return 1;
  }
  uint32_t slaves[40];
  uint16_t addresses[40];
  bool writes[40];
  for (size_t i = 0; i < n; ++i) {
    if (argv[0][i] < '0' || argv[0][i] > '9') {
      KVT("[KVT]Invalid Param 0");
      return 1;
    }
    slaves[i] = static_cast<uint32_t>(argv[0][i] - '0');
    uint32_t a = 0;
    for (size_t d = 0; d < 4; ++d) {
      const int h = hex_digit(argv[1][4 * i + d]);
      if (h < 0) {
        KVT("[KVT]Invalid Param 1");
        return 1;
      }
      a = a << 4 | static_cast<uint32_t>(h);
    }
    addresses[i] = static_cast<uint16_t>(a);
    if (argv[2][i] != '0' && argv[2][i] != '1') {
      KVT("[KVT]Invalid Param 2");
      return 1;
    }
    writes[i] = argv[2][i] == '1';
  }
  bool failed = false;
  for (size_t i = 0; i < n; ++i) {
    const int ii = static_cast<int>(i), sl = static_cast<int>(slaves[i]);
    uint8_t byte = 0;
    const uint32_t r = pm_comm_read_byte(slaves[i], addresses[i], &byte, 0);
    if (r != 0) {
      KVT("[KVT]i=%d:slave_id=%d:0x%x:pm_spmi_lite_read_byte(): error=%d", ii, sl, addresses[i], static_cast<int>(r));
      failed = true;
      continue;
    }
    const uint32_t w = pm_comm_write_byte(slaves[i], addresses[i], byte, 0);
    const int wf = writes[i] ? 1 : 0;
    if (writes[i] ? w == 0 : w == PM_ERR_FLAG__BUS_ERR) {
      KVT("[KVT]i=%d:slave_id=%d:0x%x:write=%d:ReadWriteSPMI: Passed", ii, sl, addresses[i], wf);
    } else if (writes[i]) {
      KVT("[KVT]i=%d:slave_id=%d:0x%x:write=%d:ReadWriteSPMI: Failed, Can not write, error=%d", ii, sl, addresses[i],
          wf, static_cast<int>(w));
      failed = true;
    } else {
      KVT("[KVT]i=%d:slave_id=%d:0x%x:write=%d:ReadWriteSPMI: Failed: Can write", ii, sl, addresses[i], wf);
      failed = true;
    }
  }
  return failed ? 1 : 0;
}

const TF_TestAttributes kAttrs = {75, 0, 0};
const TF_ParamDesc kNone[] = {{"6", "None", "None"}};
const TF_ParamDesc kIndex[] = {{"2", "1/ Resource Index", "uint8"}};
const TF_ParamDesc kSpmi[] = {{"6", "1/ List Slave Id", "string"},
                              {"6", "2/ List Adress", "hex string"},
                              {"6", "3/ List Write", "string"}};
#define HELP(var, desc, params) const TF_TestHelp var = {desc, sizeof params / sizeof params[0], params}
HELP(hSync, "NPACreateSyncClient", kNone);
HELP(hIssue, "NPAIssueRequest", kNone);
HELP(hAsync, "NPACreateAsyncClient", kNone);
HELP(hRemote, "NPARemoteResource", kIndex);
HELP(hLevel3, "NPALevel3", kIndex);
HELP(hLevel4, "NPALevel4", kNone);
HELP(hSpmi, "ReadWriteSPMI", kSpmi);
#undef HELP
#define TEST_RECORD(var, name, fn, help) \
  const TF_TestCase var = {name, reinterpret_cast<TF_AnyFunction>(fn), &help, &kAttrs, TF_KIND_SIMPLE}
TEST_RECORD(kSync, "[KVT]NPACreateSyncClientTest", create_sync_client_test, hSync);
TEST_RECORD(kIssue, "[KVT]NPAIssueRequestTest", issue_request_test, hIssue);
TEST_RECORD(kAsync, "[KVT]NPACreateAsyncClientTest", create_async_client_test, hAsync);
TEST_RECORD(kRemote, "[KVT]NPARemoteResourceTest", remote_resource_test, hRemote);
TEST_RECORD(kLevel3, "[KVT]NPALevel3Test", level3_test, hLevel3);
TEST_RECORD(kLevel4, "[KVT]NPALevel4Test", level4_test, hLevel4);
TEST_RECORD(kSpmiT, "[KVT]ReadWriteSPMITest", read_write_spmi_test, hSpmi);
#undef TEST_RECORD

}  // namespace

const TF_TestCase* const tf_kvt_npa_tests[TF_KVT_NPA_TESTS] = {&kSync,   &kIssue,  &kAsync, &kRemote,
                                                               &kLevel3, &kLevel4, &kSpmiT};

uint32_t tf_kvt_npa_driver_calls(void) { return g_driver_calls; }
uint32_t tf_kvt_npa_node_definitions(void) { return g_node_definitions; }
