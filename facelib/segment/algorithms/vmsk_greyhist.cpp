// Grey conversion, inversion, histograms and the colour model of a face.
#include "vmsk_greyhist.h"

#include "vmsk_image.h"
#include "vmsk_layout.h"

namespace {

// The grey conversion and Histgram_RBG both require this: 8-bit samples with at least three
// channels. A fourth channel is allowed, and those callers step over it by using channels as the
// stride.
bool ThreeChannels(const MyImg* img) { return vmsk::IsByteImage(img) && img->channels >= 3; }

// Fixed-point weighted sum in which p[1] weighs most and p[0] least. The weights add up to 65535
// rather than 65536, so a neutral pixel loses one level: 255,255,255 gives 255 * 65535 >> 16 =
// 254, and 0,0,0 stays 0.
uint8_t GreyOf(const uint8_t* p) {
  return static_cast<uint8_t>((38469u * p[1] + 19595u * p[2] + 7471u * p[0]) >> 16);
}

// Shared body of both grey histograms. It works on a temporary grey image, so the input is never
// changed, and hist must hold 256 counters. They are cleared only after validation and allocation,
// so a failed call leaves hist as it was.
int32_t GreyHistogram(MMemMgr mem, const MyImg* img, const MyImg* region, uint32_t* hist) {
  if (!vmsk::IsByteImage(img) || !hist) return VMSK_ERR_BAD_VALUE;
  if (img->channels != 1 && img->channels != 3) return VMSK_ERR_BAD_VALUE;
  if (region && (!vmsk::IsByteImage(region) || !vmsk::SameSize(*img, *region))) {
    return VMSK_ERR_BAD_VALUE;
  }
  MyImg* grey = vfvideomskd_CreateImg(mem, img->width, img->height, 8, 1);
  if (!grey) return VMSK_ERR_NO_MEMORY;
  if (img->channels == 3) {
    vfvideomskd_RGB2Grey(img, grey);
  } else {
    for (int32_t y = 0; y < img->height; ++y) {
      MMemCpy(vmsk::Row(*grey, y), vmsk::Row(*img, y), static_cast<uint32_t>(img->width));
    }
  }
  for (int k = 0; k < 256; ++k) hist[k] = 0;
  for (int32_t y = 0; y < img->height; ++y) {
    const uint8_t* g = vmsk::Row(*grey, y);
    const uint8_t* r = region ? vmsk::Row(*region, y) : nullptr;
    for (int32_t x = 0; x < img->width; ++x) {
      // Only a region value of exactly 255 counts; 254 or 128 is treated as outside. Without a
      // region every pixel counts.
      if (!r || r[x] == 255) ++hist[g[x]];
    }
  }
  vfvideomskd_ReleaseImg(mem, &grey);
  return VMSK_OK;
}

// Builds both colour tables in one walk over the frame, with labels deciding which table a pixel
// feeds. The model's pointers are overwritten, so tables from an earlier call must be freed before
// the model is reused. Pixels with neither label are left out of both tables and both totals.
int32_t ModelFill(MMemMgr mem, const InteriorImg* frame, const MyImg* labels, int32_t foreLabel,
                  int32_t backLabel, FgBgHist* model, bool yuyv) {
  const int32_t bpp = yuyv ? 2 : 3;
  if (!vmsk::IsByteImage(labels) || labels->width != frame->i32Width ||
      labels->height != frame->i32Height || model->lBins > 256) {
    return VMSK_ERR_BAD_VALUE;
  }
  // A row must hold all its pixels, because the loops below step through it by bytes without
  // checking the pitch again. A frame of height 0 needs no plane at all.
  if (frame->i32Height > 0 && (!frame->ppu8Plane[0] || frame->pi32Pitch[0] < bpp * frame->i32Width)) {
    return VMSK_ERR_BAD_VALUE;
  }
  const int32_t n = model->lBins;
  const int64_t count = static_cast<int64_t>(n) * n * n;
  // From here on the pointers are either both valid or both null, whatever is returned. A model
  // with lBins of 0 or less succeeds with null tables and zero totals, so a caller must not take
  // VMSK_OK as proof that tables exist.
  model->plFgHist = model->plBgHist = nullptr;
  model->lFgTotal = model->lBgTotal = 0;
  if (n <= 0 || count <= 0) return VMSK_OK;
  // With at most 256 bins per channel this is at most 256^3 * 4 = 67108864 bytes, which fits the
  // 32-bit size.
  const uint32_t bytes = static_cast<uint32_t>(count * 4);
  model->plFgHist = static_cast<uint32_t*>(MMemAlloc(mem, bytes));
  model->plBgHist = static_cast<uint32_t*>(MMemAlloc(mem, bytes));
  if (!model->plFgHist || !model->plBgHist) {
    MMemFree(mem, model->plFgHist);
    MMemFree(mem, model->plBgHist);
    model->plFgHist = model->plBgHist = nullptr;
    return VMSK_ERR_NO_MEMORY;
  }
  MMemSet(model->plFgHist, 0, bytes);
  MMemSet(model->plBgHist, 0, bytes);
  auto add = [&](uint32_t c0, uint32_t c1, uint32_t c2, uint8_t label) {
    // Each byte is scaled to 0..n-1 and the three bins form a base-n number with c0 as the highest
    // digit. With n = 16, the bytes 200, 100, 50 fall in bins 12, 6, 3, giving (12 * 16 + 6) * 16
    // + 3 = 3171. A byte of 255 lands in bin n-1, so the index stays below n^3.
    const uint32_t index = (((n * c0) >> 8) * n + ((n * c1) >> 8)) * n + ((n * c2) >> 8);
    // The foreground is tested first, so if both labels are equal every match goes to the
    // foreground table.
    if (label == foreLabel) {
      ++model->plFgHist[index];
      ++model->lFgTotal;
    } else if (label == backLabel) {
      ++model->plBgHist[index];
      ++model->lBgTotal;
    }
  };
  for (int32_t y = 0; y < frame->i32Height; ++y) {
    const uint8_t* p = frame->ppu8Plane[0] + static_cast<intptr_t>(y) * frame->pi32Pitch[0];
    const uint8_t* l = vmsk::Row(*labels, y);
    if (yuyv) {
      // Four bytes carry two pixels: p[0] and p[2] are their own first components, while p[1] and
      // p[3] are shared by the pair. With an odd width the last pixel has no partner and is not
      // counted.
      for (int32_t x = 0; x + 1 < frame->i32Width; x += 2, p += 4) {
        add(p[0], p[1], p[3], l[x]);
        add(p[2], p[1], p[3], l[x + 1]);
      }
    } else {
      for (int32_t x = 0; x < frame->i32Width; ++x, p += 3) add(p[0], p[1], p[2], l[x]);
    }
  }
  return VMSK_OK;
}

}  // namespace

