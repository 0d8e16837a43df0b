// The trained cascades' Haar features as the five stored kinds: each layout of the
// trained format (a whole rectangle of weight -1 and its weighted parts) gives its
// kind and sign, and every other layout is refused.
#include <gtest/gtest.h>

#include "vfd_cascade_convert.h"

namespace {

using vfdmodel::ShapeOfStump;
using vfdmodel::StumpShape;
using vfdmodel::XmlRect;
using vfdmodel::XmlStump;

TEST(StumpShape, EachTrainedLayoutTakesItsKindAndSignAndOthersAreRefused) {
  const XmlRect whole{2, 4, 12, 6, -1.0};
  struct Row {
    const char* what;
    std::vector<XmlRect> parts;
    int kind, sign;  // kind 0: refused
  } rows[] = {
      {"left half x2", {{2, 4, 6, 6, 2.0}}, 1, 1},
      {"right half x2", {{8, 4, 6, 6, 2.0}}, 1, -1},
      {"half of the width off both edges", {{5, 4, 6, 6, 2.0}}, 0, 0},
      {"top half x2", {{2, 4, 12, 3, 2.0}}, 2, 1},
      {"bottom half x2", {{2, 7, 12, 3, 2.0}}, 2, -1},
      {"middle third x3", {{6, 4, 4, 6, 3.0}}, 3, 1},
      {"middle third across x3", {{2, 6, 12, 2, 3.0}}, 4, 1},
      {"middle third with weight 2", {{6, 4, 4, 6, 2.0}}, 0, 0},
      {"left half with weight 3", {{2, 4, 6, 6, 3.0}}, 0, 0},
      {"diagonal cells x2", {{2, 4, 6, 3, 2.0}, {8, 7, 6, 3, 2.0}}, 5, 1},
      {"other diagonal x2", {{8, 4, 6, 3, 2.0}, {2, 7, 6, 3, 2.0}}, 5, -1},
      {"two cells of one row", {{2, 4, 6, 3, 2.0}, {8, 4, 6, 3, 2.0}}, 0, 0},
      {"one diagonal cell, one off the grid", {{8, 4, 6, 3, 2.0}, {3, 7, 6, 3, 2.0}}, 0, 0},
      {"middle third beside a second part", {{6, 4, 4, 6, 3.0}, {2, 4, 6, 3, 2.0}}, 0, 0},
  };
  for (const Row& r : rows) {
    XmlStump s{};
    s.rects = {whole};
    s.rects.insert(s.rects.end(), r.parts.begin(), r.parts.end());
    StumpShape sh{};
    const bool ok = ShapeOfStump(s, &sh);
    EXPECT_EQ(ok, r.kind != 0) << r.what;
    if (!ok || r.kind == 0) continue;
    EXPECT_EQ(sh.kind, r.kind) << r.what;
    EXPECT_EQ(sh.sign, r.sign) << r.what;
  }
}

}  // namespace
