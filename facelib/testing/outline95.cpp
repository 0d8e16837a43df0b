#include "outline95.h"

#include <cmath>

namespace synthface {

namespace {

Point at(const Shape39& s, int i) {
  return Point{static_cast<int32_t>(std::lround(s[2 * i])), static_cast<int32_t>(std::lround(s[2 * i + 1]))};
}

Point lerp(Point a, Point b, int k, int n) {
  return Point{a.x + (b.x - a.x) * k / n, a.y + (b.y - a.y) * k / n};
}

// Brow of one eye: points first..first+5 along the upper edge from `from` to `to`,
// then four along the lower edge back.
void brow(Outline95& o, int first, Point from, Point to, int lift) {
  const int thick = lift / 3 > 2 ? lift / 3 : 2;
  for (int k = 0; k < 6; ++k) {
    Point p = lerp(from, to, k, 5);
    const double t = k / 5.0;
    p.y -= static_cast<int32_t>(lift + lift * 0.4 * std::sin(t * 3.14159265));
    o[first + k] = p;
  }
  for (int k = 0; k < 4; ++k) {
    Point p = lerp(to, from, k + 1, 5);
    const double t = 1.0 - (k + 1) / 5.0;
    p.y -= static_cast<int32_t>(lift + lift * 0.4 * std::sin(t * 3.14159265)) - thick;
    o[first + 6 + k] = p;
  }
}

}  // namespace

Outline95 Outline95FromShape39(const Shape39& s) {
  Outline95 o{};
  const int table[][2] = {{0, 0},   {3, 1},   {6, 2},   {9, 3},   {12, 4},  {15, 5},  {18, 6},  {39, 7},  {41, 8},
                          {42, 9},  {43, 10}, {45, 11}, {47, 12}, {48, 13}, {49, 14}, {51, 15}, {53, 16}, {54, 17},
                          {55, 18}, {57, 19}, {59, 20}, {60, 21}, {61, 22}, {67, 23}, {70, 24}, {75, 25}, {77, 26},
                          {78, 27}, {79, 28}, {81, 29}, {83, 30}, {84, 31}, {85, 32}, {87, 25}, {88, 33}, {89, 34},
                          {90, 35}, {91, 29}, {92, 36}, {93, 37}, {94, 38}};
  for (const auto& t : table) o[t[0]] = at(s, t[1]);
  for (int seg = 0; seg < 6; ++seg)
    for (int k = 1; k < 3; ++k) o[3 * seg + k] = lerp(o[3 * seg], o[3 * seg + 3], k, 3);
  const int eyeW = std::abs(o[45].x - o[39].x);
  const int lift = eyeW / 2;
  // Brow A over eye A (outer end 19 to inner end 24), brow B over eye B (29 inner to 34 outer).
  brow(o, 19, Point{o[39].x - eyeW / 8, o[42].y}, Point{o[45].x + eyeW / 16, o[42].y}, lift);
  brow(o, 29, Point{o[51].x - eyeW / 16, o[54].y}, Point{o[57].x + eyeW / 8, o[54].y}, lift);
  return o;
}

}  // namespace synthface
