// Start-up sequencer: the groups of the real start-up table run on the simulated
// chip after a full boot; the checks read the kernel's tasks and the named events.
#include <cstring>
#include <string>
#include <vector>

#include "boot_harness.h"
#include "firmware_test.h"
#include "image_links.h"
#include "rcevt.h"
#include "rcinit.h"
#include "timer_test_support.h"
#include "tmc.h"

namespace {

// Function-local static, so it is built on first use and the captureless observer lambdas can
// reach it. Entries are only appended, in the order the sequencer makes its callbacks.
std::vector<std::string>& log() {
  static std::vector<std::string> entries;
  return entries;
}

// Hooks a test sets before boot(). Null means no extra work; at_init runs after the entry for that
// init function has been logged.
void (*after_startup)() = nullptr;
void (*at_init)(const rcinit_info*) = nullptr;

// The callbacks are plain function pointers and cannot capture, which is why the log and the two
// hooks sit at file level. The exact strings built here are what the tests pass to position().
const rcinit_observer kObserver = {
    [](uint32_t g) { log().push_back("group " + std::to_string(g)); },
    [](const rcinit_info* i) {
      log().push_back(std::string("init ") + i->name);
      if (at_init) at_init(i);
    },
    [](const rcinit_info* i) { log().push_back(std::string("task ") + i->name); },
    [](uint32_t g, uint32_t) { log().push_back("released " + std::to_string(g)); },
    [] {
      log().push_back("initgroups");
      if (after_startup) after_startup();
    }};

// The observer goes in before power-on so that the first group is logged too. Running the boot is
// left to the test, which checks for itself why the chip stopped.
void boot(sim::Chip& chip) {
  rcinit_observer_hook = &kObserver;
  timer_test::install_interrupt_controller();
  boot_harness::power_on(chip);
}

// Compares addresses along the kernel's own task list, so a TCB that was looked up but never
// started gives false. A null tcb gives false as well, because the walk ends before null is
// compared.
bool task_listed(const ORU_TCB* tcb) {
  for (ORU_TCB* t = oru_first_task(nullptr); t; t = oru_next_task(t))
    if (t == tcb) return true;
  return false;
}

// Index of the first matching entry, or the log's size when there is none. A missing entry thus
// sorts after all recorded ones, and EXPECT_LT(position(a), position(b)) fails when a was not
// logged.
size_t position(const std::string& what) {
  for (size_t i = 0; i < log().size(); ++i)
    if (log()[i] == what) return i;
  return log().size();
}

}  // namespace

TEST(RcinitRegistry, SortedByByteValueAndEveryEntryFound) {
  rcinit_install_table(&rcinit_image_table);
  const rcinit_table_type& t = *rcinit_table();
  // An assertion, because the next line reads index 51 directly.
  ASSERT_EQ(t.name_count, 52u);
  EXPECT_EQ(t.registry[51].name, nullptr);
  // Entry 51 is the nameless terminator, so the last pair compared is 49 and 50. Strictly less
  // also rules out duplicate names.
  for (uint32_t i = 0; i + 2 < t.name_count; ++i)
    EXPECT_LT(std::strcmp(t.registry[i].name, t.registry[i + 1].name), 0) << t.registry[i].name;
  // The group array and each group's entry list both end with a null pointer.
  for (uint32_t g = 0; t.groups[g]; ++g)
    for (const rcinit_info* const* p = t.groups[g]; *p; ++p) {
      // Pointer equality: the registry must lead to the very entry the group lists, not to an
      // equal one.
      EXPECT_EQ(rcinit_lookup((*p)->name), *p);
      EXPECT_EQ(rcinit_lookup_group((*p)->name), g);
    }
}

TEST(RcinitRegistry, UnknownNamesAndPrefixesAreNotFound) {
  rcinit_install_table(&rcinit_image_table);
  // Near misses of real names: prefixes ("rc", "Clock"), extensions ("rcinit2", "tmcx") and
  // another letter case ("TMC"). A search that compared only part of a name would accept some of
  // them.
  for (const char* name : {"", "rc", "rcinit2", "tmcx", "TMC", "zzz", "Clock"}) {
    EXPECT_EQ(rcinit_lookup(name), nullptr) << name;
    EXPECT_EQ(rcinit_lookup_task(name), nullptr) << name;
    EXPECT_EQ(rcinit_lookup_prio(name), 0u) << name;
    EXPECT_EQ(rcinit_lookup_group(name), RCINIT_GROUP_NONE) << name;
  }
  EXPECT_EQ(rcinit_lookup_group_tcb(nullptr), RCINIT_GROUP_NONE);
  EXPECT_EQ(rcinit_lookup_info_tcb(nullptr), nullptr);
  EXPECT_EQ(rcinit_lookup_prio("tmc"), 186u);
  EXPECT_EQ(rcinit_lookup_stack_size("diag"), 16384u);
  EXPECT_EQ(rcinit_lookup_group("tmc"), 6u);
  EXPECT_EQ(rcinit_lookup_cpu_mask("Clocks"), RCINIT_CPU_ALL);
  EXPECT_EQ(rcinit_lookup_task("dalsys"), nullptr);  // an init function has no task
  // Entries whose components exist run their own init functions.
  for (const char* name : {"dalsys", "stackprotect", "prng_mutex_init", "err_init"}) {
    EXPECT_NE(rcinit_lookup_entry(name), nullptr) << name;
  }
}

