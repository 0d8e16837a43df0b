// Test fixture over the memory layer (the test program links with
// --wrap=MMemAlloc,--wrap=MMemFree): counts live blocks and fails a chosen
// allocation.
#ifndef FACELIB_FEATURES_LANDMARK_TEST_FOT_ALLOC_FIXTURE_H
#define FACELIB_FEATURES_LANDMARK_TEST_FOT_ALLOC_FIXTURE_H

#include <stdint.h>

namespace fottest {

// Live blocks handed out through MMemAlloc and not yet freed.
int64_t LiveBlocks();
// Allocations made since the last call of FailAllocation / ResetAllocations.
int64_t AllocationsMade();
// Makes the k-th allocation from now (1-based) fail; 0 turns failing off.
void FailAllocation(int64_t k);

}  // namespace fottest

#endif
