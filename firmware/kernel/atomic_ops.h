// Atomic helpers on 32-bit words: a swap that is one processor instruction, spin
// locks built on it, and counters serialised through the system layer's shared
// interrupt-lock object.
#ifndef FIRMWARE_KERNEL_ATOMIC_OPS_H
#define FIRMWARE_KERNEL_ATOMIC_OPS_H

#include <stdint.h>

// Swaps value into the word; returns the old value.
uint32_t atomic_test_and_set(volatile uint32_t* word, uint32_t value);
// Under the shared lock; each returns the word's new value.
uint32_t atomic_inc(volatile uint32_t* word);
uint32_t atomic_dec(volatile uint32_t* word);
uint32_t atomic_and_or(volatile uint32_t* word, uint32_t and_mask, uint32_t or_bits);
// new_value when the word held expected (and now holds new_value), else the word.
uint32_t atomic_compare_and_set(volatile uint32_t* word, uint32_t expected, uint32_t new_value);

// Spin locks: a lock word is free while it is 0.
// Spins until value is swapped into a free lock word, looking only every 64th turn.
void atomic_lock_backoff(volatile uint32_t* lock, uint32_t value);
// The same for at most 64 turns: 0 when taken, -1 when not.
int32_t atomic_lock_backoff_limited(volatile uint32_t* lock, uint32_t value);
// Swaps on every turn until the old value is 0.
void atomic_lock_spin(volatile uint32_t* lock, uint32_t value);
void atomic_unlock(volatile uint32_t* lock);
// One swap: 0 when the lock was free (and is now taken), else -1.
int32_t atomic_trylock(volatile uint32_t* lock, uint32_t value);

#endif
