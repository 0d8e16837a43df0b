// The buses suite's DDR stress: a bandwidth request on the memory controller that
// ramps from its start to a maximum again and again, while worker threads on
// their own workloops allocate, fill and copy memory regions.
#include <cinttypes>
#include <cstring>

#include "busywait.h"
#include "chip_io.h"
#include "dalsys.h"
#include "tf_kvt_buses_support.h"
#include "tf_kvt_power.h"

namespace {

using namespace kvt_buses;

// Sizes the record, workloop and event arrays, and parse_stress refuses a larger count, so every
// worker index stays inside them. The help table's "at most 5" repeats the value as text.
constexpr uint32_t kMaxThreads = 5;
// With the 20000 microsecond wait after each pass, a worker that never fails runs for at least
// 2000 seconds.
constexpr uint64_t kPasses = 100000;

// One worker's record; each worker writes its own error status (0 good,
// 0xFFFFFFFF after a failure), so one that starts late cannot clear another's.
struct StressThread {
  // start_thread fills these by position, so the field order matters there.
  uint32_t index, buffer_size, status, attributes, reserved;
};
// Static storage is needed: a worker keeps a pointer to its record and may still be running after
// stress_ddr_test has returned.
StressThread g_threads[kMaxThreads];

// 1 once the ramp has ended.
uint32_t g_done;

DALSYSWorkLoopHandle g_workloops[kMaxThreads];
DALSYSEventHandle g_start_events[kMaxThreads], g_work_events[kMaxThreads];

constexpr uint32_t kThreadFailed = 0xFFFFFFFFu;

// Allocates one buffer and queries its address. After a failed allocation *h is null; after a
// failed query it still holds the region, so the caller must pass the handle to release in either
// case.
bool region(const StressThread& t, const char* which, uint64_t pass, DALSYSMemHandle* h, DALSYSMemInfo* info) {
  const DALResult a = DALSYS_MemRegionAlloc(t.attributes, DALSYS_MEM_ADDR_NOT_SPECIFIED,
                                            DALSYS_MEM_ADDR_NOT_SPECIFIED, t.buffer_size, h, nullptr);
  if (a != DAL_SUCCESS || !*h) {
    KVT("[KVT]MemRegionAlloc failed for %s buffer - 0X%X after %u iterations", which, static_cast<uint32_t>(a),
        static_cast<uint32_t>(pass));
    *h = nullptr;
    return false;
  }
  const DALResult m = DALSYS_MemInfo(*h, info);
  if (m != DAL_SUCCESS) {
    KVT("[KVT]MemInfo failed for %s buffer - 0X%X after %u iterations", which, static_cast<uint32_t>(m),
        static_cast<uint32_t>(pass));
    return false;
  }
  return true;
}

// Gives a pass's region back; false when the memory layer kept it.
bool release(DALSYSMemHandle h) { return !h || DALSYS_DestroyObject(h) == DAL_SUCCESS; }

// Runs on a workloop once its work event is triggered, with its StressThread as context. The
// return value is 1 on every path, so the outcome is found only in the record's status.
uint32_t AXITest_MemMoveThread(DALSYSEventHandle, void* context) {
  auto* t = static_cast<StressThread*>(context);
  if (!t) {
    KVT("[KVT]Unexpected error in child thread - NULL parameters passed in");
    return 1;
  }
  t->status = 0;
  KVT("[KVT]Thread %u : Mem Move Test", t->index);
  KVT("[KVT]Thread %u : Use memory attributes 0X%X", t->index, t->attributes);
  uint64_t pass = 0;
  for (; pass < kPasses; ++pass) {
    DALSYSMemHandle src = nullptr, dst = nullptr;
    DALSYSMemInfo si = {}, di = {};
    // If the source fails, the destination is not tried and dst stays null, which release accepts
    // as nothing to give back.
    const bool ok = region(*t, "source", pass, &src, &si) && region(*t, "destination", pass, &dst, &di);
    if (ok) {
      // The pattern changes with each pass and wraps: pass 255 fills with 255, pass 256 with 0
      // again.
      const uint8_t fill = static_cast<uint8_t>(pass % 256);
      std::memset(chip_to_host(si.VirtualAddr, t->buffer_size), fill, t->buffer_size);
      DALSYS_memscpy(chip_to_host(di.VirtualAddr, t->buffer_size), t->buffer_size,
                     chip_to_host(si.VirtualAddr, t->buffer_size), t->buffer_size);
    }
    // The memory layer here keeps every region it hands out; a thread that went on
    // would take the whole heap from the firmware, so a region not given back ends it.
    const bool released_src = release(src);
    // Kept apart from the source's release so that a failure there cannot short-circuit this one.
    const bool released_dst = release(dst);
    const bool released = released_src && released_dst;
    if (!ok || !released) {
      if (!released)
        KVT("[KVT]Thread %u : memory region not released after %u iterations", t->index,
            static_cast<uint32_t>(pass));
      t->status = kThreadFailed;
      return 1;
    }
    busywait(20000);
  }
  KVT("[KVT]Child thread %u done, completed %" PRIu64 " iterations", t->index, pass);
  return 1;
}

// Maps the argument's small code to an attribute word. Codes from 3 up share the default, while
// text that is not a number is read as 0 and gives 0.
uint32_t memory_attributes(uint32_t code) {
  switch (code) {
    case 0: return 0;
    case 1: return 0x280C40;
    case 2: return 0x80C00;
    default: return 0x280C30;
  }
}

struct StressArgs {
  uint64_t ib, ab, ib_delta, ab_delta, max_ib;
  uint32_t iterations, complete, delay_us, threads, buffer_size, attributes;
};

// Takes the arguments in order and prints values as it goes, so the last line shows how far a
// refused list got. On a refusal the later fields keep the caller's zeros.
uint32_t parse_stress(uint32_t argc, const char* argv[], StressArgs* a) {
  if (!argv || argc < 11) return TF_RESULT_BAD_PARAMS;
  for (uint32_t i = 0; i < 11; ++i)
    if (!argv[i]) return TF_RESULT_BAD_PARAMS;
  a->ib = to_u64(argv[0]);
  a->ab = to_u64(argv[1]);
  KVT("[KVT]Initial Ib request = %" PRIu64 " B/s", a->ib);
  KVT("[KVT]Initial Ab request = %" PRIu64 " B/s", a->ab);
  // Equal values are accepted: 1000 and 1000 pass, an average of 1001 against 1000 does not.
  if (a->ab > a->ib) {
    KVT("[KVT]Error, average bandwidth %" PRIu64 " cannot exceed instantaneous bandwidth %" PRIu64, a->ab, a->ib);
    return TF_RESULT_BAD_PARAMS;
  }
  a->ib_delta = to_u64(argv[2]);
  a->ab_delta = to_u64(argv[3]);
  KVT("[KVT]Ib delta = %" PRIu64 " B/s", a->ib_delta);
  KVT("[KVT]Ab delta = %" PRIu64 " B/s", a->ab_delta);
  a->iterations = to_u32(argv[4]);
  if (a->iterations == 0) {
    KVT("[KVT]Invalid number of iterations - %u", a->iterations);
    return TF_RESULT_BAD_PARAMS;
  }
  KVT("[KVT]Number of iterations = %u", a->iterations);
  a->complete = to_u32(argv[5]);
  KVT(a->complete ? "[KVT]Complete request after every iteration"
                  : "[KVT]Do not complete request after every iteration");
  a->delay_us = to_u32(argv[6]);
  KVT("[KVT]Delay Time = %u", a->delay_us);
  a->threads = to_u32(argv[7]);
  KVT("[KVT]Number of memory access threads = %u", a->threads);
  // Five thread records exist.
  if (a->threads > kMaxThreads) return TF_RESULT_BAD_PARAMS;
  a->buffer_size = to_u32(argv[8]);
  KVT("[KVT]Size of buffer in memcpy test = %u", a->buffer_size);
  a->attributes = memory_attributes(to_u32(argv[9]));
  a->max_ib = to_u64(argv[10]);
  // A maximum equal to the start is allowed and gives one issue per iteration.
  if (a->max_ib < a->ib) {
    KVT("[KVT]Error: Max ddr bandwidth (%" PRIu64 ") cannot be lower than initial ddr instantaneous bandwidth (%" PRIu64
        ")",
        a->max_ib, a->ib);
    return TF_RESULT_BAD_PARAMS;
  }
  KVT("[KVT]Max instantaneous bandwidth to be requested = %" PRIu64, a->max_ib);
  return 0;
}

// Sets up worker i and sets it going. The trigger comes last because the worker reads its handles'
// record as soon as it runs.
uint32_t start_thread(uint32_t i, const StressArgs& a) {
  DALResult r = DALSYS_RegisterWorkLoop(0, 2, &g_workloops[i], nullptr);
  if (r != DAL_SUCCESS) {
    KVT("[KVT]Could not register workloop - client %d", static_cast<int>(i));
    return 1;
  }
  // Each call assigns r and the chain stops at the first failure, so the printed code belongs to
  // the call that failed.
  if ((r = DALSYS_EventCreate(DALSYS_EVENT_ATTR_CLIENT_DEFAULT, &g_start_events[i], nullptr)) != DAL_SUCCESS ||
      (r = DALSYS_EventCreate(DALSYS_EVENT_ATTR_WORKLOOP_EVENT, &g_work_events[i], nullptr)) != DAL_SUCCESS) {
    KVT("[KVT]DALSYS_EventCreate returned 0X%X, client %d", static_cast<uint32_t>(r), static_cast<int>(i));
    return 1;
  }
  if ((r = DALSYS_AddEventToWorkLoop(g_workloops[i], AXITest_MemMoveThread, &g_threads[i], g_work_events[i],
                                     nullptr)) != DAL_SUCCESS) {
    KVT("[KVT]DALSYS_AddEventToWorkLoop returned 0X%X, client %d", static_cast<uint32_t>(r), static_cast<int>(i));
    return 1;
  }
  // Must precede the trigger below. The zero status also clears a failure left by an earlier run.
  g_threads[i] = {i, a.buffer_size, 0, a.attributes, 0};
  if ((r = DALSYS_EventCtrl(g_start_events[i], DALSYS_EVENT_CTRL_RESET)) != DAL_SUCCESS ||
      (r = DALSYS_EventCtrl(g_work_events[i], DALSYS_EVENT_CTRL_TRIGGER)) != DAL_SUCCESS) {
    KVT("[KVT]DALSYS_EventCtrl returned 0X%X, client %d", static_cast<uint32_t>(r), static_cast<int>(i));
    return 1;
  }
  return 0;
}

uint32_t stress_ddr_test(uint32_t argc, const char* argv[]) {
  StressArgs a = {};
  if (const uint32_t r = parse_stress(argc, argv, &a)) return r;
  g_done = 0;
  for (uint32_t i = 0; i < a.threads; ++i)
    if (start_thread(i, a) != 0) return 1;
  // The client has a single pair, so each issue carries exactly one request; the two counts must
  // agree.
  const ICBArb_MasterSlaveType pair = {30, 0};
  ICBArb_RequestType req;
  uint64_t ib = a.ib, ab = a.ab;
  type3(&req, ib, ab);
  npa_client_handle h = icbarb_create_client("StressDDRTestClient", &pair, 1);
  if (!h) {
    KVT("[KVT]Error in creating client");
    return 1;
  }
  KVT("[KVT]Temporarily disabled scaling");
  uint32_t result = 0;
  // A failed issue sets result, which ends this loop after the inner break, and the client is
  // still destroyed below.
  for (uint32_t it = 0; it < a.iterations && result == 0; ++it) {
    // One climb of the ramp. With a start of 1000, a step of 1000 and a maximum of 3000 it issues
    // 1000, 2000 and 3000; the next value, 4000, is over the maximum, so both bandwidths return to
    // their start.
    for (;;) {
      type3(&req, ib, ab);
      const uint32_t e = icbarb_issue_request(h, &req, 1);
      if (e != 0) {
        KVT("[KVT]icbarb_issue_request: Error in the %uth iteration", it);
        AXITest_PrintIcbarbError(e);
        result = 1;
        break;
      }
      if (a.delay_us) busywait(a.delay_us);
      ib += a.ib_delta;
      ab += a.ab_delta;
      // Without an Ib step the ramp never passes the maximum: one issue per iteration.
      if (ib > a.max_ib || a.ib_delta == 0) {
        ib = a.ib;
        ab = a.ab;
        break;
      }
    }
    if (a.delay_us) busywait(a.delay_us);
  }
  g_done = 1;
  // Gives workers 10 milliseconds more before their statuses are read. One still busy with its
  // passes reads as 0.
  busywait(10000);
  // Looks only at this run's workers, so an old failure in a higher record does not count.
  for (uint32_t i = 0; i < a.threads; ++i)
    if (g_threads[i].status != 0) result = 1;
  icbarb_destroy_client(h);
  return result;
}

#define P2(name, text) {"2", name, text}
// Entries follow the order in which parse_stress reads argv[0] to argv[10].
const TF_ParamDesc kStressParams[] = {
    P2("Initial Ib", "bytes per second"),
    P2("Initial Ab", "bytes per second"),
    P2("Ib delta", "bytes per second"),
    P2("Ab delta", "bytes per second"),
    P2("Iterations", "uint32 value"),
    P2("Complete request", "1 after every iteration"),
    P2("Delay", "microseconds between iterations"),
    P2("Threads", "at most 5"),
    P2("Buffer size", "at most 10240000"),
    P2("Memory attributes", "0, 1, 2 or other"),
    P2("Maximum Ib", "bytes per second"),
};
#undef P2
const TF_TestHelp kStressHelp = {"AXITest_StressDDR", sizeof kStressParams / sizeof kStressParams[0], kStressParams};

}  // namespace

// The cast hides the signature from the compiler, so a change to the parameters of stress_ddr_test
// would still build here.
const TF_TestCase tf_kvt_stress_ddr_test = {"[KVT]AXITest_StressDDR", reinterpret_cast<TF_AnyFunction>(stress_ddr_test),
                                            &kStressHelp, &kvt_buses::kAttrs, TF_KIND_SIMPLE};

// An index past the records gives 0, the same value as a worker without a failure or one never
// started.
uint32_t tf_kvt_stress_ddr_thread_status(uint32_t thread) {
  return thread < kMaxThreads ? g_threads[thread].status : 0;
}
