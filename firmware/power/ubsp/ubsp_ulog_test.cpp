// The image's RAM log on the simulated core: records in the RAM-log format, the
// ring dropping its oldest records, a created log kept across stays, and the reader
// refusing records that do not add up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chip.h"
#include "chip_io.h"
#include "firmware_test.h"
#include "ubsp.h"
#include "ubsp_runtime.h"
#include "ubsp_ulog.h"

namespace {

void (*scenario)() = nullptr;

void run(sim::Chip& chip, void (*body)()) {
  scenario = body;
  chip.boot([](void*) { scenario(); });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Off);
}

std::vector<ubsp_ulog_record> read_all() {
  std::vector<ubsp_ulog_record> out;
  uint32_t at = ubsp_ulog_oldest();
  ubsp_ulog_record r;
  while (ubsp_ulog_read(&at, &r)) out.push_back(r);
  return out;
}

FW_TEST(UbspUlog, PrintfRecordsInTheRamLogFormat) {
  static std::vector<ubsp_ulog_record> records;
  static uint64_t before;
  run(chip, [] {
    ubsp_ulog_printf(0, "dropped: the log does not exist yet");
    // Whatever the header held before the log was created is cleared.
    for (uint32_t i = 4; i < UBSP_ULOG_HEADER_BYTES; i += 4) out_dword(UBSP_ULOG_ADDR + i, 0x5a5a5a5a);
    out_dword(UBSP_ULOG_ADDR + UBSP_ULOG_STATUS, 0);
    ubsp_ulog_init();
    // Past 2^32 ticks (about 224 s): the record keeps the time's high word.
    sim::Chip::current().core().consume((uint64_t{1} << 32) + 7);
    before = ubsp_now();
    ubsp_ulog_printf(0, "uBSP Enter");
    ubsp_ulog_printf(2, "ubsp_pm_tf_timer_handler:snoc:%x,bimc:%x", 0x11u, 0x22u);
    ubsp_ulog_printf(11, "refused: more than ten arguments");
    records = read_all();
    // The reader fills only the record's own arguments.
    uint32_t at = ubsp_ulog_oldest();
    ubsp_ulog_record first;
    first.args[0] = 0xabcd;
    if (!ubsp_ulog_read(&at, &first) || first.args[0] != 0xabcd) records.clear();
  });
  ASSERT_EQ(records.size(), 2u);
  EXPECT_STREQ(records[0].format, "uBSP Enter");
  EXPECT_EQ(records[0].nargs, 0u);
  EXPECT_EQ(records[0].time, before);
  EXPECT_EQ(records[0].time >> 32, 1u);
  EXPECT_STREQ(records[1].format, "ubsp_pm_tf_timer_handler:snoc:%x,bimc:%x");
  EXPECT_EQ(records[1].nargs, 2u);
  EXPECT_EQ(records[1].args[0], 0x11u);
  EXPECT_EQ(records[1].args[1], 0x22u);
  // Word 0: type 1, length 16 + 4 per argument; the name in the header.
  const uint32_t ring = UBSP_ULOG_ADDR + UBSP_ULOG_HEADER_BYTES;
  EXPECT_EQ(chip.memory().read(ring, 4), 1u | 16u << 16);
  EXPECT_EQ(chip.memory().read(ring + 16, 4), 1u | 24u << 16);
  EXPECT_EQ(chip.memory().read(UBSP_ULOG_ADDR + UBSP_ULOG_WRITE_INDEX, 4), 40u);
  std::string name;
  for (uint32_t i = 0; i < 24 && chip.memory().read(UBSP_ULOG_ADDR + UBSP_ULOG_NAME + i, 1); ++i)
    name += static_cast<char>(chip.memory().read(UBSP_ULOG_ADDR + UBSP_ULOG_NAME + i, 1));
  EXPECT_EQ(name, "ubsp_ulog");
  // The log record: kind 4 once created, status created (bit 0) and enabled (bit 1),
  // the ring's address, size and mask (size - 1).
  struct Field {
    uint32_t offset, value;
  };
  const Field fields[] = {{UBSP_ULOG_KIND, 4},
                          {UBSP_ULOG_OLDEST_INDEX, 0},
                          {UBSP_ULOG_READ_INDEX, 0},
                          {UBSP_ULOG_WRITE_FLAGS, 0},
                          {UBSP_ULOG_RESETS, 0},
                          {UBSP_ULOG_STATUS, 3},
                          {UBSP_ULOG_BUFFER, ring},
                          {UBSP_ULOG_SIZE, 1024},
                          {UBSP_ULOG_MASK, 1023}};
  for (const Field& f : fields) EXPECT_EQ(chip.memory().read(UBSP_ULOG_ADDR + f.offset, 4), f.value) << f.offset;
}

