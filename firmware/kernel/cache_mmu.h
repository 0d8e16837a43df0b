// Processor control: the MMU and caches, the system control registers and the
// cache range operations. On the simulated core the MMU enable bit, the
// translation table base and TLB maintenance reach the chip's MMU; cache
// maintenance has no host effect beyond its bookkeeping.
#pragma once

#include <cstdint>

constexpr uint32_t CP15_CTRL_MMU = 0x1;
constexpr uint32_t CP15_CTRL_ALIGN = 0x2;
constexpr uint32_t CP15_CTRL_DCACHE = 0x4;
constexpr uint32_t CP15_CTRL_ICACHE = 0x1000;
constexpr uint32_t CP15_CTRL_HIGH_VECTORS = 0x2000;
constexpr uint32_t CACHE_LINE = 32;

void cache_mmu_enable(void);
void cache_mmu_disable(void);
void cache_dcache_enable(void);
void cache_dcache_disable(void);
void cache_icache_enable(void);
void cache_icache_disable(void);
void cache_tlb_inval_all(void);
void cache_dcache_flush_all(void);
void cache_dcache_clean_region(uint32_t start, uint32_t length);
void cache_dcache_inval_region(uint32_t start, uint32_t length);
void cache_dcache_flush_region(uint32_t start, uint32_t length);
void cache_icache_prefetch_region(uint32_t start, uint32_t length);

uint32_t cp15_read_control(void);
void cp15_write_control(uint32_t value);
uint32_t cp15_read_ttbr(void);
void cp15_write_ttbr(uint32_t value);
// The instruction TCM region register (c9, c1, 1).
uint32_t cp15_read_itcm_region(void);
void cp15_write_itcm_region(uint32_t value);
void cp15_write_domain_access(uint32_t value);
void cp15_write_fault_status(uint32_t data, uint32_t instruction);
void cp15_write_fault_address(uint32_t value);
void cp15_write_process_ids(uint32_t fcse, uint32_t context);
void cp15_tlb_inval_entry(uint32_t address);  // low 10 bits cleared
void cp15_icache_inval(void);
void cp15_caches_inval(void);
void cp15_drain_write_buffer(void);
void cp15_wait_for_interrupt(void);

// Lines touched by the range operations since start (bookkeeping of the model).
uint64_t cache_lines_maintained(void);
// Whole-cache flushes since start.
uint32_t cache_dcache_flush_all_count(void);
