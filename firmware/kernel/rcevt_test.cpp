#include "rcevt.h"

#include <gtest/gtest.h>

#include <ctype.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "chip.h"
#include "chip_io.h"
#include "firmware_test.h"
#include "kernel_test_support.h"
#include "oru.h"
#include "rcevt_internal.h"
#include "sys_heap.h"

namespace {

using kernel_test::note;
using kernel_test::events;
using kernel_test::TaskSlot;

// The system layer allocates its objects on the system heap: set it up first, as
// the run-time start does.
void (*g_body)() = nullptr;
void Boot(sim::Chip& chip, void (*body)(), uint32_t pri = 100) {
  g_body = body;
  kernel_test::boot_kernel(chip, [] {
    auto* mem = static_cast<uint8_t*>(chip_to_host(sim::kHeapPhysBase, sim::kHeapPhysSize));
    sys_heap_init(mem, mem + sim::kHeapPhysSize);
    g_body();
  }, pri);
}

RCEVT_SIGEX_SIGORU Self(oru_sigs_type mask) { return {oru_self(), mask}; }

TaskSlot g_signaller;
TaskSlot g_waiter;

FW_TEST(Rcevt, SignalsSentBeforeTheWaitAreNotLost) {
  Boot(chip, [] {
    RCEVT_HANDLE h = rcevt_create_name("test:early");
    for (int i = 0; i < 3; ++i) rcevt_signal(h);
    const RCEVT_SIGEX_SIGORU self = Self(0x10);
    EXPECT_EQ(rcevt_wait_for_count(h, 2, RCEVT_SIGEX_TYPE_SIGORU, &self), h);
    EXPECT_EQ(rcevt_wait_for_count_dal_name("test:early", 3), h);
    EXPECT_EQ(rcevt_get_count_name("test:early"), 3u);
    EXPECT_EQ(rcevt_registered_count(h), 0u);  // an immediate return registers nothing
    EXPECT_EQ(oru_get_sigs(oru_self()) & 0x10, 0u);
    note("done");
  });
  chip.run_until_idle();
  EXPECT_EQ(events(), std::vector<std::string>{"done"});
}

// The waiter (more important) blocks until the second signal from a task that
// runs after it; the wait created the event, so the signaller finds the same one.
void WaitThenSignalledTwice(bool dal) {
  static bool s_dal;
  s_dal = dal;
  kernel_test::define(g_waiter, 60, [](oru_task_param_type) {
    note("wait");
    RCEVT_HANDLE h;
    if (s_dal) {
      h = rcevt_wait_for_count_dal_name("test:later", 2);
    } else {
      const RCEVT_SIGEX_SIGORU self = Self(0x20);
      h = rcevt_wait_for_count_name("test:later", 2, RCEVT_SIGEX_TYPE_SIGORU, &self);
    }
    note("woke at " + std::to_string(rcevt_get_count(h)));
    EXPECT_EQ(rcevt_registered_count(h), 0u);  // the wait's notification is gone
  }, "waiter");
  kernel_test::define(g_signaller, 40, [](oru_task_param_type) {
    EXPECT_EQ(rcevt_exists_name("test:later"), 1);
    EXPECT_EQ(rcevt_registered_count_name("test:later"), 1u);
    note("signal 1");
    rcevt_signal_name("test:later");
    note("signal 2");
    rcevt_signal_name("test:later");
    note("after");
  }, "signaller");
}

FW_TEST(Rcevt, TaskSignalWaitReturnsAtTheCountAndCreatesTheEvent) {
  Boot(chip, [] { WaitThenSignalledTwice(false); }, 100);
  chip.run_until_idle();
  EXPECT_EQ(events(), (std::vector<std::string>{"wait", "signal 1", "signal 2", "woke at 2",
                                                "after"}));
}

FW_TEST(Rcevt, SystemLayerEventWaitReturnsAtTheCount) {
  Boot(chip, [] { WaitThenSignalledTwice(true); }, 100);
  chip.run_until_idle();
  EXPECT_EQ(events(), (std::vector<std::string>{"wait", "signal 1", "signal 2", "woke at 2",
                                                "after"}));
}

// A stale signal of the waiter's mask wakes it early; it waits on until the count.
FW_TEST(Rcevt, StaleSignalDoesNotEndTheWaitEarly) {
  Boot(chip, [] {
    kernel_test::define(g_waiter, 60, [](oru_task_param_type) {
      const RCEVT_SIGEX_SIGORU self = Self(0x40);
      RCEVT_HANDLE h = rcevt_wait_for_count_name("test:stale", 1, RCEVT_SIGEX_TYPE_SIGORU, &self);
      note("woke at " + std::to_string(rcevt_get_count(h)));
    }, "waiter");
    kernel_test::define(g_signaller, 40, [](oru_task_param_type) {
      oru_set_sigs(&g_waiter.tcb, 0x40);
      note("stale");
      rcevt_signal_name("test:stale");
    }, "signaller");
  });
  chip.run_until_idle();
  EXPECT_EQ(events(), (std::vector<std::string>{"stale", "woke at 1"}));
}

FW_TEST(Rcevt, RegisteredTaskIsSignalledOnEveryLaterSignal) {
  Boot(chip, [] {
    RCEVT_HANDLE h = rcevt_register_self_name("test:every", 0x100);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(rcevt_register_self(h, 0x100), h);  // the same data reuses the record
    EXPECT_EQ(rcevt_registered_count(h), 1u);
    for (int i = 0; i < 3; ++i) {
      oru_clr_sigs(oru_self(), 0x100);
      rcevt_signal(h);
      EXPECT_EQ(oru_get_sigs(oru_self()) & 0x100, 0x100u) << i;
    }
    const RCEVT_SIGEX_SIGORU other = Self(0x200);
    EXPECT_EQ(rcevt_unregister(h, RCEVT_SIGEX_TYPE_SIGORU, &other), nullptr);
    const RCEVT_SIGEX_SIGORU self = Self(0x100);
    EXPECT_EQ(rcevt_unregister_signal_name("test:every", RCEVT_SIGEX_TYPE_SIGORU, &self), h);
    oru_clr_sigs(oru_self(), 0x100);
    rcevt_signal(h);
    EXPECT_EQ(oru_get_sigs(oru_self()) & 0x100, 0u);
    EXPECT_EQ(rcevt_get_count(h), 4u);
  });
  chip.run_until_idle();
}

FW_TEST(Rcevt, NamesMatchOnlyAsAWhole) {
  Boot(chip, [] {
    // Both names hash into the same bucket; the shorter one is created first.
    ASSERT_EQ(rcevt_internal_bucket("rcinit:term:1"), rcevt_internal_bucket("rcinit:term:16"));
    RCEVT_HANDLE one = rcevt_create_name("rcinit:term:1");
    EXPECT_EQ(rcevt_search_name("rcinit:term:16"), nullptr);
    EXPECT_EQ(rcevt_exists_name("rcinit:term:16"), 0);
    RCEVT_HANDLE sixteen = rcevt_create_name("rcinit:term:16");
    EXPECT_NE(one, sixteen);
    rcevt_signal_name("rcinit:term:16");
    EXPECT_EQ(rcevt_get_count(one), 0u);
    EXPECT_EQ(rcevt_get_count(sixteen), 1u);
    // A different pointer to the same text finds the same record.
    const std::string copy = "rcinit:term:1";
    EXPECT_EQ(rcevt_search_name(copy.c_str()), one);
    EXPECT_EQ(rcevt_is_created(one), 1);
    EXPECT_EQ(rcevt_is_created(nullptr), 0);
  });
  chip.run_until_idle();
}

std::vector<std::string>* g_calls;
void CbA() { g_calls->push_back("A"); }
void CbB() { g_calls->push_back("B"); }
void CbSelfRemoving() {
  g_calls->push_back("S");
  rcevt_cb_unregister_name("test:cb", CbSelfRemoving);
}

FW_TEST(RcevtCb, CallbacksRunNewestFirstOnceEachAndShareTheRegistry) {
  Boot(chip, [] {
    std::vector<std::string> calls;
    g_calls = &calls;
    RCEVT_HANDLE h = rcevt_cb_create_name("test:cb");
    EXPECT_EQ(rcevt_search_name("test:cb"), h);  // one registry for both APIs
    EXPECT_EQ(rcevt_cb_register(h, CbA), h);
    EXPECT_EQ(rcevt_cb_register_name("test:cb", CbB), h);
    EXPECT_EQ(rcevt_cb_register(h, CbA), h);  // already there: not added again
    EXPECT_EQ(rcevt_cb_register(h, CbSelfRemoving), h);
    EXPECT_EQ(rcevt_cb_registered_count(h), 3u);
    EXPECT_EQ(rcevt_registered_count(h), 0u);  // callbacks are not counted there
    EXPECT_EQ(rcevt_cb_is_registered_name("test:cb", CbB), 1);
    // No event or no function: refused, and nothing counted.
    EXPECT_EQ(rcevt_cb_register(nullptr, CbA), nullptr);
    EXPECT_EQ(rcevt_cb_register(h, nullptr), nullptr);
    EXPECT_EQ(rcevt_cb_registered_count(nullptr), 0u);
    EXPECT_EQ(rcevt_cb_registered_count(h), 3u);

    rcevt_cb_signal(h);
    EXPECT_EQ(calls, (std::vector<std::string>{"S", "B", "A"}));
    calls.clear();
    rcevt_cb_signal_name_unlocked("test:cb");
    EXPECT_EQ(calls, (std::vector<std::string>{"B", "A"}));

    EXPECT_EQ(rcevt_cb_unregister(h, CbB), h);
    EXPECT_EQ(rcevt_cb_unregister(h, CbB), nullptr);
    EXPECT_EQ(rcevt_cb_is_registered(h, CbB), 0);
    calls.clear();
    rcevt_cb_signal_name("test:cb");
    EXPECT_EQ(calls, std::vector<std::string>{"A"});
    // Counting leaves the event's lock free: a more important task signals at once.
    EXPECT_EQ(rcevt_cb_registered_count_name("test:cb"), 1u);
    kernel_test::define(g_signaller, 150, [](oru_task_param_type) { rcevt_cb_signal_name("test:cb"); }, "Sig");
    EXPECT_EQ(calls, (std::vector<std::string>{"A", "A"}));

    // The unlocked by-name form does not create a missing event.
    EXPECT_EQ(rcevt_cb_signal_name_unlocked("test:nobody"), nullptr);
    EXPECT_EQ(rcevt_cb_exists_name("test:nobody"), 0);
    g_calls = nullptr;
  });
  chip.run_until_idle();
}

FW_TEST(Rcevt, TermClearsTheMarkerAndTheNextCallSetsUpAgain) {
  Boot(chip, [] {
    rcevt_signal_name("test:term");
    EXPECT_EQ(rcevt_exists_name("test:term"), 1);
    rcevt_term();
    EXPECT_EQ(rcevt_exists_name("test:term"), 0);  // a fresh registry
    rcevt_signal_name("test:term");
    EXPECT_EQ(rcevt_get_count_name("test:term"), 1u);
  });
  chip.run_until_idle();
}

// Fatal cases: each ends on the halted core with its message and source file.
struct FatalCase {
  const char* name;
  void (*body)();
  const char* message;
  const char* file;
};

char g_names[RCEVT_NODE_POOL + 1][16];

const FatalCase kFatalCases[] = {
    {"65th event",
     [] {
       for (uint32_t i = 0; i <= RCEVT_NODE_POOL; ++i) {
         snprintf(g_names[i], sizeof g_names[i], "ev%u", i);
         rcevt_create_name(g_names[i]);
         if (i + 1 == RCEVT_NODE_POOL) note("64 made");
       }
     },
     "nde pool expansion exhausted", "rcevt_internal"},
    {"193rd notification",
     [] {
       RCEVT_HANDLE h = rcevt_create_name("test:many");
       // 192 live records; one freed and taken again still fits.
       for (uint32_t i = 0; i < RCEVT_NOTIFY_POOL; ++i) rcevt_register_self(h, i + 1);
       const RCEVT_SIGEX_SIGORU first = Self(1u);
       EXPECT_EQ(rcevt_unregister(h, RCEVT_SIGEX_TYPE_SIGORU, &first), h);
       rcevt_register_self(h, 0xfffffff0u);
       EXPECT_EQ(rcevt_registered_count(h), RCEVT_NOTIFY_POOL);
       note("192 live");
       rcevt_register_self(h, 0xffffffe0u);
     },
     "nfy pool expansion exhausted", "rcevt_internal"},
    {"broken event cookie",
     [] {
       RCEVT_HANDLE h = rcevt_create_name("test:cookie");
       h->cookie = 0;
       note("signal");
       rcevt_signal(h);
     },
     "cookie mismatch in signal", "rcevt"},
    {"broken notification cookie",
     [] {
       RCEVT_HANDLE h = rcevt_register_self_name("test:nfycookie", 1);
       h->notify_head->cookie = 0;
       note("signal");
       rcevt_signal(h);
     },
     "cookie mismatch in signal", "rcevt"},
    {"waiting on another task's signals",
     [] {
       const RCEVT_SIGEX_SIGORU other = {&g_waiter.tcb, 1};
       note("wait");
       rcevt_wait_for_count_name("test:osal", 1, RCEVT_SIGEX_TYPE_SIGORU, &other);
     },
     "cannot wait event, osal", "rcevt_osal"},
};

void PrintTo(const FatalCase& c, std::ostream* os) { *os << c.name; }

const FatalCase* g_case = nullptr;

class RcevtFatal : public ::testing::TestWithParam<FatalCase> {};

TEST_P(RcevtFatal, EndsOnTheHaltedCore) {
  g_case = &GetParam();
  sim::testing::run_isolated([](sim::Chip& chip) {
    Boot(chip, [] {
      g_case->body();
      note("returned");
    });
    chip.run_until_idle();
    ASSERT_TRUE(chip.core().halted()) << g_case->name;
    EXPECT_EQ(chip.halt().message, g_case->message);
    EXPECT_EQ(chip.halt().file, g_case->file);
    for (uint32_t a : chip.halt().args) EXPECT_EQ(a, 0u) << g_case->name;  // none carries an argument
    ASSERT_FALSE(events().empty());
    EXPECT_NE(events().back(), "returned");
  });
}

INSTANTIATE_TEST_SUITE_P(Cases, RcevtFatal, ::testing::ValuesIn(kFatalCases),
                         [](const auto& info) {
                           std::string n;
                           for (const char* c = info.param.name; *c; ++c)
                             n += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return n;
                         });

}  // namespace