// 56-byte records (ten arguments) into the 1024-byte ring: the oldest go, the rest
// read back in order; a second init (the next stay) keeps them.
FW_TEST(UbspUlog, TheRingDropsItsOldestRecordsAndSurvivesTheNextStay) {
  static std::vector<ubsp_ulog_record> records;
  static uint32_t oldest;
  run(chip, [] {
    ubsp_ulog_init();
    for (uint32_t i = 0; i < 30; ++i) ubsp_ulog_printf(10, "record %d", i, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u);
    ubsp_ulog_init();
    oldest = ubsp_ulog_oldest();
    records = read_all();
  });
  // 1024 / 56 = 18 records fit.
  ASSERT_EQ(records.size(), 18u);
  EXPECT_EQ(oldest, 12u * 56u);
  for (uint32_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].args[0], 12 + i);
  EXPECT_EQ(chip.memory().read(UBSP_ULOG_ADDR + UBSP_ULOG_RESETS, 4), 0u);
  // The first drop took the record the (unmoved) read index named: overwritten, no reset.
  EXPECT_EQ(chip.memory().read(UBSP_ULOG_ADDR + UBSP_ULOG_WRITE_FLAGS, 4), 0x1u);
}

// A ring whose words were overwritten: the reader stops at a record of a wrong type or
// length instead of reading past it, and the writer resets a ring that does not add up.
FW_TEST(UbspUlog, ACorruptRingStopsTheReaderAndResetsOnTheNextWrite) {
  static size_t before_corruption, after_corruption, after_write, off_word, after_off_word;
  run(chip, [] {
    ubsp_ulog_init();
    for (uint32_t i = 0; i < 3; ++i) ubsp_ulog_printf(1, "n=%d", i);
    before_corruption = read_all().size();
    const uint32_t ring = UBSP_ULOG_ADDR + UBSP_ULOG_HEADER_BYTES;
    out_dword(ring + 20, 1u | 0xFFF0u << 16);  // the second record claims 65520 bytes
    after_corruption = read_all().size();
    out_dword(ring, 1u | 4u << 16);  // the oldest one 4 bytes
    for (uint32_t i = 0; i < 60; ++i) ubsp_ulog_printf(1, "m=%d", i);
    after_write = read_all().size();
    // A write index off a word: nothing to read, and the next write starts over.
    out_dword(UBSP_ULOG_ADDR + UBSP_ULOG_WRITE_INDEX, 61);
    off_word = read_all().size();
    ubsp_ulog_printf(0, "after");
    after_off_word = read_all().size();
  });
  EXPECT_EQ(off_word, 0u);
  EXPECT_EQ(after_off_word, 1u);
  EXPECT_EQ(before_corruption, 3u);
  EXPECT_EQ(after_corruption, 1u);
  // Two resets: the 4-byte oldest record, then the write index off a word; the flags
  // say overwritten (the first drop) and reset.
  EXPECT_EQ(chip.memory().read(UBSP_ULOG_ADDR + UBSP_ULOG_RESETS, 4), 2u);
  EXPECT_EQ(chip.memory().read(UBSP_ULOG_ADDR + UBSP_ULOG_WRITE_FLAGS, 4), 0x9u);
  // 48 of the 60 new records fill the ring behind the first three; the next one finds
  // the oldest record's length out of range, resets the ring and starts it again.
  EXPECT_EQ(after_write, 60u - (1024u - 60u) / 20u);
}

// The longest record is one with every argument (16 + 4 x 10 bytes): a record that
// claims one word more stops the reader, though the ring holds that many bytes.
FW_TEST(UbspUlog, ARecordOneWordPastTheLongestStopsTheReader) {
  static size_t before, after;
  static bool text_past_the_window;
  run(chip, [] {
    ubsp_ulog_init();
    for (uint32_t i = 0; i < 6; ++i) ubsp_ulog_printf(1, "n=%d", i);  // 6 x 20 bytes
    before = read_all().size();
    const uint32_t ring = UBSP_ULOG_ADDR + UBSP_ULOG_HEADER_BYTES;
    out_dword(ring + 20, 1u | (16u + 4u * UBSP_ULOG_MAX_ARGS + 4u) << 16);  // 60 of the 100 bytes after it
    after = read_all().size();
    // A format word just past the image's 256 texts names no text.
    out_dword(ring + 12, 0xfb289000u + 4u * 256u);
    const std::vector<ubsp_ulog_record> r = read_all();
    text_past_the_window = !r.empty() && r[0].format != nullptr;
  });
  EXPECT_EQ(before, 6u);
  EXPECT_EQ(after, 1u);
  EXPECT_FALSE(text_past_the_window);
}

