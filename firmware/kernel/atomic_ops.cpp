/*
 * Lock words rest on one atomic exchange, while the counter, mask and compare helpers do a plain
 * read and write inside a scoped SharedLock. A swap does not enter that lock, so the two groups
 * are not serialised against each other on the same word.
 */
#include "atomic_ops.h"

#include "dalsys.h"

namespace {

constexpr uint32_t kBackoffTurns = 64;

// The system layer's shared interrupt-lock object, made on first use.
DALSYSSyncHandle g_atomic_sync = nullptr;

class SharedLock {
 public:
  SharedLock() {
    if (g_atomic_sync == nullptr) {
      DALSYS_SyncCreate(DALSYS_SYNC_ATTR_NO_PREEMPTION, &g_atomic_sync, nullptr);
    }
    DALSYS_SyncEnter(g_atomic_sync);
  }
  ~SharedLock() { DALSYS_SyncLeave(g_atomic_sync); }
  SharedLock(const SharedLock&) = delete;
  SharedLock& operator=(const SharedLock&) = delete;
};

// The processor's swap instruction.
uint32_t Swap(volatile uint32_t* word, uint32_t value) {
  return __atomic_exchange_n(word, value, __ATOMIC_SEQ_CST);
}

// Turns 0, 64, 128 and so on read the word, and one seen held is not written. The swap's old value
// still decides, as another taker may come between read and swap.
bool TryOnTurn(volatile uint32_t* lock, uint32_t value, uint32_t turn) {
  return turn % kBackoffTurns == 0 && *lock == 0 && Swap(lock, value) == 0;
}

}  // namespace

uint32_t atomic_test_and_set(volatile uint32_t* word, uint32_t value) { return Swap(word, value); }

uint32_t atomic_inc(volatile uint32_t* word) {
  SharedLock lock;
  return *word = *word + 1;
}

uint32_t atomic_dec(volatile uint32_t* word) {
  SharedLock lock;
  return *word = *word - 1;
}

uint32_t atomic_and_or(volatile uint32_t* word, uint32_t and_mask, uint32_t or_bits) {
  SharedLock lock;
  return *word = (*word & and_mask) | or_bits;
}

uint32_t atomic_compare_and_set(volatile uint32_t* word, uint32_t expected, uint32_t new_value) {
  SharedLock lock;
  if (*word != expected) return *word;
  *word = new_value;
  return new_value;
}

void atomic_lock_backoff(volatile uint32_t* lock, uint32_t value) {
  for (uint32_t turn = 0; !TryOnTurn(lock, value, turn); ++turn) {
  }
}

int32_t atomic_lock_backoff_limited(volatile uint32_t* lock, uint32_t value) {
  // Of turns 0 to 63 only turn 0 is a multiple of 64, so the lock is looked at once.
  for (uint32_t turn = 0; turn < kBackoffTurns; ++turn) {
    if (TryOnTurn(lock, value, turn)) return 0;
  }
  return -1;
}

// Each swap stores value even while the lock is held, so value must not be 0.
void atomic_lock_spin(volatile uint32_t* lock, uint32_t value) {
  while (Swap(lock, value) != 0) {
  }
}

void atomic_unlock(volatile uint32_t* lock) { Swap(lock, 0); }

int32_t atomic_trylock(volatile uint32_t* lock, uint32_t value) {
  return Swap(lock, value) == 0 ? 0 : -1;
}
