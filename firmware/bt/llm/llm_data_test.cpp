#include <gtest/gtest.h>

#include <vector>

#include "firmware_test.h"
#include "llm_data.h"
#include "llm_test_support.h"

using namespace llm_test;

FW_TEST(LlmData, FeaturePagesAreTheMaskedStoredBytes) {
  auto host = boot(chip);
  on_task(host, [] {
    const std::vector<uint8_t> page0 = {0xFF, 0xFE, 0x8F, 0xFE, 0xDB, 0xFF, 0x5B, 0x87};
    uint8_t out[8];
    LLM_getLocalFeaturePage(0, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), page0);
    EXPECT_EQ(std::vector<uint8_t>(LLM_localDevice.features, LLM_localDevice.features + 8), page0);  // masked in place
    LLM_localDevice.host_features = 0x09;
    LLM_getLocalFeaturePage(1, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{0x09, 0, 0, 0, 0, 0, 0, 0}));
    LLM_getLocalFeaturePage(2, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{0x1F, 0x03, 0, 0, 0, 0, 0, 0}));
    LLM_getLocalFeaturePage(3, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), std::vector<uint8_t>(8, 0));
    const uint8_t* le = LLM_getLocalLeFeatures();
    EXPECT_EQ(std::vector<uint8_t>(le, le + 8), (std::vector<uint8_t>{0x1F, 0, 0, 0, 0, 0, 0, 0}));
  });
}

TEST(LlmData, InstantsAndIntervals) {
  // Clock in half-slots; instants in slots.
  const struct {
    uint32_t clock, instant, slots;
    bool reachable;
  } kCases[] = {
      {2000, 1010, 10, true},            // 10 slots ahead
      {0x0FFFFFF0, 2, 10, true},         // across the clock wrap
      {2000, 990, 0x7FFFFF6, false},     // 10 slots in the past
      {0, 0xFFFF, 0xFFFF, true},         // the farthest reachable
      {0, 0x10000, 0x10000, false},
  };
  for (const auto& c : kCases) {
    uint32_t d = 0;
    EXPECT_EQ(LLM_slotsUntilInstant(c.clock, c.instant), c.slots) << c.clock << " " << c.instant;
    EXPECT_EQ(LLM_instantReachable(c.clock, c.instant, &d), c.reachable) << c.instant;
    EXPECT_EQ(d, c.slots);
  }
  uint32_t d = 0;
  EXPECT_EQ(LLM_instantAfter(2001, 3, 6, 0, &d), (1000u + 18u) & 0x7FFFFFE);
  EXPECT_EQ(d, 18u);
  EXPECT_EQ(LLM_instantAfter(2000, 1, 6, 32, &d), 1032u);
  EXPECT_EQ(d, 32u);
  EXPECT_EQ(LLM_instantAfter(2 * 0x7FFFFFF, 0, 0, 4, &d) % 2, 0u);  // always even, wraps
  EXPECT_TRUE(LLM_intervalsCompatible(6, 18));
  EXPECT_FALSE(LLM_intervalsCompatible(6, 16));
  EXPECT_TRUE(LLM_intervalsCompatible(8, 8));
  EXPECT_TRUE(LLM_intervalsCompatible(18, 6));
  EXPECT_FALSE(LLM_intervalsCompatible(0, 6));
}

FW_TEST(LlmData, EirChunksKeepTheirSizesAndTheFourthTakesTheRestOf240) {
  auto host = boot(chip);
  on_task(host, [] {
    for (uint8_t want : {100, 60, 40}) {
      uint8_t size = want;
      ASSERT_NE(LLM_eirTakeChunk(&size), nullptr);
      EXPECT_EQ(size, want);
    }
    LLM_eirClearMarks();
    std::vector<uint8_t> eir(240);
    for (uint32_t i = 0; i < eir.size(); ++i) eir[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(LLM_eirStore(eir.data(), 240));
    ASSERT_EQ(LLM_eir.count, 4);
    const uint16_t kLengths[] = {100, 60, 40, 40};
    std::vector<uint8_t> back;
    for (uint32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(LLM_eir.length[i], kLengths[i]);
      back.insert(back.end(), LLM_eir.chunk[i], LLM_eir.chunk[i] + LLM_eir.length[i]);
    }
    EXPECT_EQ(back, eir);
    // All four chunks taken: one more byte does not fit until the release.
    EXPECT_FALSE(LLM_eirStore(eir.data(), 1));
    LLM_eirRelease();
    EXPECT_TRUE(LLM_eirStore(eir.data(), 30));
    EXPECT_EQ(LLM_eir.count, 1);
    EXPECT_EQ(LLM_eir.chunk[0], LLM_eirChunks[0].buffer);  // buffers are kept
    LLM_eirRelease();
    // 241 bytes never fit the 240.
    EXPECT_FALSE(LLM_eirStore(std::vector<uint8_t>(241).data(), 241));
  });
}

FW_TEST(LlmData, ByteBlockTakesUpToItsCapacityZeroFillingTheRest) {
  auto host = boot(chip);
  on_task(host, [] {
    LLM_ByteBlock block{};
    std::vector<uint8_t> data(32, 0xAB);
    EXPECT_FALSE(LLM_byteBlockStore(data.data(), 32, &block, 31));
    EXPECT_TRUE(LLM_byteBlockStore(data.data(), 31, &block, 31));
    EXPECT_TRUE(LLM_byteBlockStore(data.data(), 5, &block, 31));
    EXPECT_EQ(block.length, 5);
    EXPECT_EQ(block.buffer[4], 0xAB);
    EXPECT_EQ(block.buffer[5], 0);
    EXPECT_EQ(block.buffer[30], 0);
    EXPECT_TRUE(LLM_byteBlockStore(nullptr, 0, &block, 31));
    EXPECT_EQ(block.length, 0);
  });
}
