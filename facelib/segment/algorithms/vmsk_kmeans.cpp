// K-means colour clustering over whole images or region masks.
#include "vmsk_kmeans.h"

#include "vmsk_greyhist.h"
#include "vmsk_image.h"
#include "vmsk_layout.h"
#include "vmsk_math.h"

namespace {

using vmsk::Row;

// Lets four-channel images through, and clustering then uses the first three channels. The grey
// histogram accepts only one or three, so the k-class functions still reject four channels later,
// while the two- and three-class ones run.
bool Colour(const MyImg* img) { return vmsk::IsByteImage(img) && img->channels >= 3; }
bool Fits(const MyImg* m, const MyImg* img) { return vmsk::IsByteImage(m) && vmsk::SameSize(*m, *img); }

const uint8_t* Px(const MyImg& img, int32_t x, int32_t y) { return Row(img, y) + x * img.channels; }

// Squared colour distance. For centres within 0..255 it is at most 3 * 255^2 = 195075, so sums
// over whole images need the 64-bit type but single values fit 32 bits.
int64_t Sq3(const uint8_t* p, const int64_t* c) {
  int64_t s = 0;
  for (int k = 0; k < 3; ++k) s += (p[k] - c[k]) * (p[k] - c[k]);
  return s;
}

// Two-class clustering in which out is both the result and the state carried between passes: 255
// is foreground, 0 is background. Pixels outside the region stay 0 and enter no mean. out must not
// share its buffer with region, because each row of out is cleared before region is read.
int32_t TwoClass(const MyImg* img, const MyImg* region, MyImg* out) {
  const int32_t w = img->width, h = img->height;
  auto counted = [&](int32_t x, int32_t y) { return !region || Row(*region, y)[x] == 255; };
  int64_t total[3] = {0, 0, 0}, N = 0;
  for (int32_t y = 0; y < h; ++y) {
    MMemSet(Row(*out, y), 0, static_cast<uint32_t>(w));
    for (int32_t x = 0; x < w; ++x) {
      if (!counted(x, y)) continue;
      ++N;
      for (int k = 0; k < 3; ++k) total[k] += Px(*img, x, y)[k];
    }
  }
  int64_t fs[3] = {0, 0, 0}, fc = 0;
  // The central third in both directions seeds the foreground; for a 9 x 9 image that is rows 3 to
  // 5 and columns 3 to 5.
  for (int32_t y = h / 3; y < 2 * h / 3; ++y) {
    for (int32_t x = w / 3; x < 2 * w / 3; ++x) {
      if (!counted(x, y)) continue;
      Row(*out, y)[x] = 255;
      ++fc;
      for (int k = 0; k < 3; ++k) fs[k] += Px(*img, x, y)[k];
    }
  }
  // Both classes need a pixel or the means below would divide by zero. This happens when the
  // region misses the central third or lies wholly inside it; out has been overwritten by then.
  if (fc == 0 || fc == N) return VMSK_ERR_PARAM;
  int64_t F[3], B[3];
  for (int k = 0; k < 3; ++k) F[k] = fs[k] / fc, B[k] = (total[k] - fs[k]) / (N - fc);
  int64_t prevChanges = 0, prevA = 0;
  for (int pass = 0; pass < 100000; ++pass) {
    int64_t changes = 0;
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* o = Row(*out, y);
      for (int32_t x = 0; x < w; ++x) {
        if (!counted(x, y)) continue;
        const uint8_t* p = Px(*img, x, y);
        const int64_t D = Sq3(p, F) - Sq3(p, B);
        // A pixel at equal distance from both means keeps its class, so ties cannot flip back and
        // forth.
        if (D < 0 && o[x] == 0) o[x] = 255, ++changes;
        else if (D > 0 && o[x] == 255) o[x] = 0, ++changes;
      }
    }
    // The stop test compares averages of two successive change counts, not the count itself, so a
    // steady oscillation also ends the loop. Counts of 100, 60, 100 give averages 50, 80, 80, and
    // the third pass stops. On the first pass the previous values are 0, so fewer than 10 changes
    // are enough to stop.
    const int64_t a = (changes + prevChanges) >> 1;
    const int64_t diff = a > prevA ? a - prevA : prevA - a;
    if (diff < 5) break;
    prevChanges = changes;
    prevA = a;
    int64_t s[3] = {0, 0, 0}, c = 0;
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        if (!counted(x, y) || Row(*out, y)[x] != 255) continue;
        ++c;
        for (int k = 0; k < 3; ++k) s[k] += Px(*img, x, y)[k];
      }
    }
    // If one class has swallowed all pixels, the old means are kept, which avoids a division by
    // zero. The background sum is taken as total minus foreground, so only the foreground has to
    // be summed in each pass.
    if (c > 0 && c < N) {
      for (int k = 0; k < 3; ++k) F[k] = s[k] / c, B[k] = (total[k] - s[k]) / (N - c);
    }
  }
  return VMSK_OK;
}