extern "C" {

// The output may have more than one channel; only the first of each pixel is written and the
// others keep their values.
int32_t vfvideomskd_RGB2Grey(const MyImg* bgr, MyImg* grey) {
  if (!ThreeChannels(bgr) || !vmsk::IsByteImage(grey) || !vmsk::SameSize(*bgr, *grey)) {
    return VMSK_ERR_BAD_VALUE;
  }
  const int32_t gs = grey->channels > 0 ? grey->channels : 1;
  for (int32_t y = 0; y < bgr->height; ++y) {
    const uint8_t* s = vmsk::Row(*bgr, y);
    uint8_t* d = vmsk::Row(*grey, y);
    for (int32_t x = 0; x < bgr->width; ++x) d[x * gs] = GreyOf(s + x * bgr->channels);
  }
  return VMSK_OK;
}

// Inverts every channel, so a byte v becomes 255 - v, for instance 10 becomes 245. Each output
// byte depends only on the input byte at the same place, so src and dst may be the same image.
int32_t vfvideomskd_ReverseImgClr(const MyImg* src, MyImg* dst) {
  if (!vmsk::IsByteImage(src) || !vmsk::IsByteImage(dst) || !vmsk::SameSize(*src, *dst) ||
      src->channels != dst->channels) {
    return VMSK_ERR_BAD_VALUE;
  }
  const int32_t n = src->width * (src->channels > 0 ? src->channels : 1);
  for (int32_t y = 0; y < src->height; ++y) {
    const uint8_t* s = vmsk::Row(*src, y);
    uint8_t* d = vmsk::Row(*dst, y);
    for (int32_t x = 0; x < n; ++x) d[x] = static_cast<uint8_t>(~s[x]);
  }
  return VMSK_OK;
}

int32_t vfvideomskd_Histgram_Grey(MMemMgr mem, const MyImg* img, uint32_t* hist) {
  return GreyHistogram(mem, img, nullptr, hist);
}

int32_t vfvideomskd_Histgram_Grey_Local(MMemMgr mem, const MyImg* img, const MyImg* region,
                                        uint32_t* hist) {
  if (!region) return VMSK_ERR_BAD_VALUE;
  return GreyHistogram(mem, img, region, hist);
}

// The caller supplies hist with n^3 counters, where n = 256 / binWidth; a width of 32 needs 8^3 =
// 512. The division truncates and the bins then share the full range evenly, so a width of 100
// gives n = 2 and bins that are really 128 wide.
int32_t vfvideomskd_Histgram_RBG(const MyImg* img, int32_t binWidth, uint32_t* hist) {
  if (!ThreeChannels(img) || !hist) return VMSK_ERR_BAD_VALUE;
  if (binWidth < 1 || binWidth > 256) return VMSK_ERR_BAD_VALUE;
  const uint32_t n = static_cast<uint32_t>(256 / binWidth);
  for (uint32_t k = 0; k < n * n * n; ++k) hist[k] = 0;
  for (int32_t y = 0; y < img->height; ++y) {
    const uint8_t* p = vmsk::Row(*img, y);
    for (int32_t x = 0; x < img->width; ++x, p += img->channels) {
      // Here p[2] is the highest digit of the index and p[0] the lowest, the reverse of the order
      // used in ModelFill, so the two kinds of table cannot be compared index by index.
      ++hist[(((n * p[2]) >> 8) * n + ((n * p[1]) >> 8)) * n + ((n * p[0]) >> 8)];
    }
  }
  return VMSK_OK;
}

int32_t vfvideomskd_Histo_YUYV(MMemMgr mem, const InteriorImg* frame, const MyImg* labels,
                               int32_t foreLabel, int32_t backLabel, FgBgHist* model) {
  if (!frame || !labels || !model) return VMSK_ERR_NULL;
  if (frame->u32PixelFormat != VMSK_YUYV) return VMSK_ERR_BAD_VALUE;
  return ModelFill(mem, frame, labels, foreLabel, backLabel, model, true);
}

// Both accepted formats hold three bytes per pixel and are binned as stored, so a model only fits
// frames of the format it was built from. A null argument gives VMSK_ERR_BAD_VALUE here, unlike in
// the YUYV variant.
int32_t vfvideomskd_Histgram_3Chnls(MMemMgr mem, const InteriorImg* frame, const MyImg* labels,
                                    int32_t foreLabel, int32_t backLabel, FgBgHist* model) {
  if (!frame || !labels || !model) return VMSK_ERR_BAD_VALUE;
  if (frame->u32PixelFormat != VMSK_BGR && frame->u32PixelFormat != VMSK_YUV444) {
    return VMSK_ERR_BAD_VALUE;
  }
  return ModelFill(mem, frame, labels, foreLabel, backLabel, model, false);
}

// Picks the reader by pixel format. An unsupported format gives VMSK_ERR_IMAGE_CODE here, whereas
// calling one of the readers directly with the wrong format gives VMSK_ERR_BAD_VALUE.
int32_t vfvideomskd_GetHistgram(MMemMgr mem, const InteriorImg* frame, const MyImg* labels,
                                int32_t foreLabel, int32_t backLabel, FgBgHist* model) {
  if (!frame || !labels || !model) return VMSK_ERR_NULL;
  switch (frame->u32PixelFormat) {
    case VMSK_BGR:
    case VMSK_YUV444:
      return vfvideomskd_Histgram_3Chnls(mem, frame, labels, foreLabel, backLabel, model);
    case VMSK_YUYV:
      return vfvideomskd_Histo_YUYV(mem, frame, labels, foreLabel, backLabel, model);
    default:
      return VMSK_ERR_IMAGE_CODE;
  }
}

}  // extern "C"
