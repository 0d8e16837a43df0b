// The run-time start and the image's main: start the kernel with the start-up
// sequencer's task as "Main Task".
#include "boot.h"
#include "chip_io.h"
#include "oru.h"
#include "rcinit.h"

namespace {
constexpr uint32_t kMainStack = 0x0d7b1954;
constexpr uint32_t kMainStackWords = 1536;  // 6144 bytes
}  // namespace

void boot_main(void) {
  ORU_TCB* tcb = rcinit_lookup_task("rcinit");
  if (tcb) {
    oru_init(0, 0, tcb, chip_to_host(kMainStack, kMainStackWords * 4), kMainStackWords,
             rcinit_lookup_prio("rcinit"), rcinit_task, 0);
  }
  for (;;) {
    oru_wait(0x1);
    oru_clr_sigs(oru_self(), 0x1);
  }
}

// The toolchain's run-time start: its temporary stack and library set-up have no
// counterpart on the simulated core.
void boot_runtime_start(void) { boot_main(); }
