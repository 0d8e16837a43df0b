#include "rt31_mask_region.h"

#include <algorithm>
#include <limits>

#include "rt31_mask_internal.h"
#include "rt31_mem.h"

using namespace rt31;

namespace {

uint16_t AddArea(uint16_t a, uint32_t b) {
  return static_cast<uint16_t>(std::min<uint32_t>(a + b, 0xFFFFu));
}

int32_t LabelRoot(const MaskColorEntry* table, int32_t entry) {
  while (table[entry].link < 0) entry = ~table[entry].link & RT31_LABEL_INDEX_MASK;
  return entry;
}

uint32_t ConnectRoot(const uint32_t* table, uint32_t i) {
  while (table[i] < i) i = table[i];
  return i;
}

void PointPathAt(uint32_t* table, uint32_t i, uint32_t root) {
  while (table[i] < i) {
    const uint32_t next = table[i];
    table[i] = root;
    i = next;
  }
  table[i] = root;
}

}  // namespace

void RT31MaskColor(const uint8_t* pData, int32_t lWidth, int32_t lHeight, int32_t lPitch,
                   RT31MaskPixelFn pfnMatch, uint32_t value, int16_t* pLabels,
                   MaskColorEntry* pTable, int32_t lMaxLabels) {
  if (lWidth <= 0 || lHeight <= 0) return;
  const int32_t maxEntries = std::clamp<int32_t>(lMaxLabels, 0, RT31_LABEL_MAX_ENTRIES);
  RT31JMemSet(pLabels, 0, static_cast<uint32_t>(lWidth) * static_cast<uint32_t>(lHeight) * 2u);
  int32_t used = 0;
  for (int32_t y = 0; y < lHeight; ++y) {
    const uint8_t* row = pData + static_cast<intptr_t>(y) * lPitch;
    int16_t* labels = pLabels + static_cast<intptr_t>(y) * lWidth;
    for (int32_t x = 0; x < lWidth; ++x) {
      if (!PixelMatches(pfnMatch, row[x], value)) continue;
      const bool border = x == 0 || y == 0 || x == lWidth - 1 || y == lHeight - 1;
      // A neighbour with label 0 is background or was left out when the table was full.
      const int32_t leftRoot =
          x > 0 && labels[x - 1] > 0 ? LabelRoot(pTable, labels[x - 1] - 1) : -1;
      const int32_t upRoot =
          y > 0 && labels[x - lWidth] > 0 ? LabelRoot(pTable, labels[x - lWidth] - 1) : -1;
      if (leftRoot < 0 && upRoot < 0) {
        if (used >= maxEntries) continue;
        const int32_t e = used++;
        pTable[e].area = 1;
        pTable[e].link = static_cast<int16_t>(e | (border ? RT31_LABEL_BORDER : 0));
        labels[x] = static_cast<int16_t>(e + 1);
        continue;
      }
      int32_t root;
      if (leftRoot < 0 || upRoot < 0 || leftRoot == upRoot) {
        root = std::max(leftRoot, upRoot);
      } else {
        root = std::min(leftRoot, upRoot);
        MaskColorEntry& gone = pTable[std::max(leftRoot, upRoot)];
        pTable[root].area = AddArea(pTable[root].area, gone.area);
        pTable[root].link =
            static_cast<int16_t>(pTable[root].link | (gone.link & RT31_LABEL_BORDER));
        gone.link = static_cast<int16_t>(~pTable[root].link);
      }
      if (border) pTable[root].link = static_cast<int16_t>(pTable[root].link | RT31_LABEL_BORDER);
      pTable[root].area = AddArea(pTable[root].area, 1);
      labels[x] = static_cast<int16_t>((pTable[root].link & RT31_LABEL_INDEX_MASK) + 1);
    }
  }
  for (int32_t e = 0; e < used; ++e) {
    if (pTable[e].link >= 0) continue;
    const MaskColorEntry& root = pTable[LabelRoot(pTable, e)];
    pTable[e] = root;
  }
}

uint32_t RT31ConnectUnion(uint32_t* pTable, uint32_t a, uint32_t b) {
  const uint32_t root = std::min(ConnectRoot(pTable, a), ConnectRoot(pTable, b));
  PointPathAt(pTable, a, root);
  PointPathAt(pTable, b, root);
  return root;
}

