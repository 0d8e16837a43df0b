// A layer above's header that gives only constants: no symbol shows its use.
#pragma once
#include <cstdint>

constexpr uint32_t kUpwardGuardLimit = 4096;