// Chooses start centres in two steps: grey thresholds that split the histogram into k parts of
// roughly equal count, then the mean colour of the pixels between neighbouring thresholds.
// thresholds needs room for k - 1 entries and centres for 3 * k.
int32_t Initial(MMemMgr mem, const MyImg* img, const MyImg* region, int32_t k, int32_t* centres,
                int32_t* thresholds) {
  uint32_t hist[256];
  const int32_t rc = region ? vfvideomskd_Histgram_Grey_Local(mem, img, region, hist)
                            : vfvideomskd_Histgram_Grey(mem, img, hist);
  if (rc != VMSK_OK) return rc;
  int64_t N = 0;
  for (uint32_t v : hist) N += v;
  int64_t s = 0;
  int32_t bin = 0, last = 255;
  for (int32_t i = 1; i < k; ++i) {
    // With 1000 pixels and k = 4 the targets are 250, 500 and 750. The running sum s and bin carry
    // over from one target to the next, so the histogram is walked only once.
    const int64_t target = i * N / k;
    bool placed = false;
    while (bin < 256) {
      s += hist[bin];
      if (s >= target) {
        // Moving past the bin keeps placed thresholds distinct even when one grey level satisfies
        // several targets. An all-white image has grey 254, so k = 4 places 254 and 255, then runs
        // out of bins and repeats 255.
        thresholds[i - 1] = last = bin++;
        placed = true;
        break;
      }
      ++bin;
    }
    if (!placed) thresholds[i - 1] = last;  // histogram exhausted
  }
  MyImg* grey = vfvideomskd_CreateImg(mem, img->width, img->height, 8, 1);
  // Four 64-bit values per class, hence 32 bytes: three colour sums and the pixel count.
  int64_t* sums = static_cast<int64_t*>(MMemAlloc(mem, static_cast<uint32_t>(32 * k)));
  if (!grey || !sums) {
    vfvideomskd_ReleaseImg(mem, &grey);
    MMemFree(mem, sums);
    return VMSK_ERR_NO_MEMORY;
  }
  MMemSet(sums, 0, static_cast<uint32_t>(32 * k));
  vfvideomskd_RGB2Grey(img, grey);
  for (int32_t y = 0; y < img->height; ++y) {
    for (int32_t x = 0; x < img->width; ++x) {
      if (region && Row(*region, y)[x] != 255) continue;
      const uint8_t g = Row(*grey, y)[x];
      // A class covers the greys from the previous threshold up to, but not including, its own; a
      // pixel equal to a threshold goes to the class above it. The last class has no upper limit.
      int32_t cls = 0;
      while (cls < k - 1 && thresholds[cls] <= g) ++cls;
      int64_t* c = sums + 4 * cls;
      for (int j = 0; j < 3; ++j) c[j] += Px(*img, x, y)[j];
      ++c[3];
    }
  }
  for (int32_t c = 0; c < k; ++c) {
    // A class that received no pixel starts at colour 0,0,0.
    for (int j = 0; j < 3; ++j) centres[3 * c + j] = sums[4 * c + 3] ? static_cast<int32_t>(sums[4 * c + j] / sums[4 * c + 3]) : 0;
  }
  vfvideomskd_ReleaseImg(mem, &grey);
  MMemFree(mem, sums);
  return VMSK_OK;
}