int32_t RT31GetAllConnectRgn(MMemMgr hMemMgr, const ImgMask* pMask, uint8_t bg, uint32_t* pLabels,
                             ConnectRgn** ppRegions) {
  if (!pMask || !pLabels || !ppRegions || !pMask->pData) return RT31_ERR_PARAM;
  *ppRegions = nullptr;
  const Rect area = WorkArea(*pMask);
  const int32_t w = std::max(area.right - area.left, 0);
  const int32_t h = std::max(area.bottom - area.top, 0);
  const uint64_t pixels = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
  const uint64_t tableSize = std::max<uint64_t>(pixels / 32, 1000);
  if (pixels > std::numeric_limits<uint32_t>::max() ||
      tableSize * 4 > std::numeric_limits<uint32_t>::max()) {
    return RT31_ERR_NO_MEMORY;
  }
  auto* table =
      static_cast<uint32_t*>(RT31JMemAlloc(hMemMgr, static_cast<uint32_t>(tableSize * 4)));
  auto* copy = static_cast<uint8_t*>(RT31JMemAlloc(hMemMgr, static_cast<uint32_t>(pixels)));
  auto finish = [&](int32_t result) {
    RT31JMemFree(hMemMgr, copy);
    RT31JMemFree(hMemMgr, table);
    return result;
  };
  if (!table || (!copy && pixels > 0)) return finish(RT31_ERR_NO_MEMORY);
  RT31JMemSet(table, 0, static_cast<uint32_t>(tableSize * 4));
  if (h < 2 || w < 2) return finish(0);
  RT31JImgMemCpy(copy, w, MaskRow(*pMask, area.top) + area.left, pMask->lPitch,
                 static_cast<uint32_t>(w), h);
  // The first row and column only serve as already-visited neighbours.
  RT31JMemSet(copy, bg, static_cast<uint32_t>(w));
  for (int32_t y = 1; y < h; ++y) copy[static_cast<intptr_t>(y) * w] = bg;

  uint32_t next = 1;
  for (int32_t y = 1; y < h; ++y) {
    const uint8_t* cur = copy + static_cast<intptr_t>(y) * w;
    const uint8_t* up = cur - w;
    uint32_t* curLab = pLabels + static_cast<intptr_t>(y) * w;
    const uint32_t* upLab = curLab - w;
    for (int32_t x = 1; x < w; ++x) {
      if (cur[x] == bg) continue;
      const bool upRight = x + 1 < w && up[x + 1] != bg;
      uint32_t label;
      if (up[x] != bg) {
        label = upLab[x];
      } else if (upRight) {
        if (up[x - 1] != bg) {
          label = RT31ConnectUnion(table, upLab[x + 1], upLab[x - 1]);
        } else if (cur[x - 1] != bg) {
          label = RT31ConnectUnion(table, upLab[x + 1], curLab[x - 1]);
        } else {
          label = upLab[x + 1];
        }
      } else if (up[x - 1] != bg) {
        label = upLab[x - 1];
      } else if (cur[x - 1] != bg) {
        label = curLab[x - 1];
      } else {
        if (next >= tableSize) return finish(-1);
        table[next] = next;
        label = next++;
      }
      curLab[x] = label;
    }
  }

  // Roots get region numbers in label order; every other label its root's number.
  for (uint32_t i = 1; i < next; ++i) {
    if (table[i] != i) table[i] = table[table[i]];
  }
  uint32_t regions = 0;
  for (uint32_t i = 1; i < next; ++i) table[i] = table[i] == i ? ++regions : table[table[i]];
  if (regions == 0) return finish(0);

  auto* out = static_cast<ConnectRgn*>(
      RT31JMemAlloc(hMemMgr, static_cast<uint32_t>(regions * sizeof(ConnectRgn))));
  if (!out) return finish(RT31_ERR_NO_MEMORY);
  for (uint32_t i = 0; i < regions; ++i)
    out[i] = ConnectRgn{pMask->lWidth, pMask->lHeight, 0, 0, 0};
  for (int32_t y = 1; y < h; ++y) {
    uint32_t* lab = pLabels + static_cast<intptr_t>(y) * w;
    for (int32_t x = 1; x < w; ++x) {
      if (lab[x] == 0) continue;
      lab[x] = table[lab[x]];
      ConnectRgn& r = out[lab[x] - 1];
      const int32_t mx = area.left + x, my = area.top + y;
      r.left = std::min(r.left, mx);
      r.top = std::min(r.top, my);
      r.right = std::max(r.right, mx);
      r.bottom = std::max(r.bottom, my);
      ++r.area;
    }
  }
  *ppRegions = out;
  return finish(static_cast<int32_t>(regions));
}
