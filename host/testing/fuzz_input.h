// Reading a fuzz target's input as a stream of small values: past its end every read
// gives 0, so a short input still makes a whole, valid case.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzzing {

struct Input {
  const uint8_t* data;
  size_t size;

  uint8_t byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  int16_t half() { return static_cast<int16_t>(byte() | byte() << 8); }
  int32_t word() { return static_cast<int32_t>(byte() | byte() << 8 | byte() << 16 | uint32_t(byte()) << 24); }
};

}  // namespace fuzzing
