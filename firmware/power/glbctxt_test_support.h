// Test support: the shared global context as another processor lays it out
// before this one starts (item 404, under hardware mutex 9).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "chip.h"
#include "dal_glbctxt.h"
#include "peer_smem.h"

namespace glbctxt_test {

struct PeerBlock {
  const char* name;
  uint32_t size;               // with the 32-byte header
  std::vector<uint8_t> data;  // what follows the header
};

// Writes the "dalspinlock" header and then the blocks; returns the area.
inline uint8_t* lay_out(sim::Chip& chip, sim::SmemPeer& apps, std::initializer_list<PeerBlock> blocks) {
  using sim::smem::st32;
  EXPECT_TRUE(apps.take_spinlock(9));
  uint8_t* item = apps.alloc_item(DALGLBCTXT_SMEM_ITEM, DALGLBCTXT_ITEM_BYTES, true);
  uint32_t address = 0;
  if (!item || !chip.memory().to_chip(item, &address)) {
    ADD_FAILURE() << "no item 404";
    return nullptr;
  }
  const uint32_t skip = address % 4096 ? 4096 - address % 4096 : 0;
  st32(item, skip);
  uint8_t* area = item + skip;
  st32(area, 32);
  std::memcpy(area + 4, "dalspinlock", 12);
  uint32_t at = 32;
  for (const PeerBlock& b : blocks) {
    st32(area + at, b.size);
    std::memcpy(area + at + 4, b.name, strnlen(b.name, DALGLBCTXT_NAME_BYTES));
    std::memcpy(area + at + 32, b.data.data(), b.data.size());
    at += b.size;
  }
  apps.release_spinlock(9);
  return area;
}

}  // namespace glbctxt_test
