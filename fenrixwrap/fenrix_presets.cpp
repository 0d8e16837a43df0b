// FenrixGetParam: the engine's parameter presets by mode and flag.
#include "fenrix_param.h"

#include <string.h>

namespace {

// A coefficient set as nine coefficients, row by row.
struct Matrix {
  // Row-major order: element 3 * r + c is row r, column c, so c[5] is the last coefficient of the
  // middle row.
  int16_t c[9];
};

// The identity set, with 1024 on the diagonal and zeros elsewhere. The tables below share it
// wherever a set is neutral.
constexpr Matrix kI = {{1024, 0, 0, 0, 1024, 0, 0, 0, 1024}};

// Presets other than table 7 fill M0 to M11; M12 to M15 stay zero.
constexpr int kPresetSets = 12;

// The presets initialise this by position, so the member order must stay as it is. Geometry and
// addresses are left out, because a preset never supplies them.
struct Preset {
  int16_t gain[FENRIX_GAIN_COUNT];
  uint8_t index[FENRIX_INDEX_COUNT];
  Matrix set[kPresetSets];
};

// M1 and M2 of preset A. Preset 7 uses the same two sets, so a change here alters both presets.
constexpr Matrix kA1 = {{1114, -76, -15, -41, 1059, 7, -24, 20, 1028}};
constexpr Matrix kA2 = {{992, -48, 80, 15, 1046, -36, 9, 13, 1002}};

constexpr Preset kPresetA = {
    {2048, 1124, 133, 133, 2048, 252, 164, 164, 1743, 979, 979, 979, 2048, 1577, 325, 325},
    {0, 1, 2, 3, 3, 3, 4, 5, 6, 6, 6, 7, 8, 8, 8, 8, 9, 10},
    {kI, kA1, kA2, kI,
     {{1025, 3, -4, 2, 1027, -5, -12, -24, 1060}},
     {{2930, -1, -50, -977, 1983, 19, 29, -64, 1059}},
     {{1082, -152, 95, 54, 1032, -62, -425, 354, 1095}},
     {{759, 67, 198, 95, 1004, -75, 204, -74, 894}},
     {{1042, 44, -62, -25, 1014, 35, 80, -64, 1008}},
     {{1136, 227, -339, -38, 989, 73, -97, -1, 1534}},
     {{1122, -100, 3, -35, 1060, -1, -76, 78, 1022}},
     kI},
};

// Serves the modes without a case of their own when the flag is above 0; kPresetA serves them
// otherwise.
constexpr Preset kPresetB = {
    {2048, 1124, 1124, 1124, 2048, 741, 306, 194, 2048, 2048, 2048, 2048, 2048, 1180, 578, 578},
    {0, 1, 2, 2, 2, 2, 3, 4, 5, 6, 6, 6, 6, 6, 6, 6, 7, 8},
    {{{1151, -106, -21, -57, 1072, 9, -39, 33, 1030}},
     {{1097, -61, -12, -1, 1025, 0, -185, 155, 1054}},
     {{1004, -40, 60, 0, 1025, -1, 51, 101, 872}},
     {{1024, -1, 1, -9, 1007, 26, 45, 89, 890}},
     {{1011, 19, -5, -71, 1100, -5, 396, -438, 1066}},
     {{2089, -1074, 9, -530, 1566, -12, -64, 28, 1060}},
     {{999, -50, 75, 15, 1054, -45, -11, -21, 1056}},
     {{1100, 149, -225, -14, 997, 40, -129, -252, 1405}},
     {{1198, -165, -8, -24, 1029, 18, -333, 404, 952}},
     kI, kI, kI},
};

// A macro rather than a constant array, because an array member cannot be initialised from another
// array. Presets 1 and 7 both expand this list and the index list below.
#define FENRIX_PRESET1_GAINS \
  {2048, 1124, 133, 133, 2048, 2048, 2048, 2048, 2048, 1450, 361, 361, 2048, 1577, 325, 325}
#define FENRIX_PRESET1_INDEX {0, 1, 2, 3, 3, 3, 4, 4, 4, 4, 4, 5, 6, 7, 7, 7, 8, 9}

constexpr Preset kPreset1 = {
    FENRIX_PRESET1_GAINS,
    FENRIX_PRESET1_INDEX,
    {kI,
     {{1239, -180, -35, -137, 1139, 22, 142, -118, 1001}},
     {{948, -113, 189, 49, 1096, -121, -50, -75, 1149}},
     kI, kI,
     {{1957, -781, -153, -1968, 1436, 80, 84, -71, 1010}},
     {{791, -204, 437, 123, 1132, -230, -21, -18, 1063}},
     kI,
     {{1473, 882, -1331, -140, 750, 414, -458, -898, 2380}},
     {{1418, -1, 11, -122, 1150, -3, -401, 412, 1013}},
     kI, kI},
};

// Differs from preset 1 only in sets M1, M2, M5, M6, M8 and M9.
constexpr Preset kPreset7 = {
    FENRIX_PRESET1_GAINS,
    FENRIX_PRESET1_INDEX,
    {kI, kA1, kA2, kI, kI,
     {{1830, -675, -132, -393, 1353, 64, -91, 76, 1039}},
     {{823, -176, 377, 98, 1110, -184, 23, 20, 981}},
     kI,
     {{1320, 581, -878, -80, 868, 236, -365, -716, 2106}},
     {{1284, -267, 7, -70, 1096, -2, -1, 329, 1015}},
     kI, kI},
};

#define FENRIX_NEUTRAL_GAINS \
  {2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048}
#define FENRIX_NEUTRAL_INDEX {0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 0, 0}

constexpr Preset kPresetNeutral = {
    FENRIX_NEUTRAL_GAINS,
    FENRIX_NEUTRAL_INDEX,
    {kI, kI, kI, kI, kI, kI, kI, kI, kI, kI, kI, kI},
};

// Writes the nine coefficients only and leaves each row's two zero words alone, so the caller must
// have cleared the block first. It is constexpr so that make_table7 can use it at compile time.
constexpr void put_set(FenrixCoefSet* set, const Matrix& m) {
  for (int r = 0; r < 3; r++) {
    for (int c = 0; c < 3; c++) set->row[r].coef[c] = m.c[3 * r + c];
  }
}

// Table 7: the neutral preset with every coefficient set, M12 to M15 included, the
// identity; a whole block copied as it is.
constexpr FenrixParam make_table7() {
  // The empty braces zero the geometry, the addresses, the reserved bytes and the rows' zero
  // words, none of which the loops below write.
  FenrixParam p{};
  for (int i = 0; i < FENRIX_GAIN_COUNT; i++) p.gain[i] = kPresetNeutral.gain[i];
  for (int i = 0; i < FENRIX_INDEX_COUNT; i++) p.index[i] = kPresetNeutral.index[i];
  for (int s = 0; s < FENRIX_COEF_SET_COUNT; s++) put_set(&p.set[s], kI);
  return p;
}

constexpr FenrixParam kTable7 = make_table7();

void fill(FenrixParam* block, const Preset& preset) {
  // Must come before the copies. It supplies the zeros for everything a preset lacks: geometry,
  // addresses, reserved bytes, row padding words and M12 to M15.
  memset(block, 0, sizeof(*block));
  memcpy(block->gain, preset.gain, sizeof(block->gain));
  memcpy(block->index, preset.index, sizeof(block->index));
  for (int s = 0; s < kPresetSets; s++) put_set(&block->set[s], preset.set[s]);
}

}  // namespace

// For every mode from 0 up the whole block is replaced, width, rows and the four addresses
// included, so a caller has to set those after this call and not before it.
extern "C" FenrixParam* FenrixGetParam(FenrixParam* block, int32_t flag, int32_t mode) {
  // Negative flags count as clear: -5 selects the same preset as 0.
  bool flag_set = flag > 0;
  switch (mode) {
    case 1:
      fill(block, flag_set ? kPresetNeutral : kPreset1);
      break;
    case 2:
      fill(block, kPresetNeutral);
      break;
    case 7:
      if (flag_set) {
        // Goes around fill because a Preset holds only twelve sets, while this table also needs
        // M12 to M15 as identity.
        memcpy(block, &kTable7, sizeof(kTable7));
      } else {
        fill(block, kPreset7);
      }
      break;
    default:
      // Negative modes write nothing; callers may rely on their block's contents.
      if (mode >= 0) fill(block, flag_set ? kPresetB : kPresetA);
      break;
  }
  return block;
}
