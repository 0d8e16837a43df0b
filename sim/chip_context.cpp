#include "chip_context.h"

#include <cstdint>
#include <cstdlib>

#if SIM_CONTEXT_X86_64

// sim_context_switch(from_sp_slot, to_sp): pushes the callee-saved registers and the
// SSE/x87 control words, stores the stack pointer, loads the other one and pops.
// sim_context_start: first return target of a fresh stack; r12 = argument, r13 = entry.
asm(R"(
  .text
  .globl sim_context_switch
  .type sim_context_switch,@function
sim_context_switch:
  .cfi_startproc
  pushq %rbp
  pushq %rbx
  pushq %r12
  pushq %r13
  pushq %r14
  pushq %r15
  subq $8, %rsp
  stmxcsr (%rsp)
  fnstcw 4(%rsp)
  movq %rsp, (%rdi)
  movq %rsi, %rsp
  ldmxcsr (%rsp)
  fldcw 4(%rsp)
  addq $8, %rsp
  popq %r15
  popq %r14
  popq %r13
  popq %r12
  popq %rbx
  popq %rbp
  ret
  .cfi_endproc
  .size sim_context_switch,.-sim_context_switch

  .globl sim_context_start
  .type sim_context_start,@function
sim_context_start:
  .cfi_startproc
  .cfi_undefined rip
  movq %r12, %rdi
  callq *%r13
  ud2
  .cfi_endproc
  .size sim_context_start,.-sim_context_start
)");

extern "C" void sim_context_switch(void** from_sp, void* to_sp);
extern "C" void sim_context_start();

namespace sim::detail {

void context_prepare(MachineContext* ctx, void* stack, size_t size,
                     void (*entry)(void*), void* arg) {
  auto top = (reinterpret_cast<uintptr_t>(stack) + size) & ~uintptr_t{15};
  // After the pops and the ret into sim_context_start the stack pointer is
  // 16-byte aligned, as the call inside it requires.
  auto* sp = reinterpret_cast<uint64_t*>(top - 16);
  *--sp = reinterpret_cast<uint64_t>(&sim_context_start);
  *--sp = 0;                                   // rbp
  *--sp = 0;                                   // rbx
  *--sp = reinterpret_cast<uint64_t>(arg);     // r12
  *--sp = reinterpret_cast<uint64_t>(entry);   // r13
  *--sp = 0;                                   // r14
  *--sp = 0;                                   // r15
  *--sp = uint64_t{0x037f} << 32 | 0x1f80;     // x87 control word, MXCSR
  ctx->sp = sp;
}

void context_switch(MachineContext* from, MachineContext* to) {
  sim_context_switch(&from->sp, to->sp);
}

}  // namespace sim::detail

#else  // ucontext fallback

namespace sim::detail {

namespace {
// makecontext passes int arguments only: the context's address travels in two halves.
void start_trampoline(unsigned hi, unsigned lo) {
  auto* ctx = reinterpret_cast<MachineContext*>(uintptr_t{hi} << 32 | lo);
  ctx->entry(ctx->arg);
  std::abort();
}
}  // namespace

void context_prepare(MachineContext* ctx, void* stack, size_t size,
                     void (*entry)(void*), void* arg) {
  getcontext(&ctx->uc);
  ctx->uc.uc_stack.ss_sp = stack;
  ctx->uc.uc_stack.ss_size = size;
  ctx->uc.uc_link = nullptr;
  ctx->entry = entry;
  ctx->arg = arg;
  auto bits = reinterpret_cast<uintptr_t>(ctx);
  makecontext(&ctx->uc, reinterpret_cast<void (*)()>(start_trampoline), 2,
              static_cast<unsigned>(uint64_t{bits} >> 32), static_cast<unsigned>(bits));
}

void context_switch(MachineContext* from, MachineContext* to) {
  swapcontext(&from->uc, &to->uc);
}

}  // namespace sim::detail

#endif
