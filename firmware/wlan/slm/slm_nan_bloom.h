// NAN bloom filter over 6-octet station addresses: possibly present or certainly
// absent, optional 4-bit ageing counters, and an estimate of the addresses held.
// The caller owns the record and its buffers; every operation validates them first.
#pragma once

#include <cstdint>

constexpr uint32_t NAN_BLOOM_HASHES = 4;        // hash functions per filter (K)
constexpr uint32_t NAN_BLOOM_INDICES = 4;       // filter indices 0..3
constexpr uint32_t NAN_BLOOM_COUNTER_MAX = 15;  // a 4-bit counter's highest start value

struct tNanBloomFilter {
  uint16_t numElements;
  uint8_t bitsPerElement;
  uint8_t index;  // selects hash functions 4 x index .. 4 x index + 3
  uint8_t* data;  // bit b is bit (b mod 8) of byte b / 8
  uint16_t dataLen;
  uint8_t counterStart;  // 0: no counters
  uint8_t* counters;     // two per byte: low nibble the even bit index, high the odd
  uint16_t counterLen;
};

uint32_t nanCrc32(uint32_t crc, const uint8_t* data, uint32_t len);
int32_t nanBloomFilterInitSeeds(void);
int32_t nanBloomFilterInit(tNanBloomFilter* filter, uint16_t numElements, uint8_t bitsPerElement, uint8_t index,
                           uint8_t* data, uint16_t dataLen, uint8_t counterStart, uint8_t* counters,
                           uint16_t counterLen);
int32_t nanBloomFilterClear(tNanBloomFilter* filter);
int32_t nanBloomFilterAdd(tNanBloomFilter* filter, const uint8_t* address);
int32_t nanBloomFilterQuery(const tNanBloomFilter* filter, const uint8_t* address);
int32_t nanBloomFilterAgeCounters(tNanBloomFilter* filter);
int16_t nanBloomFilterEstimate(const tNanBloomFilter* filter);
int16_t nanLog2Q12(uint32_t x);
int16_t nanLnQ12(uint32_t x);
uint8_t nanPopCount8(uint8_t v);
// The seed of hash function j (0..15), after nanBloomFilterInitSeeds.
uint32_t nanBloomFilterSeed(uint32_t j);
