/*
 * Checks the preset choice by comparing whole blocks as raw bytes. The expected side is built from
 * a separate text copy of the tables and from offsets worked out here, so a wrong value, a wrong
 * preset and a shifted field all show up as a difference. SetCells and Numbers turn the text into
 * values, ExpectedBlock lays them out, and Filled runs the call on a block prefilled with a marker
 * byte. The same marker shows that negative modes write nothing.
 */
#include "fenrix_param.h"

#include <string.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The coefficient sets of the four presets, as tabulated (columns A, B, 1, 7).
const char kSetTable[] = R"(
| M0 | I | 1151 -106 -21 / -57 1072 9 / -39 33 1030 | I | I |
| M1 | 1114 -76 -15 / -41 1059 7 / -24 20 1028 | 1097 -61 -12 / -1 1025 0 / -185 155 1054 | 1239 -180 -35 / -137 1139 22 / 142 -118 1001 | as preset A |
| M2 | 992 -48 80 / 15 1046 -36 / 9 13 1002 | 1004 -40 60 / 0 1025 -1 / 51 101 872 | 948 -113 189 / 49 1096 -121 / -50 -75 1149 | as preset A |
| M3 | I | 1024 -1 1 / -9 1007 26 / 45 89 890 | I | I |
| M4 | 1025 3 -4 / 2 1027 -5 / -12 -24 1060 | 1011 19 -5 / -71 1100 -5 / 396 -438 1066 | I | I |
| M5 | 2930 -1 -50 / -977 1983 19 / 29 -64 1059 | 2089 -1074 9 / -530 1566 -12 / -64 28 1060 | 1957 -781 -153 / -1968 1436 80 / 84 -71 1010 | 1830 -675 -132 / -393 1353 64 / -91 76 1039 |
| M6 | 1082 -152 95 / 54 1032 -62 / -425 354 1095 | 999 -50 75 / 15 1054 -45 / -11 -21 1056 | 791 -204 437 / 123 1132 -230 / -21 -18 1063 | 823 -176 377 / 98 1110 -184 / 23 20 981 |
| M7 | 759 67 198 / 95 1004 -75 / 204 -74 894 | 1100 149 -225 / -14 997 40 / -129 -252 1405 | I | I |
| M8 | 1042 44 -62 / -25 1014 35 / 80 -64 1008 | 1198 -165 -8 / -24 1029 18 / -333 404 952 | 1473 882 -1331 / -140 750 414 / -458 -898 2380 | 1320 581 -878 / -80 868 236 / -365 -716 2106 |
| M9 | 1136 227 -339 / -38 989 73 / -97 -1 1534 | I | 1418 -1 11 / -122 1150 -3 / -401 412 1013 | 1284 -267 7 / -70 1096 -2 / -1 329 1015 |
| M10 | 1122 -100 3 / -35 1060 -1 / -76 78 1022 | I | I | I |
| M11 | I | I | I | I |
)";

struct PresetText {
  const char* gains;
  const char* index;
  int column;        // column of kSetTable; -1: identity in M0..M11
  bool identity_all;  // M12..M15 identity too (table 7)
};

// The keys are the names used in ChoiceCase::preset; a name missing here makes the lookup with
// at() throw.
const std::map<std::string, PresetText> kPresets = {
    {"A",
     {"2048 1124 133 133 2048 252 164 164 1743 979 979 979 2048 1577 325 325",
      "0 1 2 3 3 3 4 5 6 6 6 7 8 8 8 8 9 10", 0, false}},
    {"B",
     {"2048 1124 1124 1124 2048 741 306 194 2048 2048 2048 2048 2048 1180 578 578",
      "0 1 2 2 2 2 3 4 5 6 6 6 6 6 6 6 7 8", 1, false}},
    {"1",
     {"2048 1124 133 133 2048 2048 2048 2048 2048 1450 361 361 2048 1577 325 325",
      "0 1 2 3 3 3 4 4 4 4 4 5 6 7 7 7 8 9", 2, false}},
    {"7",
     {"2048 1124 133 133 2048 2048 2048 2048 2048 1450 361 361 2048 1577 325 325",
      "0 1 2 3 3 3 4 4 4 4 4 5 6 7 7 7 8 9", 3, false}},
    {"neutral",
     {"2048 2048 2048 2048 2048 2048 2048 2048 2048 2048 2048 2048 2048 2048 2048 2048",
      "0 1 1 1 1 1 2 2 2 2 2 3 3 3 3 3 0 0", -1, false}},
    {"table7",
     {"2048 2048 2048 2048 2048 2048 2048 2048 2048 2048 2048 2048 2048 2048 2048 2048",
      "0 1 1 1 1 1 2 2 2 2 2 3 3 3 3 3 0 0", -1, true}},
};

// Splits on white space and skips the row separators, which therefore need spaces around them:
// "-21 / -57" gives -21 and -57. Words such as "I" make std::stoi throw, so the caller resolves
// them first.
std::vector<int> Numbers(const std::string& text) {
  std::istringstream in(text);
  std::vector<int> v;
  std::string tok;
  while (in >> tok) {
    if (tok != "/") v.push_back(std::stoi(tok));
  }
  return v;
}

