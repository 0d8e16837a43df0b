// The BMU's register polls: `done` is looked at once and then after each of up to
// `polls` waits of `poll_us` of virtual time; false when it never held.
#pragma once

#include <cstdint>

#include "hw_wait.h"

template <class Done>
bool halBmu_Poll(uint32_t poll_us, uint32_t polls, Done& done) {
  return hw_wait_polls([](void* p) { return (*static_cast<Done*>(p))(); }, &done, poll_us, polls);
}
