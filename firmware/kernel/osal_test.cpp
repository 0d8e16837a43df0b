#include <gtest/gtest.h>

#include <cstring>

#include "firmware_test.h"
#include "kernel_test_support.h"
#include "osal.h"
#include "osal_copy.h"

using namespace kernel_test;

namespace {

TEST(OsalCopy, MemscpyCopiesAtMostTheDestinationSize) {
  const char src[] = "abcdefgh";
  char dst[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(memscpy(dst, 3, src, sizeof src), 3u);
  EXPECT_EQ(std::memcmp(dst, "abcx", 4), 0);
  EXPECT_EQ(memscpy(dst, sizeof dst, src, 2), 2u);
  EXPECT_EQ(memscpy(dst, 0, src, 2), 0u);
}

TEST(OsalCopy, StrlcatBoundsAndResults) {
  struct Case {
    const char* initial;
    size_t size;
    const char* src;
    const char* expected;
    size_t result;
  };
  const Case cases[] = {
      {"ab", 8, "cd", "abcd", 4},
      {"ab", 4, "cdef", "abc", 6},  // truncated, NUL kept
      {"abc", 4, "de", "abc", 5},   // already full
      {"", 1, "xyz", "", 3},
  };
  for (const Case& c : cases) {
    char buf[16] = {};
    std::strcpy(buf, c.initial);
    EXPECT_EQ(strlcat(buf, c.src, c.size), c.result) << c.initial << "+" << c.src;
    EXPECT_STREQ(buf, c.expected);
  }
  // No NUL within size: nothing written, size + strlen(src).
  char full[4] = {'w', 'x', 'y', 'z'};
  EXPECT_EQ(strlcat(full, "abc", sizeof full), 7u);
  EXPECT_EQ(std::memcmp(full, "wxyz", 4), 0);
}

TaskSlot t_slot;

FW_TEST(Osal, NullArgumentsReturnTwoAndChangeNothing) {
  boot_kernel(chip, [] {
    ORU_TCB* self = osal_thread_self();
    osal_sigs_t out = 0;
    EXPECT_EQ(osal_set_sigs(self, 0x4, nullptr), OSAL_NULL_PTR_RECVD);
    EXPECT_EQ(oru_get_sigs(self), 0u);
    EXPECT_EQ(osal_set_sigs(nullptr, 0x4, &out), OSAL_NULL_PTR_RECVD);
    EXPECT_EQ(osal_reset_sigs(self, 0x4, nullptr), OSAL_NULL_PTR_RECVD);
    EXPECT_EQ(osal_get_sigs(nullptr, &out), OSAL_NULL_PTR_RECVD);
    EXPECT_EQ(osal_init_crit_sect(nullptr), OSAL_NULL_PTR_RECVD);
    EXPECT_EQ(osal_enter_crit_sect(nullptr), OSAL_NULL_PTR_RECVD);
    EXPECT_EQ(osal_exit_crit_sect(nullptr), OSAL_NULL_PTR_RECVD);
    EXPECT_EQ(osal_create_timer(nullptr, self, 1), OSAL_NULL_PTR_RECVD);
    osal_timer_t timer{};
    EXPECT_EQ(osal_create_timer_ex(&timer, nullptr, nullptr, 0), OSAL_NULL_PTR_RECVD);
    EXPECT_EQ(osal_set_timer(nullptr, 10), OSAL_NULL_PTR_RECVD);
    EXPECT_EQ(osal_get_remaining_time(nullptr), 2u);
    EXPECT_EQ(osal_create_thread(nullptr, nullptr), OSAL_NULL_PTR_RECVD);
    EXPECT_EQ(osal_wait(nullptr, 0x1), 0u);
    EXPECT_EQ(osal_timed_wait(self, 0x1, nullptr, 10), 0u);

    EXPECT_EQ(osal_set_sigs(self, 0x4, &out), OSAL_SUCCESS);
    EXPECT_EQ(osal_set_sigs(self, 0x1, &out), OSAL_SUCCESS);
    EXPECT_EQ(out, 0x4u);
    EXPECT_EQ(osal_reset_sigs(self, 0x4, &out), OSAL_SUCCESS);
    EXPECT_EQ(out, 0x5u);
    EXPECT_EQ(osal_get_sigs(self, &out), OSAL_SUCCESS);
    EXPECT_EQ(out, 0x1u);
    EXPECT_EQ(osal_wait(self, 0x1), 0x1u);
  });
  chip.run_until_idle();
}

FW_TEST(Osal, AtomicsUnderTheInterruptLock) {
  boot_kernel(chip, [] {
    uint32_t word = 5;
    EXPECT_EQ(osal_atomic_compare_and_set(&word, 4, 9), 0);
    EXPECT_EQ(word, 5u);
    EXPECT_EQ(osal_atomic_compare_and_set(&word, 5, 9), 1);
    EXPECT_EQ(word, 9u);
    osal_atomic_set_bit(&word, 31);
    EXPECT_EQ(word, 0x80000009u);
    osal_atomic_clear_bit(&word, 0);
    EXPECT_EQ(word, 0x80000008u);
    osal_atomic_add(&word, 0x80000000u);
    EXPECT_EQ(word, 8u);
    EXPECT_EQ(osal_ints_are_locked(), 0u);  // every lock was given back
    EXPECT_EQ(os_is_in_irq_mode(), 0);
  });
  chip.run_until_idle();
}

FW_TEST(Osal, ThreadsAndPriorities) {
  boot_kernel(chip, [] {
    static uint32_t stack[256];
    osal_thread_attr_t attr{sizeof stack, [](oru_task_param_type p) {
                              note("thread " + std::to_string(p) + " at " +
                                   std::to_string(osal_get_thread_pri()));
                            },
                            7, 150, stack, "osal_thread", 0, 12};
    EXPECT_EQ(osal_create_thread(&t_slot.tcb, &attr), OSAL_SUCCESS);
    EXPECT_EQ(t_slot.tcb.dog_id, 12);
    EXPECT_STREQ(t_slot.tcb.task_name, "osal_thread");
    EXPECT_EQ(osal_set_thread_pri(120), 100u);
    EXPECT_EQ(osal_get_thread_pri(), 120u);
    EXPECT_EQ(osal_autodog_enable(3), 0u);
    EXPECT_EQ(osal_autodog_disable(), 1u);
    osal_crit_sect_t cs;
    EXPECT_EQ(osal_init_crit_sect(&cs), OSAL_SUCCESS);
    EXPECT_EQ(osal_enter_crit_sect(&cs), OSAL_SUCCESS);
    EXPECT_EQ(cs.owner, osal_thread_self());
    EXPECT_EQ(osal_exit_crit_sect(&cs), OSAL_SUCCESS);
    EXPECT_EQ(osal_delete_crit_sect(&cs), OSAL_SUCCESS);
  });
  chip.run_until_idle();
  EXPECT_EQ(events(), (std::vector<std::string>{"thread 7 at 150"}));
}

}  // namespace