// Strips spaces only. A string of nothing but spaces gives an empty one.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  size_t e = s.find_last_not_of(' ');
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// kSetTable as cells[set][column].
std::vector<std::vector<std::string>> SetCells() {
  std::vector<std::vector<std::string>> cells;
  std::istringstream in(kSetTable);
  std::string line;
  while (std::getline(in, line)) {
    // The raw string begins with a line break, so its first line is empty. Skipping it keeps
    // cells[0] equal to M0.
    if (line.empty()) continue;
    std::vector<std::string> row;
    std::istringstream cols(line);
    std::string cell;
    std::getline(cols, cell, '|');  // before the first bar
    std::getline(cols, cell, '|');  // set name
    while (std::getline(cols, cell, '|')) {
      // An empty cell would be dropped and shift the later columns left, so every preset needs
      // some text in its column, such as "I".
      if (!Trim(cell).empty()) row.push_back(Trim(cell));
    }
    cells.push_back(row);
  }
  return cells;
}

// Low byte first, as a little-endian host stores an int16_t. For example, -76 is 0xFFB4 and
// becomes B4, FF.
void PutLe16(std::vector<uint8_t>* b, size_t off, int v) {
  (*b)[off] = static_cast<uint8_t>(v & 0xff);
  (*b)[off + 1] = static_cast<uint8_t>((v >> 8) & 0xff);
}

// The expected block, byte by byte, in this host's layout: four pointer-sized
// addresses after width and rows, then the fields as packed.
std::vector<uint8_t> ExpectedBlock(const std::string& preset) {
  const PresetText& p = kPresets.at(preset);
  // Bytes not written below stay zero, which is itself the expectation for geometry, addresses,
  // reserved bytes, row zero words and tail padding.
  std::vector<uint8_t> b(sizeof(FenrixParam), 0);
  // Gives 24 with 4-byte addresses and 40 with 8-byte ones.
  const size_t gains = 8 + 4 * sizeof(void*);
  const size_t index = gains + 32;
  // 18 index bytes and the 2 reserved ones; on a 64-bit host 72 + 20 = 92.
  const size_t sets = index + 20;
  std::vector<int> g = Numbers(p.gains);
  std::vector<int> x = Numbers(p.index);
  EXPECT_EQ(g.size(), 16u);
  EXPECT_EQ(x.size(), 18u);
  for (size_t i = 0; i < g.size(); i++) PutLe16(&b, gains + 2 * i, g[i]);
  for (size_t i = 0; i < x.size(); i++) b[index + i] = static_cast<uint8_t>(x[i]);
  auto cells = SetCells();
  const std::vector<int> identity = {1024, 0, 0, 0, 1024, 0, 0, 0, 1024};
  for (int s = 0; s < 16; s++) {
    std::vector<int> m;
    if (s >= 12) {
      // M12 to M15 keep their zeros except in table 7.
      if (!p.identity_all) continue;
      m = identity;
    } else if (p.column < 0) {
      m = identity;
    } else {
      std::string cell = cells[s][p.column];
      // Resolved before the identity check, since the cell taken over from column A might itself
      // be "I".
      if (cell == "as preset A") cell = cells[s][0];
      m = cell == "I" ? identity : Numbers(cell);
    }
    EXPECT_EQ(m.size(), 9u) << "set " << s;
    for (int r = 0; r < 3; r++) {
      // A set takes 30 bytes, a row 10 and a coefficient 2. On a 64-bit host, set 1, row 1, column
      // 2 lands at 92 + 30 + 10 + 4 = 136.
      for (int c = 0; c < 3; c++) PutLe16(&b, sets + 30 * s + 10 * r + 2 * c, m[3 * r + c]);
    }
  }
  return b;
}

std::vector<uint8_t> Filled(int32_t flag, int32_t mode) {
  FenrixParam block;
  // A non-zero marker, so that a byte the call should have cleared but skipped differs from the
  // expected zero.
  memset(&block, 0xcd, sizeof(block));
  EXPECT_EQ(FenrixGetParam(&block, flag, mode), &block);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&block);
  return std::vector<uint8_t>(bytes, bytes + sizeof(block));
}

// Mode comes first here, while FenrixGetParam and Filled take the flag first: {1000, -5, "A"} is
// mode 1000 with flag -5.
struct ChoiceCase {
  int32_t mode;
  int32_t flag;
  const char* preset;
};

TEST(FenrixGetParam, EveryModeAndFlagClassGivesItsPresetByteForByte) {
  // The flags cover negative, zero, 1 and larger values, and the modes include 3 to 6, 8 and 1000,
  // which share the default case.
  const ChoiceCase cases[] = {
      {0, 0, "A"},       {0, 1, "B"},        {3, -5, "A"},      {3, 77, "B"},
      {4, 0, "A"},       {4, 1, "B"},        {5, -1, "A"},      {5, 2, "B"},
      {6, 0, "A"},       {6, 1, "B"},        {8, 0, "A"},       {8, 1, "B"},
      {1000, -5, "A"},   {1000, 77, "B"},    {1, 0, "1"},       {1, -5, "1"},
      {1, 1, "neutral"}, {1, 77, "neutral"}, {2, 0, "neutral"}, {2, 1, "neutral"},
      {7, 0, "7"},       {7, -5, "7"},       {7, 1, "table7"},  {7, 77, "table7"},
  };
  for (const auto& c : cases) {
    // Adds mode and flag to failures reported inside the helpers too, where the case would
    // otherwise be unknown.
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " flag " + std::to_string(c.flag));
    EXPECT_EQ(Filled(c.flag, c.mode), ExpectedBlock(c.preset)) << "preset " << c.preset;
  }
}

TEST(FenrixGetParam, NegativeModeLeavesTheBlockAsItWas) {
  for (int32_t mode : {-1, -2, -1000}) {
    for (int32_t flag : {0, 1, -5}) {
      // Every byte must still hold the marker, whatever the flag.
      EXPECT_EQ(Filled(flag, mode), std::vector<uint8_t>(sizeof(FenrixParam), 0xcd));
    }
  }
}

}  // namespace
