// The NAN bloom filter from a firmware component: the CRC and the seeds against
// zlib, the hash selection by index, the fixed-point logarithms against double
// precision, the estimate against -(M/K) ln(1 - Y/M), ageing, the counter reset,
// the validation rules and a bit index beyond the counter array.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "firmware_test.h"
#include "slm_nan_bloom.h"
#include "wlan_log.h"
#include "wlan_test_support.h"

namespace {

struct Filter {
  tNanBloomFilter f{};
  std::vector<uint8_t> data, counters;
  Filter(uint16_t n, uint8_t bits, uint8_t index, uint8_t start) {
    data.resize((n * bits + 7) / 8, 0xAA);
    counters.resize((n + 1) / 2, 0xAA);
    EXPECT_EQ(nanBloomFilterInit(&f, n, bits, index, data.data(), static_cast<uint16_t>(data.size()), start,
                                 start ? counters.data() : nullptr, static_cast<uint16_t>(counters.size())),
              0);
  }
  uint32_t set_bits() const {
    uint32_t y = 0;
    for (uint8_t b : data) y += nanPopCount8(b);
    return y;
  }
  bool bit(uint32_t b) const { return data[b / 8] & (1u << (b % 8)); }
  uint8_t counter(uint32_t b) const { return (b & 1) ? counters[b / 2] >> 4 : counters[b / 2] & 0x0F; }
};

void run(sim::Chip& chip, void (*body)()) {
  wlan_test::Rig rig(chip);
  WLAN_LogSetMask(WLAN_MODULE_NAN, 6, 1);
  rig.host.component([&] {
    nanBloomFilterInitSeeds();
    body();
  });
}

const uint8_t kAddr[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

std::vector<uint32_t> indices(uint32_t index, const uint8_t* addr, uint32_t m) {
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < 4; ++i) {
    const uint8_t j = static_cast<uint8_t>(4 * index + i);
    const uint32_t seed = static_cast<uint32_t>(crc32(0xFFFFFFFFul, &j, 1));
    out.push_back((static_cast<uint32_t>(crc32(seed, addr, 6)) & 0xFFFF) % m);
  }
  return out;
}

FW_TEST(NanBloom, CrcAndSeedsAgainstZlib) {
  run(chip, [] {
    EXPECT_EQ(nanCrc32(0, reinterpret_cast<const uint8_t*>("abc"), 3), 0x352441C2u);
    EXPECT_EQ(nanCrc32(0, reinterpret_cast<const uint8_t*>("123456789"), 9), 0xCBF43926u);
    EXPECT_EQ(nanCrc32(0x1234, nullptr, 0), 0x1234u);
    std::mt19937 rng(7);
    for (int k = 0; k < 200; ++k) {
      uint8_t buf[64];
      const uint32_t len = 1 + rng() % sizeof buf;
      for (uint32_t i = 0; i < len; ++i) buf[i] = static_cast<uint8_t>(rng());
      const uint32_t crc = static_cast<uint32_t>(rng());
      ASSERT_EQ(nanCrc32(crc, buf, len), static_cast<uint32_t>(crc32(crc, buf, len)));
    }
    for (uint32_t j = 0; j < 16; ++j) {
      const uint8_t o = static_cast<uint8_t>(j);
      EXPECT_EQ(nanBloomFilterSeed(j), static_cast<uint32_t>(crc32(0xFFFFFFFFul, &o, 1)));
    }
  });
}

// Index 3 sets exactly the bits of hash functions 12 to 15; index 4 is refused.
FW_TEST(NanBloom, IndexSelectsHashes) {
  run(chip, [] {
    for (uint8_t index = 0; index < 4; ++index) {
      Filter F(100, 3, index, 0);
      EXPECT_EQ(nanBloomFilterQuery(&F.f, kAddr), 0);
      ASSERT_EQ(nanBloomFilterAdd(&F.f, kAddr), 0);
      EXPECT_EQ(nanBloomFilterQuery(&F.f, kAddr), 1);
      std::vector<uint32_t> want = indices(index, kAddr, 300);
      for (uint32_t b = 0; b < 300; ++b)
        EXPECT_EQ(F.bit(b), std::find(want.begin(), want.end(), b) != want.end()) << int(index) << " " << b;
    }
    tNanBloomFilter f{};
    uint8_t data[38];
    EXPECT_EQ(nanBloomFilterInit(&f, 100, 3, 4, data, sizeof data, 0, nullptr, 0), -1);
    EXPECT_TRUE(wlan_test::logged("Invalid index (4), must be less than 4"));
  });
}

// The quadratic mantissa fit is off by up to 37 LSB (x = 1 gives 37, not 0): the
// bound is the fit's, checked over every 16-bit input.
FW_TEST(NanBloom, LogarithmsAgainstDouble) {
  run(chip, [] {
    EXPECT_EQ(nanLog2Q12(1), 37);
    EXPECT_EQ(nanLog2Q12(2), 4133);
    EXPECT_EQ(nanLog2Q12(3), 6493);
    EXPECT_EQ(nanLog2Q12(32768), -4059);
    // 0 counts 32 leading zeros: m = 0, q = 0xd59b0000 >> 16 = -10853, and
    // (16 - 32) x 4096 - 10853 wraps at 16 bits to -10853.
    EXPECT_EQ(nanLog2Q12(0), -10853);
    double worst2 = 0, worstLn = 0;
    for (uint32_t x = 1; x < 65536; ++x) {
      const double l2 = x < 256 ? std::log2(x) : std::log2(x / 65536.0);
      worst2 = std::max(worst2, std::fabs(nanLog2Q12(x) - l2 * 4096));
      worstLn = std::max(worstLn, std::fabs(nanLnQ12(x) - l2 * std::log(2.0) * 4096));
    }
    printf("nanLog2Q12 worst error %.2f LSB, nanLnQ12 %.2f LSB\n", worst2, worstLn);
    EXPECT_LE(worst2, 37.0);
    EXPECT_LE(worstLn, 26.5);
  });
}

// Full and empty filters, then fills of random addresses against the formula.
FW_TEST(NanBloom, EstimateAgainstFormula) {
  run(chip, [] {
    Filter F(64, 4, 1, 0);
    EXPECT_EQ(nanBloomFilterEstimate(&F.f), 0);
    std::fill(F.data.begin(), F.data.end(), 0xFF);
    EXPECT_EQ(nanBloomFilterEstimate(&F.f), 64);
    EXPECT_EQ(nanBloomFilterClear(&F.f), 0);
    std::mt19937 rng(3);
    const double m = 256, k = 4;
    for (int n = 1; n <= 120; ++n) {
      uint8_t a[6];
      for (uint8_t& o : a) o = static_cast<uint8_t>(rng());
      nanBloomFilterAdd(&F.f, a);
      const double y = F.set_bits();
      if (y >= m) break;
      const double ref = -(m / k) * std::log(1 - y / m);
      EXPECT_NEAR(nanBloomFilterEstimate(&F.f), ref, 1.0 + ref * 0.01) << n << " addresses, Y " << y;
    }
    EXPECT_TRUE(wlan_test::logged("Bloom filter size"));
  });
}

// Counters: add sets counterStart on the four bits (again on a second add);
// ageing takes the even counter of a byte first, then the odd one.
FW_TEST(NanBloom, CountersAgeAndReset) {
  run(chip, [] {
    Filter F(2, 1, 0, 1);
    F.data[0] = 0x03;
    F.counters[0] = 0x11;
    ASSERT_EQ(nanBloomFilterAgeCounters(&F.f), 0);
    EXPECT_EQ(F.data[0], 0x02);
    EXPECT_EQ(F.counters[0], 0x10);
    ASSERT_EQ(nanBloomFilterAgeCounters(&F.f), 0);
    EXPECT_EQ(F.data[0], 0x00);
    EXPECT_EQ(F.counters[0], 0x00);
    EXPECT_TRUE(wlan_test::logged("index 0 counters updated in"));

    Filter G(200, 1, 2, 3);
    ASSERT_EQ(nanBloomFilterAdd(&G.f, kAddr), 0);
    const std::vector<uint32_t> bits = indices(2, kAddr, 200);
    for (uint32_t b : bits) EXPECT_EQ(G.counter(b), 3);
    nanBloomFilterAgeCounters(&G.f);
    nanBloomFilterAgeCounters(&G.f);
    ASSERT_EQ(nanBloomFilterAdd(&G.f, kAddr), 0);
    for (uint32_t b : bits) EXPECT_EQ(G.counter(b), 3);
    EXPECT_EQ(nanBloomFilterQuery(&G.f, kAddr), 1);
  });
}

// Each rule refused with its text (the record's by each of the five operations, the
// initialisation's shorter one); nothing is written.
FW_TEST(NanBloom, ValidationRules) {
  run(chip, [] {
    uint8_t data[13] = {}, counters[50] = {};
    const struct {
      tNanBloomFilter f;
      const char* record;  // the record check's text
      const char* init;    // the initialisation's
    } rows[] = {
        {{0, 1, 0, data, 0, 0, nullptr, 0}, "Invalid bloom filter numElements (0) or bitsPerElement (1)",
         "Invalid numElements (0) or bitsPerElement (1)"},
        {{100, 0, 0, data, 0, 0, nullptr, 0}, "Invalid bloom filter numElements (100) or bitsPerElement (0)",
         "Invalid numElements (100) or bitsPerElement (0)"},
        {{100, 1, 5, data, 13, 0, nullptr, 0}, "Invalid bloom filter index (5), must be less than 4",
         "Invalid index (5), must be less than 4"},
        {{100, 1, 0, nullptr, 13, 0, nullptr, 0}, "Invalid bloom filter data pointer", "Invalid data pointer"},
        {{100, 1, 0, data, 12, 0, nullptr, 0}, "Invalid bloom filter data len (12 vs 13)", "Invalid data len (12 vs 13)"},
        {{100, 1, 0, data, 13, 2, nullptr, 50}, "Invalid bloom filter counter pointer", "Invalid counter pointer"},
        {{100, 1, 0, data, 13, 2, counters, 49}, "Invalid bloom filter counter len (49 vs 50)",
         "Invalid counter len (49 vs 50)"},
        {{100, 1, 0, data, 13, 16, counters, 50}, "Invalid bloom filter counterStart (16), max 15",
         "Invalid counterStart (16), max 15"},
    };
    for (const auto& r : rows) {
      tNanBloomFilter f = r.f;
      std::memset(data, 0x5A, sizeof data);
      const uint32_t before = wlan_test::logged_count(r.record);
      EXPECT_EQ(nanBloomFilterAdd(&f, kAddr), -1);
      EXPECT_EQ(nanBloomFilterClear(&f), -1);
      EXPECT_EQ(nanBloomFilterQuery(&f, kAddr), 0);
      EXPECT_EQ(nanBloomFilterEstimate(&f), 0);
      EXPECT_EQ(nanBloomFilterAgeCounters(&f), -1);
      EXPECT_EQ(wlan_test::logged_count(r.record), before + 5) << r.record;  // each of the five
      tNanBloomFilter g{};
      EXPECT_EQ(nanBloomFilterInit(&g, f.numElements, f.bitsPerElement, f.index, f.data, f.dataLen, f.counterStart,
                                   f.counters, f.counterLen),
                -1);
      EXPECT_TRUE(wlan_test::logged(r.init)) << r.init;
      EXPECT_EQ(data[0], 0x5A);
    }
    EXPECT_EQ(nanBloomFilterAdd(nullptr, kAddr), -1);
    EXPECT_TRUE(wlan_test::logged("Invalid bloom filter pointer"));
  });
}

// bitsPerElement 2: bit indices from numElements up have no counter. Their bits
// are set, the counter array (exactly its size on the heap) is not overrun.
FW_TEST(NanBloom, BitBeyondCounters) {
  run(chip, [] {
    const uint16_t n = 5;
    std::vector<uint8_t> data(2), counters(3);
    tNanBloomFilter f{};
    ASSERT_EQ(nanBloomFilterInit(&f, n, 2, 0, data.data(), 2, 4, counters.data(), 3), 0);
    uint8_t a[6] = {0x02, 0, 0, 0, 0, 0};
    bool beyond = false;
    for (int k = 0; k < 64 && !beyond; ++k) {
      a[5] = static_cast<uint8_t>(k);
      nanBloomFilterClear(&f);
      ASSERT_EQ(nanBloomFilterAdd(&f, a), 0);
      for (uint32_t b : indices(0, a, 10)) {
        EXPECT_TRUE(data[b / 8] & (1u << (b % 8)));
        if (b >= n) beyond = true;
        else EXPECT_EQ((b & 1) ? counters[b / 2] >> 4 : counters[b / 2] & 0x0F, 4);
      }
      EXPECT_EQ(counters[2] >> 4, 0);  // index 5's nibble: no counter
    }
    EXPECT_TRUE(beyond);
  });
}

// A model of the filter written from its rules, over random filters (sizes, bits per
// element, index, counter start) and random runs of adds of a few addresses and
// ageings: after every step the bit array, the counters and every query agree with
// the model. A guard byte past each buffer shows that nothing outside is read or
// written: it stays, and the estimate does not change with it.
FW_TEST(NanBloom, RandomRunsAgainstAModel) {
  run(chip, [] {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
      SCOPED_TRACE(seed);
      std::mt19937 rng(seed);
      const uint16_t n = static_cast<uint16_t>(1 + rng() % 160);
      const uint8_t bits = static_cast<uint8_t>(1 + rng() % 3), index = static_cast<uint8_t>(rng() % 4);
      const uint8_t start = static_cast<uint8_t>(seed % 4 == 0 ? 0 : 1 + rng() % 15);
      const uint32_t m = uint32_t{n} * bits, dataLen = (m + 7) / 8, counterLen = (n + 1u) / 2;
      std::vector<uint8_t> data(dataLen + 1, 0x5A), counters(counterLen + 1, 0x5A);
      data[dataLen] = counters[counterLen] = 0xA5;
      tNanBloomFilter f{};
      ASSERT_EQ(nanBloomFilterInit(&f, n, bits, index, data.data(), static_cast<uint16_t>(dataLen), start,
                                   start ? counters.data() : nullptr, static_cast<uint16_t>(counterLen)),
                0);
      std::vector<bool> bit(m, false);
      std::vector<uint8_t> count(2 * counterLen, 0);  // by bit index, below n only
      uint8_t pool[6][6];
      for (auto& a : pool)
        for (uint8_t& o : a) o = static_cast<uint8_t>(rng());
      for (int step = 0; step < 60; ++step) {
        if (rng() % 3) {
          const uint8_t* a = pool[rng() % 6];
          ASSERT_EQ(nanBloomFilterAdd(&f, a), 0);
          for (uint32_t b : indices(index, a, m)) {
            bit[b] = true;
            if (start && b < n) count[b] = start;
          }
        } else {
          ASSERT_EQ(nanBloomFilterAgeCounters(&f), 0);
          if (start)
            for (uint32_t k = 0; k < counterLen; ++k) {
              const uint32_t b = count[2 * k] ? 2 * k : count[2 * k + 1] ? 2 * k + 1 : m;
              if (b == m) continue;
              if (--count[b] == 0) bit[b] = false;
            }
        }
        for (uint32_t i = 0; i < dataLen; ++i) {
          uint8_t want = 0;
          for (uint32_t j = 0; j < 8 && 8 * i + j < m; ++j) want = static_cast<uint8_t>(want | bit[8 * i + j] << j);
          ASSERT_EQ(data[i], want) << "step " << step << " byte " << i;
        }
        for (uint32_t k = 0; start && k < counterLen; ++k)
          ASSERT_EQ(counters[k], count[2 * k] | count[2 * k + 1] << 4) << "step " << step << " counter " << k;
        for (const auto& a : pool) {
          bool all = true;
          for (uint32_t b : indices(index, a, m)) all = all && bit[b];
          ASSERT_EQ(nanBloomFilterQuery(&f, a), all ? 1 : 0) << "step " << step;
        }
        ASSERT_EQ(data[dataLen], 0xA5);
        ASSERT_EQ(counters[counterLen], 0xA5);
      }
      const int16_t estimate = nanBloomFilterEstimate(&f);
      data[dataLen] = 0xFF;
      EXPECT_EQ(nanBloomFilterEstimate(&f), estimate);
      ASSERT_EQ(nanBloomFilterClear(&f), 0);
      for (uint32_t i = 0; i < dataLen; ++i) ASSERT_EQ(data[i], 0);
      for (uint32_t k = 0; start && k < counterLen; ++k) ASSERT_EQ(counters[k], 0);
      EXPECT_EQ(data[dataLen], 0xFF);
      EXPECT_EQ(counters[counterLen], 0xA5);
    }
  });
}

// The ageing and the estimate log the time they took on the free-running microsecond
// counter: on virtual time a computation takes no time, whatever the counter reads.
FW_TEST(NanBloom, RunTimesLogged) {
  wlan_test::Rig rig(chip);
  WLAN_LogSetMask(WLAN_MODULE_NAN, 6, 1);
  chip.run_for(19200 * 250);  // the counter well away from 0
  rig.host.component([&] {
    EXPECT_EQ(nanBloomFilterInitSeeds(), 0);
    Filter F(20, 2, 0, 2);
    nanBloomFilterAdd(&F.f, kAddr);
    EXPECT_EQ(nanBloomFilterAgeCounters(&F.f), 0);
    nanBloomFilterEstimate(&F.f);
  });
  EXPECT_TRUE(wlan_test::logged("index 0 counters updated in 0us"));
  EXPECT_TRUE(wlan_test::logged(", K 4, time 0"));
}

}  // namespace