// Sixty-four records of 16 bytes fill the 1024-byte ring exactly with nothing dropped;
// the 65th drops the oldest one, and flags it overwritten only while the read index
// names it. A reader left behind the oldest record goes on at the oldest one.
FW_TEST(UbspUlog, TheRingFillsExactlyBeforeItDropsTheOldest) {
  static uint32_t oldest_full, flags_full, oldest_after, flags_after, flags_unread, count_full;
  static uint32_t left_behind_at, left_behind_next;
  static bool left_behind_read;
  run(chip, [] {
    ubsp_ulog_init();
    for (uint32_t i = 0; i < 64; ++i) ubsp_ulog_printf(0, "full");
    oldest_full = ubsp_ulog_oldest();
    flags_full = in_dword(UBSP_ULOG_ADDR + UBSP_ULOG_WRITE_FLAGS);
    count_full = static_cast<uint32_t>(read_all().size());
    ubsp_ulog_printf(0, "one more");
    oldest_after = ubsp_ulog_oldest();
    flags_after = in_dword(UBSP_ULOG_ADDR + UBSP_ULOG_WRITE_FLAGS);
    // A reader that has gone past the oldest record: the drop loses nothing unread.
    out_dword(UBSP_ULOG_ADDR + UBSP_ULOG_WRITE_FLAGS, 0);
    out_dword(UBSP_ULOG_ADDR + UBSP_ULOG_READ_INDEX, 64);
    ubsp_ulog_printf(0, "and another");
    flags_unread = in_dword(UBSP_ULOG_ADDR + UBSP_ULOG_WRITE_FLAGS);
    uint32_t at = 0;  // behind the oldest record (32)
    ubsp_ulog_record r;
    left_behind_read = ubsp_ulog_read(&at, &r);
    left_behind_at = at;
    left_behind_next = ubsp_ulog_read(&at, &r) ? at : 0;
  });
  EXPECT_EQ(count_full, 64u);
  EXPECT_EQ(oldest_full, 0u);
  EXPECT_EQ(flags_full, 0u);
  EXPECT_EQ(oldest_after, 16u);
  EXPECT_EQ(flags_after, 0x1u);
  EXPECT_EQ(flags_unread, 0u);
  EXPECT_TRUE(left_behind_read);
  EXPECT_EQ(left_behind_at, 48u) << "read from the oldest record at 32";
  EXPECT_EQ(left_behind_next, 64u);
}

// The reader takes nothing from a record it cannot trust: a length off a word, a
// format word below the image's texts or off a word of their window (no text then,
// the record itself still read).
namespace {
struct ReadCase {
  const char* what;
  uint32_t offset, word;  // one word of the first record, rewritten
  size_t records;
  bool first_has_text;
};
const ReadCase kReadCases[] = {
    {"untouched", 0, 1u | 20u << 16, 3, true},
    {"a length off a word", 0, 1u | 18u << 16, 0, false},
    {"a format word below the texts", 12, 0xfb289000u - 4, 3, false},
    {"a format word off a word", 12, 0xfb289002u, 3, false},
};
const ReadCase* g_read;
size_t g_read_records;
bool g_read_text;
}  // namespace

TEST(UbspUlog, TheReaderChecksEachRecordsLengthAndFormatWord) {
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(c.what);
    g_read = &c;
    sim::testing::run_isolated([](sim::Chip& chip) {
      run(chip, [] {
        ubsp_ulog_init();
        for (uint32_t i = 0; i < 3; ++i) ubsp_ulog_printf(1, "n=%d", i);
        out_dword(UBSP_ULOG_ADDR + UBSP_ULOG_HEADER_BYTES + g_read->offset, g_read->word);
        const std::vector<ubsp_ulog_record> r = read_all();
        g_read_records = r.size();
        g_read_text = !r.empty() && r[0].format != nullptr;
      });
      EXPECT_EQ(g_read_records, g_read->records);
      EXPECT_EQ(g_read_text, g_read->first_has_text);
    });
  }
}

}  // namespace
