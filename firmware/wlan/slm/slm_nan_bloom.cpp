// NAN bloom filter (see slm_nan_bloom.h).
#include "slm_nan_bloom.h"

#include "wlan_log.h"
#include "wlan_util_io.h"

namespace {

constexpr char kLogSource[] = "wlan_nan_bloom_filter.cpp";
constexpr uint32_t kUsTimer = 0xfb0815d4;  // free-running microsecond counter

uint32_t g_crcTable[256];
bool g_crcReady = false;
uint32_t g_seeds[NAN_BLOOM_HASHES * NAN_BLOOM_INDICES];
uint8_t g_popCount[256];
bool g_popReady = false;

void crc_table() {
  if (g_crcReady) return;
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    g_crcTable[i] = c;
  }
  g_crcReady = true;
}

void pop_table() {
  if (g_popReady) return;
  for (uint32_t i = 0; i < 256; ++i) {
    uint8_t n = 0;
    for (uint32_t v = i; v; v >>= 1) n = static_cast<uint8_t>(n + (v & 1));
    g_popCount[i] = n;
  }
  g_popReady = true;
}

uint32_t bits_of(uint32_t numElements, uint32_t bitsPerElement) { return numElements * bitsPerElement; }

// The first violated rule, logged; 0 when the filter's fields are consistent.
// `shortTexts` selects the initialisation's wording.
int32_t check(const tNanBloomFilter* f, bool shortTexts) {
  if (!f) {
    WLAN_LOG(WLAN_MODULE_NAN, 2, "Invalid bloom filter pointer");
    return -1;
  }
  if (f->numElements == 0 || f->bitsPerElement == 0) {
    if (shortTexts)
      WLAN_LOG(WLAN_MODULE_NAN, 2, "Invalid numElements (%u) or bitsPerElement (%u)", f->numElements,
               f->bitsPerElement);
    else
      WLAN_LOG(WLAN_MODULE_NAN, 2, "Invalid bloom filter numElements (%u) or bitsPerElement (%u)", f->numElements,
               f->bitsPerElement);
    return -1;
  }
  if (f->index >= NAN_BLOOM_INDICES) {
    if (shortTexts)
      WLAN_LOG(WLAN_MODULE_NAN, 2, "Invalid index (%u), must be less than %u", f->index, NAN_BLOOM_INDICES);
    else
      WLAN_LOG(WLAN_MODULE_NAN, 2, "Invalid bloom filter index (%u), must be less than %u", f->index,
               NAN_BLOOM_INDICES);
    return -1;
  }
  if (!f->data) {
    WLAN_LOG(WLAN_MODULE_NAN, 2, "%s", shortTexts ? "Invalid data pointer" : "Invalid bloom filter data pointer");
    return -1;
  }
  const uint32_t want = (bits_of(f->numElements, f->bitsPerElement) + 7) / 8;
  if (f->dataLen != want) {
    if (shortTexts)
      WLAN_LOG(WLAN_MODULE_NAN, 2, "Invalid data len (%u vs %u)", f->dataLen, want);
    else
      WLAN_LOG(WLAN_MODULE_NAN, 2, "Invalid bloom filter data len (%u vs %u)", f->dataLen, want);
    return -1;
  }
  if (f->counterStart != 0 && !f->counters) {
    WLAN_LOG(WLAN_MODULE_NAN, 2, "%s",
             shortTexts ? "Invalid counter pointer" : "Invalid bloom filter counter pointer");
    return -1;
  }
  const uint32_t wantCounters = (static_cast<uint32_t>(f->numElements) + 1) / 2;
  if (f->counterStart != 0 && f->counterLen != wantCounters) {
    if (shortTexts)
      WLAN_LOG(WLAN_MODULE_NAN, 2, "Invalid counter len (%u vs %u)", f->counterLen, wantCounters);
    else
      WLAN_LOG(WLAN_MODULE_NAN, 2, "Invalid bloom filter counter len (%u vs %u)", f->counterLen, wantCounters);
    return -1;
  }
  if (f->counterStart > NAN_BLOOM_COUNTER_MAX) {
    if (shortTexts)
      WLAN_LOG(WLAN_MODULE_NAN, 2, "Invalid counterStart (%u), max %u", f->counterStart, NAN_BLOOM_COUNTER_MAX);
    else
      WLAN_LOG(WLAN_MODULE_NAN, 2, "Invalid bloom filter counterStart (%u), max %u", f->counterStart,
               NAN_BLOOM_COUNTER_MAX);
    return -1;
  }
  return 0;
}

