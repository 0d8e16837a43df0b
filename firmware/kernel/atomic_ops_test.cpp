/*
 * Checks the atomic helpers by what they return and what they leave in the word. The shared-lock
 * group runs from a callback given to the kernel boot, the swap and spin-lock group directly on a
 * local word. No second taker competes: a held lock is just a word that is already non-zero.
 */
#include "atomic_ops.h"

#include <gtest/gtest.h>

#include "firmware_test.h"
#include "kernel_test_support.h"

namespace {

FW_TEST(AtomicOps, CountersAndMasksUnderTheSharedInterruptLock) {
  kernel_test::boot_kernel(chip, [] {
    volatile uint32_t w = 5;
    EXPECT_EQ(atomic_inc(&w), 6u);
    EXPECT_EQ(atomic_dec(&w), 5u);
    w = 0;
    // 0 - 1 wraps to 0xFFFFFFFF; the mask then keeps bits 8 to 15 and the OR adds 0x3.
    EXPECT_EQ(atomic_dec(&w), 0xFFFFFFFFu);
    EXPECT_EQ(atomic_and_or(&w, 0x0000FF00u, 0x3u), 0x0000FF03u);
    EXPECT_EQ(w, 0x0000FF03u);
    // A wrong expectation changes nothing and answers the current value.
    EXPECT_EQ(atomic_compare_and_set(&w, 7, 9), 0x0000FF03u);
    EXPECT_EQ(w, 0x0000FF03u);
    EXPECT_EQ(atomic_compare_and_set(&w, 0x0000FF03u, 9), 9u);
    EXPECT_EQ(w, 9u);
    // Interrupts are free again afterwards.
    EXPECT_EQ(oru_ints_are_locked(), 0u);
    oru_int_lock();
    atomic_inc(&w);  // nested inside a lock the caller holds
    EXPECT_NE(oru_ints_are_locked(), 0u);
    oru_int_free();
  });
  chip.run_until_idle();
}

TEST(AtomicOps, SwapAndSpinLocks) {
  volatile uint32_t lock = 0;
  EXPECT_EQ(atomic_test_and_set(&lock, 3), 0u);
  EXPECT_EQ(atomic_test_and_set(&lock, 4), 3u);
  // The failed try still swaps: the word goes from 4 to 1.
  EXPECT_EQ(atomic_trylock(&lock, 1), -1);
  atomic_unlock(&lock);
  EXPECT_EQ(lock, 0u);
  EXPECT_EQ(atomic_trylock(&lock, 1), 0);
  EXPECT_EQ(lock, 1u);
  EXPECT_EQ(atomic_lock_backoff_limited(&lock, 2), -1);  // held: gives up
  EXPECT_EQ(lock, 1u);                                    // and never wrote it
  atomic_unlock(&lock);
  EXPECT_EQ(atomic_lock_backoff_limited(&lock, 2), 0);
  EXPECT_EQ(lock, 2u);
  atomic_unlock(&lock);
  atomic_lock_backoff(&lock, 5);
  EXPECT_EQ(lock, 5u);
  atomic_unlock(&lock);
  atomic_lock_spin(&lock, 6);
  EXPECT_EQ(lock, 6u);
}

}  // namespace
