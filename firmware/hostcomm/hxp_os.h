// What the message-protocol frameworks need of the task that uses them: the task,
// the signal it waits on and an optional timer signal for timed waits.
#pragma once

#include <cstdint>

#include "oru.h"
#include "timer.h"

struct hxp_os_params {
  ORU_TCB* tcb;
  oru_sigs_type sig;
  oru_sigs_type timer_sig;  // 0 or one bit
  uint8_t timer_defined;
  timer_type timer;  // sets timer_sig on the task
  uint8_t timed_out;
  uint8_t valid;
};

// A runtime error of a message-protocol transport: event `event` in area 0 with the
// first 20 bytes of the source file's base name and the line, and a debug message.
void hxp_runtime_error(uint32_t event, const char* file, uint32_t line);
constexpr uint32_t HXP_CLIENT_RUNTIME_EVENT = 0xE0003;
constexpr uint32_t HXP_SERVICE_RUNTIME_EVENT = 0xF0003;