FW_TEST(Rcinit, EveryTableTaskRunsWithItsPriorityAndStack) {
  boot(chip);
  // A healthy boot ends by reaching the run limit; the fatal cases further down expect Halted
  // instead.
  ASSERT_EQ(boot_harness::run_boot(chip), sim::Core::Stop::Limit);
  const struct {
    const char* name;
    uint32_t pri, stack;
  } expected[] = {{"dog", 240, 4096},       {"timer", 238, 4096}, {"sys_m", 221, 4096},
                  {"sys_m_smsm", 221, 4096}, {"tmc", 186, 2048},   {"diag", 133, 16384},
                  {"boot_debug", 19, 2048},  {"sleep", 1, 8192}};
  for (const auto& e : expected) {
    ORU_TCB* tcb = rcinit_lookup_task(e.name);
    ASSERT_NE(tcb, nullptr) << e.name;
    EXPECT_TRUE(task_listed(tcb)) << e.name;
    // The TCB is expected to keep at most 11 characters of a name. The longest here, "sys_m_smsm"
    // and "boot_debug", have 10 and come through whole.
    EXPECT_STREQ(tcb->task_name, std::string(e.name).substr(0, 11).c_str());
    EXPECT_EQ(tcb->pri, e.pri) << e.name;
    // The usable stack may be up to 8 bytes smaller than the table's size, so 4096 allows 4088 to
    // 4096.
    EXPECT_GE(tcb->stack_size + 8, e.stack) << e.name;
    EXPECT_LE(tcb->stack_size, e.stack) << e.name;
    EXPECT_EQ(rcinit_lookup_group_tcb(tcb), rcinit_lookup_group(e.name));
  }
  // The stacks come one after another from one block, in table order.
  uintptr_t sys_m_smsm = rcinit_lookup_stack_base("sys_m_smsm");
  EXPECT_EQ(rcinit_lookup_stack_base("sys_m"), sys_m_smsm + 4096);
  EXPECT_EQ(rcinit_lookup_stack_base("dog"), sys_m_smsm + 8192);
  EXPECT_EQ(rcinit_lookup_stack_base("rcinit"), RCINIT_STACK_NONE);
  EXPECT_EQ(rcinit_lookup_stack_base("smem"), RCINIT_STACK_NONE);
  ORU_TCB* main = rcinit_lookup_task("rcinit");
  EXPECT_STREQ(main->task_name, "Main Task");
  EXPECT_EQ(main->pri, 187u);
  EXPECT_EQ(rcevt_get_count_name("rcinit:initgroups"), 1u);
  EXPECT_EQ(std::count(log().begin(), log().end(), "initgroups"), 1);
  // The radio modules were asked for their interfaces in order; none is built yet.
  EXPECT_EQ(radio_modules_filled, RADIO_MODULE_COUNT);
}

FW_TEST(Rcinit, GroupOneInitSeesGroupZeroReleased) {
  // Static because the lambda must convert to a plain function pointer. It also proves the checks
  // ran: without it, a boot that never reached err_init would pass them unnoticed.
  static bool checked = false;
  at_init = [](const rcinit_info* info) {
    if (std::strcmp(info->name, "err_init") != 0) return;
    checked = true;
    // Every group-0 task was defined and has passed its handshake.
    EXPECT_EQ(rcevt_get_count_name("rcinit:defack"), 1u);
    EXPECT_EQ(rcevt_get_count_name("rcinit:define"), 3u);  // "timer" starts implicitly
    for (const char* t : {"timer", "sys_m_smsm", "sys_m", "dog"})
      EXPECT_TRUE(task_listed(rcinit_lookup_task(t))) << t;
  };
  boot(chip);
  ASSERT_EQ(boot_harness::run_boot(chip), sim::Core::Stop::Limit);
  EXPECT_TRUE(checked);
  EXPECT_LT(position("init spm"), position("group 1"));
  EXPECT_LT(position("released 0"), position("init err_init"));
  EXPECT_LT(position("init timer_init"), position("task timer"));
  EXPECT_LT(position("task timer"), position("init dalsys"));  // spawned by its init function
}

