// Test support for the kernel on the simulated core: boots the kernel with a Main
// Task that runs the test's scenario, and gives tasks a slot (TCB and stack).
// Included by tests only; each FW_TEST runs in its own process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chip.h"
#include "chip_io.h"
#include "oru.h"
#include "oru_internal.h"

namespace kernel_test {

struct TaskSlot {
  ORU_TCB tcb{};
  uint32_t stack[512]{};
};

inline std::vector<std::string>& events() {
  static std::vector<std::string> log;
  return log;
}
inline void note(const std::string& what) { events().push_back(what); }

inline TaskSlot& main_slot() {
  static TaskSlot slot;
  return slot;
}
inline void (*&main_body())() {
  static void (*body)() = nullptr;
  return body;
}
inline uint32_t& main_pri() {
  static uint32_t pri = 100;
  return pri;
}

inline void main_entry(oru_task_param_type) {
  if (main_body()) main_body()();
  for (;;) oru_wait(0x80000000u);  // never signalled: Main stays parked
}

inline void boot_entry(void*) {
  TaskSlot& m = main_slot();
  oru_init(0, 0, &m.tcb, m.stack, sizeof m.stack / 4, main_pri(), main_entry, 0);
}

// Boots the kernel; Main Task (priority pri) runs body, then waits for good.
inline void boot_kernel(sim::Chip& chip, void (*body)(), uint32_t pri = 100) {
  main_body() = body;
  main_pri() = pri;
  chip.boot(boot_entry);
}

inline void define(TaskSlot& slot, uint32_t pri, oru_task_func_type entry, const char* name,
                   oru_task_param_type param = 0) {
  oru_def_task(&slot.tcb, slot.stack, sizeof slot.stack, pri, entry, param, name, 0);
}

inline ORU_TCB* main_tcb() { return &main_slot().tcb; }

// Names of the tasks in list order, from the first after the head.
inline std::vector<std::string> task_list() {
  std::vector<std::string> names;
  for (ORU_TCB* t = oru_next_task(oru_first_task(nullptr)); t; t = oru_next_task(t))
    names.push_back(t->task_name);
  return names;
}

// A software-triggered interrupt source: writing a line number to the register
// raises that (edge) line, as a chip's software interrupt register does.
constexpr uint32_t kSoftIntBlock = 0x40000000;
constexpr uint32_t kSoftIntTrigger = kSoftIntBlock;

inline void (*line_handlers[sim::InterruptController::kLines])() = {};

// The test's interrupt dispatcher: acknowledge, re-enable IRQs at the processor,
// run the line's handler, end the interrupt.
inline void dispatch_irq() {
  sim::InterruptController& ic = sim::Chip::current().interrupts();
  uint32_t id = ic.acknowledge(sim::InterruptController::kIrq);
  if (id == sim::InterruptController::kSpurious) return;
  oru_int_enable(0);
  if (line_handlers[id]) line_handlers[id]();
  oru_int_disable(0);
  ic.end_of_interrupt(id);
}

inline void dispatch_fiq() {
  sim::InterruptController& ic = sim::Chip::current().interrupts();
  uint32_t id = ic.acknowledge(sim::InterruptController::kFiq);
  if (id == sim::InterruptController::kSpurious) return;
  if (line_handlers[id]) line_handlers[id]();
  ic.end_of_interrupt(id);
}

// Sets up the controller and the software trigger register on the chip.
inline void setup_interrupts(sim::Chip& chip) {
  sim::InterruptController& ic = chip.interrupts();
  ic.set_group_enabled(sim::InterruptController::kIrq, true);
  ic.set_group_enabled(sim::InterruptController::kFiq, true);
  chip.memory().add_registers("soft_int", kSoftIntBlock, 0x100);
  chip.memory().reg(kSoftIntTrigger).on_write = [](uint32_t, uint32_t line) {
    sim::Chip::current().interrupts().pulse(line);
  };
}

inline void use_line(sim::Chip& chip, uint32_t line, uint8_t priority, void (*handler)(),
                     sim::InterruptController::Group group = sim::InterruptController::kIrq) {
  sim::InterruptController& ic = chip.interrupts();
  ic.set_edge(line, true);
  ic.set_priority(line, priority);
  ic.set_group(line, group);
  ic.set_enabled(line, true);
  line_handlers[line] = handler;
}

inline void trigger(uint32_t line) { out_dword(kSoftIntTrigger, line); }

}  // namespace kernel_test
