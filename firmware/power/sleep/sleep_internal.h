// Helpers the sleep framework's modules share: log arguments as the RAM log's
// 32-bit words, and the fatal path naming the source module.
#pragma once

#include <cstdint>

#include "err.h"
#include "sleep.h"
#include "ulog.h"

// A string argument is its chip address; a 64-bit argument is two words, low first.
#define SLEEP_S(s) ulog_address(s)
#define SLEEP_U64(v) static_cast<uint32_t>(static_cast<uint64_t>(v)), static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32)

#define SLEEP_FATAL(file, text, a1, a2, a3) ERR_FATAL_FILE(file, text, a1, a2, a3)
#define SLEEP_CHECK(file, cond) \
  do {                          \
    if (!(cond)) ERR_FATAL_FILE(file, "Assertion " #cond " failed", 0, 0, 0); \
  } while (0)

// The built-in pre-synthesized LPR "synth".
extern const sleep_presynth_def sleep_synth_def_table;
