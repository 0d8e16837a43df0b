// Test support for tables of fatal misuses: each body runs on a freshly booted kernel
// in a child process and must end in the fatal path with its message and file; a
// message without a format carries no argument.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "firmware_test.h"
#include "kernel_test_support.h"

namespace kernel_test {

struct FatalCase {
  const char* name;
  void (*body)();
  const char* message;
  const char* file;
};

// Boots the chip with `body` as the Main Task's work: the kernel alone by default; a
// folder whose misuses need more (peers, shared memory) passes its own boot.
using FatalBoot = void (*)(::sim::Chip& chip, void (*body)());
inline void boot_kernel_alone(::sim::Chip& chip, void (*body)()) { boot_kernel(chip, body); }

inline const FatalCase*& current_fatal() {
  static const FatalCase* c = nullptr;
  return c;
}
inline FatalBoot& current_fatal_boot() {
  static FatalBoot b = nullptr;
  return b;
}

inline void expect_fatal(const FatalCase& c, FatalBoot boot = boot_kernel_alone) {
  SCOPED_TRACE(c.name);
  current_fatal() = &c;
  current_fatal_boot() = boot;
  ::sim::testing::run_isolated([](::sim::Chip& chip) {
    current_fatal_boot()(chip, [] {
      current_fatal()->body();
      ADD_FAILURE() << "returned";
    });
    chip.run_until_idle();
    const FatalCase& f = *current_fatal();
    ASSERT_TRUE(chip.core().halted());
    EXPECT_EQ(chip.halt().message, f.message);
    EXPECT_EQ(chip.halt().file, f.file);
    if (std::string(f.message).find('%') == std::string::npos) {
      for (uint32_t a : chip.halt().args) EXPECT_EQ(a, 0u);
    }
  });
}

}  // namespace kernel_test
