// Set-up steps that the system heap shares with mem_init_heap.
#pragma once

#include <stdint.h>

#include "memheap.h"

// Takes the next free magic slot and draws the heap's three magics; a failing
// random source is fatal under the caller's file name.
bool memheap_take_slot(mem_heap_type* heap, const char* file);
// Points every bin from the first block's bin down to 0 at itself and files the
// first block.
void memheap_setup_bins(mem_heap_type* heap);
void memheap_guard_and_footer(mem_heap_type* heap, mem_block_header_type* block);
uint16_t memheap_heaps_alive(void);
