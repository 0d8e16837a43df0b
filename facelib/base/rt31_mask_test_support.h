// Test helpers for masks: a mask owned by the test, built from rows of text
// ('.' = 0, '#' = 255, digits 0-9 = their value) or filled with random bits.
#ifndef FACELIB_BASE_RT31_MASK_TEST_SUPPORT_H
#define FACELIB_BASE_RT31_MASK_TEST_SUPPORT_H

#include <stdint.h>

#include <random>
#include <string>
#include <vector>

#include "rt31_mask.h"

class TestMask {
 public:
  TestMask(int32_t w, int32_t h, uint8_t fill = 0) {
    if (RT31MaskCreate(nullptr, &m_, w, h) == 0) RT31MaskSet(&m_, fill);
    m_.rcMask = Rect{0, 0, w, h};
  }
  explicit TestMask(const std::vector<std::string>& rows)
      : TestMask(static_cast<int32_t>(rows[0].size()), static_cast<int32_t>(rows.size())) {
    for (int32_t y = 0; y < m_.lHeight; ++y) {
      for (int32_t x = 0; x < m_.lWidth; ++x) At(x, y) = Decode(rows[y][x]);
    }
  }
  TestMask(const TestMask&) = delete;
  TestMask& operator=(const TestMask&) = delete;
  ~TestMask() { RT31MaskRelease(nullptr, &m_); }

  // Random 0/255 pixels, `percent` of them set.
  static void Randomise(ImgMask* m, uint32_t seed, int percent) {
    std::mt19937 rng(seed);
    for (int32_t y = 0; y < m->lHeight; ++y) {
      for (int32_t x = 0; x < m->lWidth; ++x) {
        m->pData[y * m->lPitch + x] = static_cast<int>(rng() % 100) < percent ? 255 : 0;
      }
    }
  }

  ImgMask* get() { return &m_; }
  ImgMask* operator->() { return &m_; }
  uint8_t& At(int32_t x, int32_t y) { return m_.pData[y * m_.lPitch + x]; }

  std::vector<std::string> Rows() const {
    std::vector<std::string> out;
    for (int32_t y = 0; y < m_.lHeight; ++y) {
      std::string row;
      for (int32_t x = 0; x < m_.lWidth; ++x) row += Encode(m_.pData[y * m_.lPitch + x]);
      out.push_back(row);
    }
    return out;
  }

 private:
  static uint8_t Decode(char c) {
    if (c == '#') return 255;
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    return 0;
  }
  static char Encode(uint8_t v) {
    if (v == 255) return '#';
    if (v == 0) return '.';
    if (v <= 9) return static_cast<char>('0' + v);
    return '?';
  }
  ImgMask m_ = {};
};

inline bool operator==(const Rect& a, const Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

#endif
