/*
 * Turns cache, MMU and system-register calls into operations on the current simulated chip's MMU
 * or into local bookkeeping. Enable and disable calls go through one locked read-modify-write of
 * the control register, and the four region operations share one line-counting loop. The remaining
 * register writes go straight to the MMU model or into static storage.
 */
#include "cache_mmu.h"

#include "chip.h"
#include "oru.h"

namespace {

// Values held only in this translation unit; writing them does not change how the MMU model
// translates.
struct cp15_type {
  uint32_t domain_access;
  uint32_t dfsr, ifsr, far;
  uint32_t fcse_pid, context_id;
};
cp15_type cp15;
uint64_t lines_maintained;
uint32_t flush_all_count;

// Looked up on each call, so it follows the current chip, whereas the counters and cp15 are
// statics that do not.
sim::Mmu& mmu() { return sim::Chip::current().mmu(); }

// Changes the control register with interrupts locked.
void control_update(uint32_t clear, uint32_t set) {
  uint32_t was = oru_int_lock();
  mmu().set_control((mmu().control() & ~clear) | set);
  // Interrupts are freed only if they were not locked on entry, so a caller's own lock survives.
  if (!was) oru_int_free();
}

// The length is limited to 17 bits; lines from the one that holds the last byte
// down to the line of the start address.
void range_op(uint32_t start, uint32_t length) {
  // A length of 0x20000 masks to 0 and does nothing.
  length &= 0x1ffff;
  if (length == 0) return;
  uint32_t first = start & ~(CACHE_LINE - 1);
  // Start 0x1010 with length 0x20 gives first 0x1000 and last 0x1020: two lines.
  uint32_t last = (start + length - 1) & ~(CACHE_LINE - 1);
  uint32_t was = oru_int_lock();
  for (uint64_t line = last;; line -= CACHE_LINE) {
    ++lines_maintained;
    if (line <= first) break;
  }
  if (!was) oru_int_free();
}

}  // namespace

void cache_mmu_enable(void) { control_update(0, CP15_CTRL_MMU); }
void cache_mmu_disable(void) { control_update(CP15_CTRL_MMU, 0); }
void cache_dcache_enable(void) { control_update(0, CP15_CTRL_DCACHE); }
void cache_dcache_disable(void) {
  // Flushed while the enable bit is still set; this counts even if the cache was already off.
  cache_dcache_flush_all();
  control_update(CP15_CTRL_DCACHE, 0);
}
void cache_icache_enable(void) { control_update(0, CP15_CTRL_ICACHE); }
void cache_icache_disable(void) { control_update(CP15_CTRL_ICACHE, 0); }
void cache_tlb_inval_all(void) { mmu().tlb_invalidate(); }
void cache_dcache_flush_all(void) { ++flush_all_count; }
void cache_dcache_clean_region(uint32_t start, uint32_t length) { range_op(start, length); }
void cache_dcache_inval_region(uint32_t start, uint32_t length) { range_op(start, length); }
void cache_dcache_flush_region(uint32_t start, uint32_t length) { range_op(start, length); }
void cache_icache_prefetch_region(uint32_t start, uint32_t length) { range_op(start, length); }

uint32_t cp15_read_control(void) { return mmu().control(); }
// Replaces the whole register without the interrupt lock, so the caller supplies every bit.
void cp15_write_control(uint32_t value) { mmu().set_control(value); }
uint32_t cp15_read_itcm_region(void) { return mmu().itcm_region(); }
void cp15_write_itcm_region(uint32_t value) { mmu().set_itcm_region(value); }
uint32_t cp15_read_ttbr(void) { return mmu().ttbr(); }
void cp15_write_ttbr(uint32_t value) { mmu().set_ttbr(value); }
void cp15_write_domain_access(uint32_t value) { cp15.domain_access = value; }
void cp15_write_fault_status(uint32_t data, uint32_t instruction) {
  cp15.dfsr = data;
  cp15.ifsr = instruction;
}
void cp15_write_fault_address(uint32_t value) { cp15.far = value; }
void cp15_write_process_ids(uint32_t fcse, uint32_t context) {
  cp15.fcse_pid = fcse;
  cp15.context_id = context;
}
// The address is ignored: the whole TLB is invalidated, which includes the requested entry.
void cp15_tlb_inval_entry(uint32_t) { mmu().tlb_invalidate(); }
void cp15_icache_inval(void) {}
void cp15_caches_inval(void) {}
void cp15_drain_write_buffer(void) {}
void cp15_wait_for_interrupt(void) { sim::Chip::current().core().wait_for_interrupt(); }

uint64_t cache_lines_maintained(void) { return lines_maintained; }
uint32_t cache_dcache_flush_all_count(void) { return flush_all_count; }
