// The image's interrupt registrations: IRQ and FIQ handlers by registration index,
// each table with its count, emptied at every stay; and its software trace events.
#include "chip_io.h"
#include "ubsp.h"
#include "ubsp_err.h"
#include "ubsp_runtime.h"

namespace {

// The line field holds a number from UBSP_IRQ_LINES or UBSP_FIQ_LINES, not the index the caller
// registered with; lookups compare against that number.
struct Registration {
  uint32_t line;
  ubsp_isr handler;
  uint32_t argument;
};
// Entries below count are valid. They are appended and not removed singly; a reset zeroes only the
// count, so older entries stay in memory but out of reach.
struct Table {
  Registration entry[UBSP_IRQ_LIMIT];
  uint32_t count;
};
Table g_irq, g_fiq;

// The first match wins, so a second registration of the same line takes a slot but its handler is
// not found. On false the two outputs are left untouched.
bool lookup(const Table& t, uint32_t line, ubsp_isr* handler, uint32_t* argument) {
  for (uint32_t i = 0; i < t.count; ++i)
    if (t.entry[i].line == line) {
      *handler = t.entry[i].handler;
      *argument = t.entry[i].argument;
      return true;
    }
  return false;
}

}  // namespace

void ubsp_isr_register(uint32_t index, ubsp_isr handler, uint32_t argument) {
  if (g_irq.count >= UBSP_IRQ_LIMIT) UBSP_ErrFatal(363, "ubsp_main", "Exceeded ISR reg limit", g_irq.count, 0, 0);
  // The index selects a line of the table; one past it names no line.
  if (index >= UBSP_IRQ_LIMIT) UBSP_ErrFatal(__LINE__, "ubsp_main", "Invalid ISR index %d", index, 0, 0);
  g_irq.entry[g_irq.count++] = {UBSP_IRQ_LINES[index], handler, argument};
}

void ubsp_fiq_register(uint32_t index, ubsp_isr handler, uint32_t argument) {
  if (g_fiq.count >= UBSP_FIQ_LIMIT) UBSP_ErrFatal(378, "ubsp_main", "Exceeded FIQ reg limit", g_fiq.count, 0, 0);
  if (index >= UBSP_FIQ_LIMIT) UBSP_ErrFatal(__LINE__, "ubsp_main", "Invalid FIQ index %d", index, 0, 0);
  g_fiq.entry[g_fiq.count++] = {UBSP_FIQ_LINES[index], handler, argument};
}

void ubsp_irq_reset(void) {
  g_irq.count = 0;
  g_fiq.count = 0;
}

bool ubsp_irq_lookup(uint32_t line, ubsp_isr* handler, uint32_t* argument) {
  return lookup(g_irq, line, handler, argument);
}
bool ubsp_fiq_lookup(uint32_t line, ubsp_isr* handler, uint32_t* argument) {
  return lookup(g_fiq, line, handler, argument);
}

// Finds record 0 through the control record itself, so tracing allocates nothing, and returns
// quietly while the record is unallocated or its third word is zero. Without words, the event is a
// single write: id 5 puts 0x580 at base | 0x80. With words, the id and at most three data words go
// to base | 0x98, and a write to base | 0xE0 ends the event.
void ubsp_trace_event(uint32_t id, uint32_t words, uint32_t w1, uint32_t w2, uint32_t w3) {
  const uint32_t entry = UBSP_CMEM_CTRL_ADDR + UBSP_CMEM_ID_PM_CLOCKS * UBSP_CMEM_ENTRY_SIZE;
  if (!in_byte(entry)) return;
  const uint32_t base = in_dword(in_dword(entry + UBSP_CMEM_ENTRY_ADDRESS) + 8);
  if (!base) return;
  if (!words) {
    out_dword(base | 0x80, id << 8 | 0x80);
    return;
  }
  out_dword(base | 0x88, 0x1021010);
  out_dword(base | 0x98, id);
  const uint32_t data[3] = {w1, w2, w3};
  for (uint32_t i = 0; i < words && i < 3; ++i) out_dword(base | 0x98, data[i]);
  out_dword(base | 0xE0, 0);
}
