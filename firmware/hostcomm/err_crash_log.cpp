// The crash log report: written once per run by the fatal path into a RAM record
// that the dump tools find by its magic words. Each line is formatted into the
// space left; a line that does not fit is cut and the rest of the report dropped.
#include "err_crash_log.h"

#include <cstdarg>
#include <cstring>

#include "chip_io.h"
#include "dog.h"
#include "err.h"
#include "image_version.h"
#include "oru.h"
#include "smem_layout.h"
#include "txt.h"

using smem_le::ld32;
using smem_le::st16;
using smem_le::st32;

namespace {

// The buffer belongs to the caller. While lines are being added, left counts the free bytes from
// at to the end of the buffer, so size - left is the text written so far.
struct Writer {
  char* at = nullptr;
  uint32_t size = 0;
  uint32_t left = 0;
  uint32_t last = 0;
  bool initialised = false;
  bool full = false;  // a line was cut: nothing more is written
};
Writer g_writer;

// Every part of the report goes through here. With 10 bytes left, a 25-character line keeps 9
// characters, left becomes 1 and full silences all later calls. The last byte is thus kept for the
// terminator.
void Line(const char* fmt, ...) {
  Writer& w = g_writer;
  if (w.full || w.left == 0) return;
  va_list ap;
  va_start(ap, fmt);
  int32_t n = txt_vsnprintf(w.at, static_cast<int32_t>(w.left), fmt, ap);
  va_end(ap);
  // A formatting error drops just this line; neither at nor left has moved, so the next line takes
  // its place.
  if (n < 0) return;
  uint32_t wrote = static_cast<uint32_t>(n);
  if (wrote >= w.left) {  // cut: keep what fitted (without the terminator)
    wrote = w.left - 1;
    w.full = true;
  }
  w.at += wrote;
  w.left -= wrote;
  w.last = wrote;
}

// Passing the text as an argument keeps any percent sign in it from being read as a conversion.
void DogLine(const char* text) { Line("%s", text); }

// Addresses are printed as 32 bits; a wider host pointer loses its upper half.
uint32_t Low32(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// The order must match the saved context words: name i labels the word at byte 4 * i, so
// ARM_SVC_PC, entry 16, is read from byte 64.
const char* const kRegisterNames[ERR_CRASH_CONTEXT_WORDS] = {
    "ARM_SVC_R0",  "ARM_SVC_R1",  "ARM_SVC_R2",   "ARM_SVC_R3",  "ARM_SVC_R4",   "ARM_SVC_R5",
    "ARM_SVC_R6",  "ARM_SVC_R7",  "ARM_SVC_R8",   "ARM_SVC_R9",  "ARM_SVC_R10",  "ARM_SVC_R11",
    "ARM_SVC_R12", "ARM_SVC_SP",  "ARM_SVC_LR",   "ARM_SVC_SPSR", "ARM_SVC_PC",  "ARM_SYS_SP",
    "ARM_SYS_LR",  "ARM_IRQ_SP",  "ARM_IRQ_LR",   "ARM_IRQ_SPSR", "ARM_ABT_SP",  "ARM_ABT_LR",
    "ARM_ABT_SPSR", "ARM_UDF_SP", "ARM_UDF_LR",   "ARM_UDF_SPSR", "ARM_FIQ_R8",  "ARM_FIQ_R9",
    "ARM_FIQ_R10", "ARM_FIQ_R11", "ARM_FIQ_R12",  "ARM_FIQ_SP",  "ARM_FIQ_LR",   "ARM_FIQ_SPSR",
    "ARM_JVA_SP",  "ARM_JVA_LR",  "ARM_JVA_SPSR", "ARM_CPSR",
};

// The crashing task's saved supervisor stack pointer against its stack.
void StackDump(const ORU_TCB* tcb) {
  const auto* sp = tcb ? static_cast<const uint8_t*>(tcb->sp) : nullptr;
  if (!sp) {
    Line("No stack pointer recorded (or SP is NULL)...stack data not dumped.\n");
    return;
  }
  const auto* limit = static_cast<const uint8_t*>(tcb->stack_limit);
  const uint8_t* end = limit ? limit + tcb->stack_size : nullptr;
  // A pointer exactly at either bound is rejected too, so the loop below starts strictly inside
  // the stack.
  if (!limit || sp <= limit || sp >= end) {
    Line("Stack pointer (0x%08lx) out of range of current tcb stack limits\n",
         static_cast<unsigned long>(Low32(sp)));
    Line("Stack data not dumped.\n");
    return;
  }
  Line("Stack Dump (from 0x%08lx):\n", static_cast<unsigned long>(Low32(sp)));
  Line("Addr        Data\n");
  // Walks up towards the stack's end, at most 100 words (400 bytes). A whole word must remain: 10
  // bytes below the end, two words are printed.
  for (int i = 0; i < 100 && sp + 4 <= end; ++i, sp += 4)
    Line("0x%08lx  0x%08lx\n", static_cast<unsigned long>(Low32(sp)), static_cast<unsigned long>(ld32(sp)));
}

uint8_t* Record() { return static_cast<uint8_t*>(chip_to_host(ERR_CRASH_LOG_ADDR, ERR_CRASH_LOG_RECORD_SIZE)); }

}  // namespace

// Must run before each new report, since it also clears the full mark of an earlier one. A null
// buffer or zero size makes err_crash_log_write return 0.
void err_crash_log_init(char* buffer, uint32_t size) {
  g_writer = Writer{};
  g_writer.at = buffer;
  g_writer.size = size;
  g_writer.left = size;
  g_writer.initialised = buffer != nullptr && size > 0;
}

// Returns the length without the terminator, at most size - 1.
uint32_t err_crash_log_write(void) {
  Writer& w = g_writer;
  if (!w.initialised || w.left == 0) return 0;
  Line("ERR crash log report.  Version %d.\n\n", ERR_CRASH_LOG_VERSION);
  const auto* rec = static_cast<const uint8_t*>(chip_to_host(ERR_CRASH_RECORD_ADDR, ERR_REC_SIZE));
  err_first_fatal_type first = err_first_fatal();
  if (rec && ld32(rec, ERR_REC_ACTIVE) == 1) {
    Line("Error in file %s, line %ld\n", first.file ? first.file : "", static_cast<long>(first.line));
    // The format is printed as plain text, so its own conversions, such as %d, appear unexpanded.
    if (first.format && first.format[0]) Line("Error message: %s\n", first.format);
  }
  Line("Build ID: %s\n", image_version_string);
  Line("\n");
  const auto* tcb = static_cast<const ORU_TCB*>(first.task);
  Line("ORU_TCB ptr: 0x%08x\n", Low32(tcb));
  Line("tcb.task_name: %s\n", tcb ? tcb->task_name : "");
  Line("\n");
  Line("Coredump ARCH type is: %s\n", "ERR_ARCH_ARM");
  Line("Register values from coredump:\n");
  const auto* ctx = static_cast<const uint8_t*>(chip_to_host(ERR_CRASH_CONTEXT_ADDR, 4 * ERR_CRASH_CONTEXT_WORDS));
  // Without a readable context the names are still listed, each with the value 0.
  for (int i = 0; i < ERR_CRASH_CONTEXT_WORDS; ++i)
    Line("%12s : 0x%08lx\n", kRegisterNames[i], static_cast<unsigned long>(ctx ? ld32(ctx, 4u * i) : 0));
  Line("\n");
  StackDump(tcb);
  Line("\n");
  dog_report_dump(DogLine);
  // Missing from a report that was cut earlier.
  Line("End of crash log report.\n");
  return w.size - w.left;
}

void err_crash_log_record(void) {
  uint8_t* r = Record();
  if (!r) return;
  // A complete pair of magic words means a record exists, and the first one is kept.
  if (ld32(r, 0) == ERR_CRASH_LOG_MAGIC1 && ld32(r, 4) == ERR_CRASH_LOG_MAGIC2) return;
  err_first_fatal_type first = err_first_fatal();
  // A fixed header: the name is cut to its 8 bytes and never reaches the line.
  std::memset(r + ERR_CRASH_LOG_NAME, 0, ERR_CRASH_LOG_LENGTH - ERR_CRASH_LOG_NAME);
  // A name of 8 or more characters leaves no terminator in the field.
  if (first.file) std::strncpy(reinterpret_cast<char*>(r + ERR_CRASH_LOG_NAME), first.file, ERR_CRASH_LOG_NAME_LEN);
  st16(r, ERR_CRASH_LOG_LINE, static_cast<uint16_t>(first.line));
  r[ERR_CRASH_LOG_FLAG] = 1;
  dog_kick_locked();
  // Set before the text is built, so a second entry during formatting returns at the check above.
  st32(r, 0, ERR_CRASH_LOG_MAGIC1);
  st32(r, 4, ERR_CRASH_LOG_MAGIC2);
  char* text = reinterpret_cast<char*>(r + ERR_CRASH_LOG_TEXT);
  std::memset(text, 0, ERR_CRASH_LOG_TEXT_SIZE);
  err_crash_log_init(text, ERR_CRASH_LOG_TEXT_SIZE);
  st32(r, ERR_CRASH_LOG_LENGTH, err_crash_log_write());
}