// The four bit indices of an address.
void bit_indices(const tNanBloomFilter* f, const uint8_t* address, uint32_t* out) {
  const uint32_t m = bits_of(f->numElements, f->bitsPerElement);
  for (uint32_t i = 0; i < NAN_BLOOM_HASHES; ++i) {
    const uint32_t h = nanCrc32(g_seeds[NAN_BLOOM_HASHES * f->index + i], address, 6) & 0xFFFF;
    out[i] = h % m;
  }
}

}  // namespace

uint32_t nanCrc32(uint32_t crc, const uint8_t* data, uint32_t len) {
  if (len == 0) return crc;
  crc_table();
  uint32_t c = ~crc;
  for (uint32_t i = 0; i < len; ++i) c = g_crcTable[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return ~c;
}

int32_t nanBloomFilterInitSeeds(void) {
  for (uint32_t j = 0; j < NAN_BLOOM_HASHES * NAN_BLOOM_INDICES; ++j) {
    const uint8_t octet = static_cast<uint8_t>(j);
    g_seeds[j] = nanCrc32(0xFFFFFFFFu, &octet, 1);
  }
  return 0;
}

uint32_t nanBloomFilterSeed(uint32_t j) { return j < NAN_BLOOM_HASHES * NAN_BLOOM_INDICES ? g_seeds[j] : 0; }

uint8_t nanPopCount8(uint8_t v) {
  pop_table();
  return g_popCount[v];
}

int32_t nanBloomFilterInit(tNanBloomFilter* filter, uint16_t numElements, uint8_t bitsPerElement, uint8_t index,
                           uint8_t* data, uint16_t dataLen, uint8_t counterStart, uint8_t* counters,
                           uint16_t counterLen) {
  if (!filter) return check(nullptr, true);
  const tNanBloomFilter f = {numElements, bitsPerElement, index, data, dataLen, counterStart, counters, counterLen};
  if (check(&f, true) != 0) return -1;
  *filter = f;
  return nanBloomFilterClear(filter);
}

int32_t nanBloomFilterClear(tNanBloomFilter* filter) {
  if (check(filter, false) != 0) return -1;
  for (uint32_t i = 0; i < filter->dataLen; ++i) filter->data[i] = 0;
  if (filter->counterStart && filter->counters)
    for (uint32_t i = 0; i < filter->counterLen; ++i) filter->counters[i] = 0;
  return 0;
}

int32_t nanBloomFilterAdd(tNanBloomFilter* filter, const uint8_t* address) {
  if (check(filter, false) != 0 || !address) return -1;
  uint32_t bits[NAN_BLOOM_HASHES];
  bit_indices(filter, address, bits);
  for (uint32_t b : bits) {
    filter->data[b / 8] = static_cast<uint8_t>(filter->data[b / 8] | 1u << (b % 8));
    // The counters cover the bit indices below numElements only; an index beyond
    // them (bitsPerElement above 1) keeps its bit without a counter.
    if (filter->counterStart == 0 || b >= filter->numElements) continue;
    uint8_t& c = filter->counters[b / 2];
    c = (b & 1) ? static_cast<uint8_t>((c & 0x0F) | filter->counterStart << 4)
                : static_cast<uint8_t>((c & 0xF0) | filter->counterStart);
  }
  return 0;
}

int32_t nanBloomFilterQuery(const tNanBloomFilter* filter, const uint8_t* address) {
  if (check(filter, false) != 0 || !address) return 0;
  uint32_t bits[NAN_BLOOM_HASHES];
  bit_indices(filter, address, bits);
  for (uint32_t b : bits)
    if (!(filter->data[b / 8] & 1u << (b % 8))) return 0;
  return 1;
}

int32_t nanBloomFilterAgeCounters(tNanBloomFilter* filter) {
  if (check(filter, false) != 0) return -1;
  const uint32_t start = WLAN_Util_RegRead(kUsTimer);
  if (filter->counterStart && filter->counters) {
    for (uint32_t k = 0; k < filter->counterLen; ++k) {
      uint8_t& c = filter->counters[k];
      uint32_t cleared;  // bit index whose counter reached 0, or none
      if (c & 0x0F) {
        c = static_cast<uint8_t>(c - 1);
        if (c & 0x0F) continue;
        cleared = 2 * k;
      } else if (c & 0xF0) {
        c = static_cast<uint8_t>(c - 0x10);
        if (c & 0xF0) continue;
        cleared = 2 * k + 1;
      } else {
        continue;
      }
      if (cleared / 8 < filter->dataLen)
        filter->data[cleared / 8] = static_cast<uint8_t>(filter->data[cleared / 8] & ~(1u << (cleared % 8)));
    }
  }
  const uint32_t took = WLAN_Util_RegRead(kUsTimer) - start;
  WLAN_LOG(WLAN_MODULE_NAN, 4, "Bloom filter %p index %u counters updated in %uus", static_cast<void*>(filter),
           filter->index, took);
  return 0;
}

int16_t nanLog2Q12(uint32_t x) {
  const uint32_t c = x ? static_cast<uint32_t>(__builtin_clz(x)) : 32;
  const int32_t m = c >= 32 ? 0 : static_cast<int32_t>((x << c) >> 16);
  // 32-bit wrapping products, arithmetic shifts.
  const int32_t a = static_cast<int32_t>(0u - static_cast<uint32_t>(m) * 0x1596u) >> 16;
  const uint32_t p = static_cast<uint32_t>(m) * static_cast<uint32_t>(a + 0x3FDF);
  const int32_t q = static_cast<int32_t>(p + 0xd59b0000u) >> 16;
  const uint32_t r = static_cast<uint32_t>(16 - static_cast<int32_t>(c)) * 4096u + static_cast<uint32_t>(q);
  return static_cast<int16_t>(static_cast<uint16_t>(r));
}

int16_t nanLnQ12(uint32_t x) {
  const int32_t l = nanLog2Q12(x);
  return static_cast<int16_t>((l * 0xB172) >> 16);
}

int16_t nanBloomFilterEstimate(const tNanBloomFilter* filter) {
  if (check(filter, false) != 0) return 0;
  const uint32_t start = WLAN_Util_RegRead(kUsTimer);
  const uint32_t m = bits_of(filter->numElements, filter->bitsPerElement);
  uint32_t y = 0;
  for (uint32_t i = 0; i < filter->dataLen; ++i) y += nanPopCount8(filter->data[i]);
  const uint32_t f = static_cast<uint32_t>((static_cast<uint64_t>(y) * 65536u) / m);
  const uint32_t x = 65536u - f;
  int32_t n;
  int32_t l = 0;
  if (x == 0) {
    n = filter->numElements;
  } else {
    l = nanLnQ12(x);
    int32_t t = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(m)) * static_cast<uint32_t>(l));
    t = t / static_cast<int32_t>(NAN_BLOOM_HASHES);
    n = (-t) >> 12;
    if (n < 0) n = 0;
    if (n > static_cast<int32_t>(m)) n = static_cast<int32_t>(m);
  }
  WLAN_LOG(WLAN_MODULE_NAN, 4, "Bloom filter size %d, M %u, Y %d, K %d, time %u", n, m, l,
           static_cast<int>(NAN_BLOOM_HASHES), WLAN_Util_RegRead(kUsTimer) - start);
  return static_cast<int16_t>(n);
}
