// The shared global context in shared-memory item 404 of a booted firmware.
#include <gtest/gtest.h>

#include <cstring>

#include "dal_glbctxt.h"
#include "firmware_test.h"
#include "glbctxt_test_support.h"
#include "rpm_test_support.h"

namespace {

DALGLB_HEADER* block(const char* name, uint32_t size) {
  void* p = nullptr;
  return DALGLBCTXT_AllocCtxt(name, size, &p) == 0 ? static_cast<DALGLB_HEADER*>(p) : nullptr;
}

FW_TEST(GlbCtxt, BlocksAreFoundByTheirWholeName) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  host.component([] {
    DALGLB_HEADER* abc = block("abc", 20);
    ASSERT_NE(abc, nullptr);
    EXPECT_EQ(abc->size, 32u);
    EXPECT_EQ(block("abc", 20), abc);
    EXPECT_EQ(block("abc", 48), nullptr);  // smaller than asked
    void* found = nullptr;
    EXPECT_EQ(DALGLBCTXT_FindCtxt("ab", &found), -1);
    EXPECT_EQ(DALGLBCTXT_FindCtxt("abc", &found), 0);
    EXPECT_EQ(found, abc);
    EXPECT_EQ(DALGLBCTXT_FindCtxt("abcdefghijkl", &found), -1);
    EXPECT_NE(block("abcdefghijk1", 16), block("abcdefghijk2", 16));
  });
}

FW_TEST(GlbCtxt, AFullAreaRefusesAndKeepsItsBlocks) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  host.component([] {
    // The blocks the boot made ("dalspinlock" first, the pin state, ...) use the start.
    void* first = nullptr;
    ASSERT_EQ(DALGLBCTXT_FindCtxt("dalspinlock", &first), 0);
    uint32_t used = 0;
    for (auto* p = static_cast<uint8_t*>(first); used < 4096 && reinterpret_cast<DALGLB_HEADER*>(p + used)->size;)
      used += reinterpret_cast<DALGLB_HEADER*>(p + used)->size;
    ASSERT_LT(used, 4096u - 64 - 32);
    ASSERT_NE(block("big", 4096 - used - 64), nullptr);
    ASSERT_NE(block("last", 64), nullptr);
    EXPECT_EQ(block("more", 16), nullptr);
    void* found = nullptr;
    EXPECT_EQ(DALGLBCTXT_FindCtxt("last", &found), 0);
  });
}

// Sizes are rounded up to 16 bytes: 40 takes 48, and the next block starts there. A
// block is never smaller than its 32-byte header: 16 takes 32.
FW_TEST(GlbCtxt, SizesRoundUpToSixteenBytes) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  host.component([] {
    const struct {
      const char* name;
      uint32_t asked, size;
    } rows[] = {{"r40", 40, 48}, {"r33", 33, 48}, {"r16", 16, 32}, {"after", 32, 32}};
    DALGLB_HEADER* previous = nullptr;
    for (const auto& r : rows) {
      DALGLB_HEADER* h = block(r.name, r.asked);
      ASSERT_NE(h, nullptr) << r.name;
      EXPECT_EQ(h->size, r.size) << r.name;
      if (previous) {  // the next block starts where the previous one's size ends
        EXPECT_EQ(static_cast<uint32_t>(reinterpret_cast<uint8_t*>(h) - reinterpret_cast<uint8_t*>(previous)),
                  previous->size)
            << r.name;
      }
      previous = h;
    }
  });
}

// A block size written by another processor that runs past the area ends the walk.
FW_TEST(GlbCtxt, ABrokenSizeFromAnotherProcessorIsNotFollowed) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  host.component([] {
    DALGLB_HEADER* a = block("a", 16);
    ASSERT_NE(a, nullptr);
    a->size = 0x10000;
    void* found = nullptr;
    EXPECT_EQ(DALGLBCTXT_FindCtxt("b", &found), -1);
    EXPECT_EQ(block("b", 16), nullptr);
  });
}

// The software lock word held by another processor: every one of the 501 checks
// sleeps 1 ms before the call gives up, in whichever task asks; once the word is free
// the call goes through.
FW_TEST(GlbCtxt, AHeldLockWordIsWaitedForThenRefused) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  host.component([] {
    void* first = nullptr;
    ASSERT_EQ(DALGLBCTXT_FindCtxt("dalspinlock", &first), 0);
    auto* lock = &static_cast<DALGLB_HEADER*>(first)->lock;
    *lock = 2;  // another processor's value
    const uint64_t t0 = sim::Chip::current().clock().now();
    EXPECT_EQ(block("late", 16), nullptr);
    const uint64_t waited_ms = (sim::Chip::current().clock().now() - t0) / 19200;
    EXPECT_GE(waited_ms, 500u);
    EXPECT_LT(waited_ms, 1000u);
    *lock = 0;
    EXPECT_NE(block("late", 16), nullptr);
  });
}

// A new block's header words are cleared whatever the free part held before.
FW_TEST(GlbCtxt, ANewBlockStartsWithClearedHeaderWords) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  host.component([] {
    void* first = nullptr;
    ASSERT_EQ(DALGLBCTXT_FindCtxt("dalspinlock", &first), 0);
    auto* area = static_cast<uint8_t*>(first);
    uint32_t used = 0;
    while (used < 4096 && reinterpret_cast<DALGLB_HEADER*>(area + used)->size)
      used += reinterpret_cast<DALGLB_HEADER*>(area + used)->size;
    std::memset(area + used + 4, 0xA5, 28);  // leftovers after the end mark
    DALGLB_HEADER* h = block("fresh", 16);
    ASSERT_EQ(reinterpret_cast<uint8_t*>(h), area + used);
    uint32_t words[8];
    std::memcpy(words, h, sizeof words);
    EXPECT_EQ(words[4], 0u);  // the lock word
    EXPECT_EQ(words[7], 0u);  // the eighth word
  });
}

// The area another processor set up is kept when its first block's name agrees
// with "dalspinlock" over 11 bytes, whatever its twelfth byte.
FW_TEST(GlbCtxt, APeersAreaIsKeptWhenItsFirstNameAgreesOverElevenBytes) {
  uint8_t* area = nullptr;
  rpm_test::boot(chip, true, [&](sim::SmemPeer& apps) {
    area = glbctxt_test::lay_out(chip, apps, {{"PEER", 48, std::vector<uint8_t>(16, 7)}});
    if (area) area[4 + 11] = 'Z';
  });
  diag_test::Host host(chip);
  host.component([] {
    void* found = nullptr;
    EXPECT_EQ(DALGLBCTXT_FindCtxt("PEER", &found), 0);
  });
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area[32 + 32], 7u);
}

}  // namespace

// The first word of the item, written by another processor, places the area only when it
// keeps the area inside the item and on a word boundary.
TEST(GlbCtxt, AreaOffsetFromTheFirstWordStaysInsideAndAligned) {
  EXPECT_EQ(DALGLBCTXT_AreaOffset(0x1100, 0x40), 0x40u);
  EXPECT_EQ(DALGLBCTXT_AreaOffset(0x1100, 0x43), 4096u - 0x100);  // not on a word: the page start
  EXPECT_EQ(DALGLBCTXT_AreaOffset(0x1100, 0xFFFFFFFF), 4096u - 0x100);
  EXPECT_EQ(DALGLBCTXT_AreaOffset(0x2000, 0x40), 0u);
}
