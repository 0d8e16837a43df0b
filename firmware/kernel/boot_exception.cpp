/*
 * Turns a processor exception into a fatal error report. The installed vector passes its link
 * register to Enter, which keeps it for boot_exception_saved_lr, captures the context and steps
 * back to the faulting instruction. boot_exception_report then picks the line and message and ends
 * in err_fatal_core.
 */
#include "boot_exception.h"

#include "chip.h"
#include "err.h"

namespace {

constexpr const char* kFile = "boot_exception_c_handlers";

struct Report {
  uint32_t line;
  const char* format;
};
constexpr uint32_t kTypes = 5;
// Indexed by the exception type, so the order must follow boot_exception_type. The numbers are the
// lines put into the report, not positions in this source.
const Report kReports[kTypes] = {
    {108, "Data Abort Exception at 0x%x"},  {112, "Prefetch Abort Exception at 0x%x"},
    {116, "Undef Abort Exception at 0x%x"}, {120, "Reserved Exception at 0x%x"},
    {124, "SWI Exception at 0x%x"},
};
const Report kUnexpected = {128, "Unexpected exception type!"};

uint32_t g_saved_lr;

// The link register points 8 bytes past a data abort's instruction and 4 bytes
// past the others'.
[[noreturn]] void Enter(uint32_t type, uint32_t lr, uint32_t back) {
  g_saved_lr = lr;
  err_capture_context();
  // A data abort with link register 0x0d2345a8 is reported at 0x0d2345a0.
  boot_exception_report(type, lr - back);
}

void DataAbort(uint32_t lr) { Enter(BOOT_EXCEPTION_DATA_ABORT, lr, 8); }
void PrefetchAbort(uint32_t lr) { Enter(BOOT_EXCEPTION_PREFETCH_ABORT, lr, 4); }
void Undefined(uint32_t lr) { Enter(BOOT_EXCEPTION_UNDEFINED, lr, 4); }
void Reserved(uint32_t lr) { Enter(BOOT_EXCEPTION_RESERVED, lr, 4); }
void SoftwareInterrupt(uint32_t lr) { Enter(BOOT_EXCEPTION_SWI, lr, 4); }

}  // namespace

void boot_exception_vectors_init(void) {
  sim::Core& core = sim::Chip::current().core();
  core.set_exception_vector(sim::Exception::Undefined, Undefined);
  core.set_exception_vector(sim::Exception::SoftwareInterrupt, SoftwareInterrupt);
  core.set_exception_vector(sim::Exception::PrefetchAbort, PrefetchAbort);
  core.set_exception_vector(sim::Exception::DataAbort, DataAbort);
  core.set_exception_vector(sim::Exception::Reserved, Reserved);
}

void boot_exception_report(uint32_t type, uint32_t address) {
  // Taken before anything is reported, so a fault during a fatal error does not replace the first
  // one.
  err_fatal_lock();
  const Report& r = type < kTypes ? kReports[type] : kUnexpected;
  err_fatal_core(r.line, kFile, r.format, address, 0, 0);
}

uint32_t boot_exception_saved_lr(void) { return g_saved_lr; }