// Accepts k = 1, which needs no threshold and yields the plain mean colour. A region is not
// checked here, so the callers compare its size with the image first.
int32_t InitialChecked(MMemMgr mem, const MyImg* img, const MyImg* region, int32_t k, int32_t* centres) {
  if (!img || !centres || !Colour(img) || k < 1 || k > 256) return VMSK_ERR_BAD_VALUE;
  int32_t* thresholds = static_cast<int32_t*>(MMemAlloc(mem, static_cast<uint32_t>(4 * k)));
  if (!thresholds) return VMSK_ERR_NO_MEMORY;
  const int32_t rc = Initial(mem, img, region, k, centres, thresholds);
  MMemFree(mem, thresholds);
  return rc;
}

// Standard assign-and-update loop. Class numbers are stored in a byte, which is why k may not
// exceed 256. Labels of pixels outside the region are not written, so the caller must initialise
// them if they matter.
int32_t KClasses(MMemMgr mem, const MyImg* img, const MyImg* region, int32_t k, MyImg* labels) {
  if (!img || !labels || !Colour(img) || !Fits(labels, img) || k < 2 || k > 256) return VMSK_ERR_BAD_VALUE;
  int32_t* centres = static_cast<int32_t*>(MMemAlloc(mem, static_cast<uint32_t>(12 * k)));
  int64_t* acc = static_cast<int64_t*>(MMemAlloc(mem, static_cast<uint32_t>(32 * k)));
  if (!centres || !acc) {
    MMemFree(mem, centres);
    MMemFree(mem, acc);
    return VMSK_ERR_NO_MEMORY;
  }
  int32_t rc = InitialChecked(mem, img, region, k, centres);
  const int32_t lc = labels->channels > 0 ? labels->channels : 1;
  int64_t prevError = 0;
  for (int pass = 0; rc == VMSK_OK && pass < VMSK_KMEANS_MAX_PASSES; ++pass) {
    MMemSet(acc, 0, static_cast<uint32_t>(32 * k));
    for (int32_t y = 0; y < img->height; ++y) {
      for (int32_t x = 0; x < img->width; ++x) {
        if (region && Row(*region, y)[x] != 255) continue;
        const uint8_t* p = Px(*img, x, y);
        int32_t best = 0;
        int64_t bestD = -1;
        for (int32_t c = 0; c < k; ++c) {
          const int64_t cc[3] = {centres[3 * c], centres[3 * c + 1], centres[3 * c + 2]};
          const int64_t d = Sq3(p, cc);
          // The strict comparison gives a tie to the lowest class number, and bestD = -1 marks
          // that no centre has been tried yet.
          if (bestD < 0 || d < bestD) bestD = d, best = c;
        }
        Row(*labels, y)[x * lc] = static_cast<uint8_t>(best);
        for (int j = 0; j < 3; ++j) acc[4 * best + j] += p[j];
        ++acc[4 * best + 3];
      }
    }
    for (int32_t c = 0; c < k; ++c) {
      if (acc[4 * c + 3] == 0) continue;  // an empty class keeps its centre
      for (int j = 0; j < 3; ++j) centres[3 * c + j] = static_cast<int32_t>(acc[4 * c + j] / acc[4 * c + 3]);
    }
    // The error is measured against the moved centres but with the labels chosen before the move.
    // The loop ends once it changes by no more than 99 between passes; the first pass compares
    // with 0, so an almost perfect fit ends at once.
    int64_t error = 0;
    for (int32_t y = 0; y < img->height; ++y) {
      for (int32_t x = 0; x < img->width; ++x) {
        if (region && Row(*region, y)[x] != 255) continue;
        const int32_t c = Row(*labels, y)[x * lc];
        const int64_t cc[3] = {centres[3 * c], centres[3 * c + 1], centres[3 * c + 2]};
        error += Sq3(Px(*img, x, y), cc);
      }
    }
    const int64_t change = error > prevError ? error - prevError : prevError - error;
    prevError = error;
    if (change <= 99) break;
  }
  MMemFree(mem, centres);
  MMemFree(mem, acc);
  return rc;
}

}  // namespace