FW_TEST(Rcinit, GroupsWithoutInitsOrTasksPassWithoutWaiting) {
  boot(chip);
  ASSERT_EQ(boot_harness::run_boot(chip), sim::Core::Stop::Limit);
  // Init functions ran in groups 0, 1 and 2; tasks were released in 0, 1 and 6.
  EXPECT_EQ(rcevt_get_count_name("rcinit:initfn"), 3u);
  // Group 2 has init functions but no tasks, so it adds to the first count and not to this one;
  // group 6 is the other way round.
  EXPECT_EQ(rcevt_get_count_name("rcinit:defack"), 3u);
  EXPECT_LT(position("group 2"), position("init hwevent_init"));
  // Adjacent positions show that nothing at all was logged between the two steps.
  EXPECT_EQ(position("released 2") + 1, position("group 3"));
  EXPECT_EQ(position("group 6") + 1, position("task boot_debug"));  // no init function first
  EXPECT_EQ(position("released 7") + 1, position("initgroups"));
}

// A task of the test, registered on group 6's term event.
static ORU_TCB term_tcb;
static uint32_t term_stack[512];
// Counts taken inside the task just before it acknowledges. The test body reads them after the
// run, when the live counters have moved on.
struct term_seen_type {
  bool signalled;
  uint32_t term5_before_ack;
  uint32_t ssr_ack_before_ack;
};
static term_seen_type term_seen;

// Registers before signalling the shutdown, so the term signal has somewhere to go when group 6 is
// reached. After the acknowledgement it parks on a different signal and does not return.
static void term_task(oru_task_param_type) {
  RCEVT_SIGEX_SIGORU self = {oru_self(), 0x10};
  rcinit_register_term_group(6, RCEVT_SIGEX_TYPE_SIGORU, &self);
  rcevt_signal_name("ssr:shutdown");
  oru_wait(0x10);
  term_seen = {true, rcevt_get_count_name("rcinit:term:5"), rcevt_get_count_name("ssr:ack")};
  rcinit_term_ack();
  for (;;) oru_wait(0x20000000);
}

FW_TEST(Rcinit, ShutdownWaitsForTheTermAckOfGroupSixThenAcks) {
  after_startup = [] {
    oru_def_task(&term_tcb, term_stack, sizeof term_stack, 50, term_task, 0, "term_test", 0);
  };
  boot(chip);
  ASSERT_EQ(boot_harness::run_boot(chip), sim::Core::Stop::Limit);
  EXPECT_TRUE(term_seen.signalled);
  // Groups are taken down from high to low: while group 6 lacks its acknowledgement, group 5 must
  // not have been signalled.
  EXPECT_EQ(term_seen.term5_before_ack, 0u);      // group 6 waited for the acknowledgement
  EXPECT_EQ(term_seen.ssr_ack_before_ack, 1u);    // only "rcworker" had answered
  EXPECT_EQ(rcevt_get_count_name("rcinit:termgroups"), 1u);
  for (int g = 0; g < 8; ++g)
    EXPECT_EQ(rcevt_get_count_name(("rcinit:term:" + std::to_string(g)).c_str()), 1u) << g;
  EXPECT_EQ(rcevt_get_count_name("rcinit:trmack"), 1u);
  EXPECT_EQ(rcevt_get_count_name("ssr:ack"), 2u);  // the worker's and the sequencer's
}

FW_TEST(Rcinit, TermGroupOutsideTheEightIsFatal) {
  // Term groups run from 0 to 7, so 8 is the first number out of range.
  after_startup = [] { rcinit_register_term_group(8, RCEVT_SIGEX_TYPE_SIGORU, nullptr); };
  boot(chip);
  ASSERT_EQ(boot_harness::run_boot(chip), sim::Core::Stop::Halted);
  EXPECT_EQ(chip.halt().message, "rcinit_register_term_group client does not meet requirements");
  EXPECT_EQ(chip.halt().file, "rcinit");
}

FW_TEST(Rcinit, SpawnOutsideTheWorkerIsFatal) {
  // The table entry is a real one, so what gets refused is the calling context: this hook runs
  // after the init groups, not inside an init function.
  after_startup = [] { rcinit_initfn_spawn_task(rcinit_lookup("timer"), term_task); };
  boot(chip);
  ASSERT_EQ(boot_harness::run_boot(chip), sim::Core::Stop::Halted);
  EXPECT_EQ(chip.halt().message, "rcinit_initfn_spawn_task client, does not meet requirements");
}
