// The power-manager task "PM TASK": a workloop through which votes are posted and
// applied asynchronously, on the connectivity utility's priority message service;
// and the hooks of the power-manager unit test.
#include <cstring>

#include "chip_io.h"
#include "pm.h"
#include "sleep_internal.h"

// The connectivity utility's message buffers and priority message service belong to
// the WLAN layer above; they are reached through weak references, null in an image
// without it.
typedef void (*WCONN_Util_MsgHandler)(void* data, uint32_t length);
__attribute__((weak)) int WCONN_Util_CommandBufferInit(void);
__attribute__((weak)) int WCONN_Util_CommandBufferMalloc(uint32_t size, void** out);
__attribute__((weak)) int WCONN_Util_CommandBufferFree(void* data);
__attribute__((weak)) int WCONN_Util_PriorityMsgInit(void);
__attribute__((weak)) int WCONN_Util_RegisterWorkLoopForPriorityMssgs(DALSYSWorkLoopHandle workloop,
                                                                      uint32_t priorities);
__attribute__((weak)) int WCONN_Util_AddMssgPriorityToWorkLoop(DALSYSWorkLoopHandle workloop,
                                                               WCONN_Util_MsgHandler handler, uint32_t priority);
__attribute__((weak)) int WCONN_Util_PostMsg(DALSYSWorkLoopHandle workloop, uint32_t priority, void* data,
                                             uint32_t length);
// The power-manager unit test's start hook, in the test suites above: it attaches its
// verification entries to the resources and returns its table.
__attribute__((weak)) pm_test_entry* pm_tf_attach_test_data(pm_resource** table);

namespace {

constexpr const char* kFile = "pm_task";
constexpr uint32_t kStackBytes = 4096;
constexpr uint32_t kPriority = 150;
constexpr uint32_t kMaxEvents = 2;
constexpr uint32_t kVotePriority = 1;

DALSYSWorkLoopHandle g_workloop;

[[noreturn]] void Failed() { SLEEP_FATAL(kFile, "PM workloop failed", 0, 0, 0); }

}  // namespace

DALSYSWorkLoopHandle pm_task_workloop(void) { return g_workloop; }

// Registering the workloop with the message service adds the service's dispatch event
// to it, so the service runs the queued messages in priority order on this task.
void pm_task_start(void) {
  if (!WCONN_Util_CommandBufferInit || !WCONN_Util_PriorityMsgInit || !WCONN_Util_RegisterWorkLoopForPriorityMssgs ||
      !WCONN_Util_AddMssgPriorityToWorkLoop)
    Failed();
  WCONN_Util_CommandBufferInit();
  WCONN_Util_PriorityMsgInit();
  if (DALSYS_RegisterWorkLoopEx("PM TASK", kStackBytes, kPriority, kMaxEvents, &g_workloop, nullptr) != DAL_SUCCESS)
    Failed();
  if (WCONN_Util_RegisterWorkLoopForPriorityMssgs(g_workloop, kVotePriority) != 1) Failed();
  if (WCONN_Util_AddMssgPriorityToWorkLoop(g_workloop, pm_task_vote_handler, kVotePriority) != 1) Failed();
}

void pm_task_vote_handler(void* message, uint32_t length) {
  if (message && length >= 4) {
    uint32_t vote;
    std::memcpy(&vote, message, 4);
    pm_vote_power_mode(vote, 0);
  }
  if (message && WCONN_Util_CommandBufferFree) WCONN_Util_CommandBufferFree(message);
}

bool pm_queue_vote(uint32_t vote) {
  if (!g_workloop || !WCONN_Util_CommandBufferMalloc || !WCONN_Util_PostMsg) return false;
  void* buffer = nullptr;
  if (WCONN_Util_CommandBufferMalloc(4, &buffer) != 1 || !buffer) return false;
  std::memcpy(buffer, &vote, 4);
  if (WCONN_Util_PostMsg(g_workloop, kVotePriority, buffer, 4) != 0) return true;
  if (WCONN_Util_CommandBufferFree) WCONN_Util_CommandBufferFree(buffer);
  return false;
}

void pm_populate_expected_test_result(const pm_test_step* step, uint32_t flag) {
  if (!step || !step->expected) return;
  pm_resource* table = pm_resource_table();
  for (uint32_t i = 0; i < step->expected_count; ++i) {
    const pm_expected_result& e = step->expected[i];
    const uint32_t id = e.resource & 0xFF;
    if (id >= PM_RES_COUNT) continue;
    pm_resource* r = &table[id];
    pm_log_printf(2, 2, "+pm_populate_expected_test_result, resource: %s resouce_id: %d", SLEEP_S(r->name), id);
    pm_test_entry* t = r->test;
    if (!(r->attributes & PM_RES_PRESENT) || !t || !t->verify || !(t->flags & 1) || !flag) continue;
    pm_log_printf(1, 1, " -pm_populate_expected_test_result %s ", SLEEP_S(r->name));
    void* copy = nullptr;
    if (DALSYS_Malloc(sizeof e, &copy) != DAL_SUCCESS || !copy) continue;
    std::memcpy(copy, &e, sizeof e);
    t->expected = copy;
    pm_log_printf(1, 1, " +pm_verify_resource_state %s ", SLEEP_S(r->name));
    t->verify(r);
    pm_log_printf(0, 0, " -pm_free_expected_test_result ");
    DALSYS_Free(t->expected);
    t->expected = nullptr;
    if (t->actual) DALSYS_Free(t->actual);
    t->actual = nullptr;
  }
}

// The low-power image runs its test mode at its next entry.
void pm_test_start(void) {
  pm_context* ctx = pm_get_context();
  if (pm_tf_attach_test_data) pm_tf_attach_test_data(ctx->res);
  if (ctx->ubsp_buffer) out_byte(ctx->ubsp_buffer + 2, 1);
}