extern "C" {

void vfvideomskd_Kmeans(const MyImg* img, MyImg* out) {
  if (!img || !out || !Colour(img) || !Fits(out, img)) return;
  // True for heights 0 and 1, where the central third has no rows. The result is then an
  // all-background mask, since this function has no return value to report a failure.
  if (img->height / 3 >= 2 * img->height / 3) {
    for (int32_t y = 0; y < out->height; ++y) MMemSet(Row(*out, y), 0, static_cast<uint32_t>(out->width));
    return;
  }
  TwoClass(img, nullptr, out);
}

int32_t vfvideomskd_Kmeans_local(const MyImg* img, const MyImg* region, MyImg* out) {
  if (!img || !region || !out || !Colour(img) || !Fits(out, img) || !Fits(region, img)) return VMSK_ERR_BAD_VALUE;
  return TwoClass(img, region, out);
}

int32_t vfvideomskd_KmeansInitial(MMemMgr mem, const MyImg* img, int32_t k, int32_t* centres) {
  return InitialChecked(mem, img, nullptr, k, centres);
}

// The start centres come only from pixels where region is 255. If there are none, the call still
// succeeds with all centres at 0.
int32_t vfvideomskd_KmeansInitial_local(MMemMgr mem, const MyImg* img, const MyImg* region, int32_t k,
                                        int32_t* centres) {
  if (!region || !img || !Fits(region, img)) return VMSK_ERR_BAD_VALUE;
  return InitialChecked(mem, img, region, k, centres);
}

int32_t vfvideomskd_KmeansNew(MMemMgr mem, const MyImg* img, int32_t k, MyImg* labels) {
  return KClasses(mem, img, nullptr, k, labels);
}

int32_t vfvideomskd_kmeansNew_local(MMemMgr mem, const MyImg* img, const MyImg* region, int32_t k,
                                    MyImg* labels) {
  if (!region || !img || !Fits(region, img)) return VMSK_ERR_BAD_VALUE;
  return KClasses(mem, img, region, k, labels);
}

// Three-class clustering with fixed label values: 255 seeded from the centre, 128 from the top
// third, 0 from the rest. It allocates nothing, and labels holds the state between passes.
int32_t vfvideomskd_Kmeans3(const MyImg* img, MyImg* labels) {
  if (!img || !labels || !Colour(img) || !Fits(labels, img)) return VMSK_ERR_BAD_VALUE;
  const int32_t w = img->width, h = img->height;
  // The row table is preferred when the image has one; otherwise the address is computed by Row. P
  // below follows the same rule.
  auto L = [&](int32_t x, int32_t y) -> uint8_t& {
    return (labels->rows ? labels->rows[y] : Row(*labels, y))[x];
  };
  auto P = [&](int32_t x, int32_t y) { return (img->rows ? img->rows[y] : Row(*img, y)) + x * img->channels; };
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) L(x, y) = y < h / 3 ? 128 : 0;
  }
  for (int32_t y = h / 3; y < 2 * h / 3; ++y) {
    for (int32_t x = w / 3; x < 2 * w / 3; ++x) L(x, y) = 255;
  }
  static const uint8_t kClass[3] = {255, 128, 0};
  for (int pass = 0; pass < VMSK_KMEANS_MAX_PASSES; ++pass) {
    int64_t s[3][4] = {};
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        // Everything that is neither 255 nor 128 belongs to the third class, matching the order of
        // kClass.
        const int c = L(x, y) == 255 ? 0 : (L(x, y) == 128 ? 1 : 2);
        for (int j = 0; j < 3; ++j) s[c][j] += P(x, y)[j];
        ++s[c][3];
      }
    }
    int64_t M[3][3];
    for (int c = 0; c < 3; ++c) {
      for (int j = 0; j < 3; ++j) M[c][j] = s[c][3] ? s[c][j] / s[c][3] : 0;  // an empty class sits at 0
    }
    int64_t changes = 0;
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        float d[3];
        for (int c = 0; c < 3; ++c) d[c] = static_cast<float>(LSQRT(static_cast<uint32_t>(Sq3(P(x, y), M[c]))));
        for (int c = 0; c < 3; ++c) {
          // A pixel moves only when one centre is strictly nearer than both others, so a tie
          // leaves its label alone. At most one c can pass this test, so a pixel is counted at
          // most once per pass.
          if (d[c] < d[(c + 1) % 3] && d[c] < d[(c + 2) % 3] && L(x, y) != kClass[c]) {
            L(x, y) = kClass[c];
            ++changes;
          }
        }
      }
    }
    if (changes < 5) break;
  }
  return VMSK_OK;
}

}  // extern "C"
