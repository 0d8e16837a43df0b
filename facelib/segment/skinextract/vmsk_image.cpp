// Video-mask records: format-coded images, simple images, masks, blocks, face
// records, the views between them and the mask records with rectangle.
#include "vmsk_image.h"

#include <string.h>

#include "vmsk_layout.h"

namespace vmsk {

// Creates, copies, converts and frees the image, mask, block and face records. PlaneCount and
// PlaneOf define the layout of each pixel format, and the create and copy of InteriorImg both
// derive their planes from them, so they must change together. Records that were created or copied
// own their buffers, whereas conversions between MyImg and ImgMask only borrow the pixels and must
// not be released as well. Two families share ImgMask: the Msk functions leave rcMask alone, while
// MaskCreate resets it and MaskCpy carries it over. A format with zero planes is treated as
// unknown.
int32_t PlaneCount(uint32_t format) {
  switch (format) {
    case VMSK_BGR:
    case VMSK_YUV444:
    case VMSK_YUYV:
      return 1;
    case VMSK_NV21:
    case VMSK_NV12:
    case VMSK_NV16:
      return 2;
    case VMSK_I420:
    case VMSK_I422:
      return 3;
    default:
      return 0;
  }
}

// Gives the stored pitch, the row count and the bytes in use per row of plane p; only the latter
// are copied between images.
PlaneShape PlaneOf(uint32_t format, int32_t width, int32_t height, int32_t p) {
  PlaneShape s{0, 0, 0};
  if (p == 0) {
    int32_t bytes = width;
    if (format == VMSK_BGR || format == VMSK_YUV444) bytes = 3 * width;
    // YUYV rows hold whole pairs: an odd width's last pixel shares its pair's
    // U and V, which the readers take.
    if (format == VMSK_YUYV) bytes = 4 * ((width + 1) / 2);
    return PlaneShape{Align4(bytes), height, bytes};
  }
  // These formats halve the chroma vertically, while NV16 and I422 keep full height. Odd sizes
  // round down: a 5x5 I420 image has 2x2 chroma planes.
  const bool halfRows = format == VMSK_NV21 || format == VMSK_NV12 || format == VMSK_I420;
  s.rows = halfRows ? height / 2 : height;
  if (format == VMSK_I420 || format == VMSK_I422) {
    s.rowBytes = width / 2;
    s.pitch = Align4(width / 2);
  } else {
    // Interleaved chroma holds two bytes for every two pixels, so a row is as long as the width
    // rounded down to even.
    s.rowBytes = width & ~1;
    s.pitch = Align4(width & ~1);
  }
  return s;
}

}  // namespace vmsk

using vmsk::Align4;

extern "C" {

int32_t vfvideomskd_ImgCreate(MMemMgr mem, InteriorImg* img, uint32_t format, int32_t width,
                              int32_t height) {
  if (!img) return VMSK_ERR_NULL;
  const int32_t planes = vmsk::PlaneCount(format);
  if (planes == 0) return VMSK_ERR_IMAGE_CODE;
  // The width limit keeps 3 * width and the YUYV row size within int32_t in PlaneOf.
  if (width < 0 || height < 0 || width > 0x3FFFFFFF / 4) return VMSK_ERR_BAD_VALUE;
  img->u32PixelFormat = format;
  img->i32Width = width;
  img->i32Height = height;
  // All four slots are cleared before any allocation, so after a failure the record holds only
  // null or newly allocated planes, and vfvideomskd_ImgRelease can free those already made. Planes
  // the record held before are not freed here.
  for (int p = 0; p < 4; ++p) {
    img->ppu8Plane[p] = nullptr;
    img->pi32Pitch[p] = 0;
  }
  for (int32_t p = 0; p < planes; ++p) {
    const vmsk::PlaneShape s = vmsk::PlaneOf(format, width, height, p);
    img->pi32Pitch[p] = s.pitch;
    const int64_t bytes = static_cast<int64_t>(s.pitch) * s.rows;
    // An empty plane keeps its pitch and a null pointer, as the chroma of an I420 image one pixel
    // wide does.
    if (bytes < 1) continue;
    if (bytes > 0x7FFFFFFF) return VMSK_ERR_BAD_VALUE;
    img->ppu8Plane[p] = static_cast<uint8_t*>(MMemAlloc(mem, static_cast<uint32_t>(bytes)));
    if (!img->ppu8Plane[p]) return VMSK_ERR_NO_MEMORY;
    // Only single-plane formats start zeroed; the planes of the others hold undefined bytes until
    // written.
    if (planes == 1) MMemSet(img->ppu8Plane[p], 0, static_cast<uint32_t>(bytes));
  }
  return VMSK_OK;
}

// The format decides how many planes are freed, so it must not change between create and release.
// Size and pitches stay as they were.
void vfvideomskd_ImgRelease(MMemMgr mem, InteriorImg* img) {
  if (!img) return;
  const int32_t planes = vmsk::PlaneCount(img->u32PixelFormat);
  for (int32_t p = 0; p < planes; ++p) {
    MMemFree(mem, img->ppu8Plane[p]);
    img->ppu8Plane[p] = nullptr;
  }
}

// Both images must already be allocated with the same format and size. Pitches may differ, and
// padding bytes in dst are left alone.
int32_t vfvideomskd_ImgCpy(const InteriorImg* src, InteriorImg* dst) {
  if (!src || !dst) return VMSK_ERR_NULL;
  if (src->u32PixelFormat != dst->u32PixelFormat) return VMSK_ERR_IMAGE_CODE;
  const int32_t planes = vmsk::PlaneCount(src->u32PixelFormat);
  if (planes == 0) return VMSK_ERR_IMAGE_CODE;
  if (src->i32Width != dst->i32Width || src->i32Height != dst->i32Height) {
    return VMSK_ERR_BAD_VALUE;
  }
  // Every plane is checked before any is copied: a refused copy writes nothing.
  for (int32_t p = 0; p < planes; ++p) {
    const vmsk::PlaneShape s = vmsk::PlaneOf(src->u32PixelFormat, src->i32Width, src->i32Height, p);
    // Empty planes are skipped in all three loops, as their pointers may rightly be null.
    if (s.rows < 1 || s.rowBytes < 1) continue;
    if (!src->ppu8Plane[p] || !dst->ppu8Plane[p]) return VMSK_ERR_NULL;
  }
  for (int32_t p = 0; p < planes; ++p) {
    const vmsk::PlaneShape s = vmsk::PlaneOf(src->u32PixelFormat, src->i32Width, src->i32Height, p);
    if (s.rows < 1 || s.rowBytes < 1) continue;
    if (src->pi32Pitch[p] < s.rowBytes || dst->pi32Pitch[p] < s.rowBytes) return VMSK_ERR_BAD_VALUE;
  }
  for (int32_t p = 0; p < planes; ++p) {
    const vmsk::PlaneShape s = vmsk::PlaneOf(src->u32PixelFormat, src->i32Width, src->i32Height, p);
    if (s.rows < 1 || s.rowBytes < 1) continue;
    // Each image is stepped by its own pitch.
    for (int32_t y = 0; y < s.rows; ++y) {
      MMemCpy(dst->ppu8Plane[p] + static_cast<intptr_t>(y) * dst->pi32Pitch[p],
              src->ppu8Plane[p] + static_cast<intptr_t>(y) * src->pi32Pitch[p],
              static_cast<uint32_t>(s.rowBytes));
    }
  }
  return VMSK_OK;
}

// The row table points into data, so it has to be rebuilt whenever data is replaced.
static void BuildRows(MyImg* img) {
  for (int32_t y = 0; y < img->height; ++y) img->rows[y] = vmsk::Row(*img, y);
}

MyImg* vfvideomskd_CreateImg(MMemMgr mem, int32_t width, int32_t height, int32_t bits,
                             int32_t channels) {
  if (width < 0 || height < 0 || bits <= 0 || channels <= 0) return nullptr;
  const int64_t rowBits = static_cast<int64_t>(width) * channels * bits;
  // Rows are padded to a multiple of four bytes: width 5 with 3 channels of 8 bits needs 15 bytes
  // and gets 16.
  const int64_t rowBytes = (rowBits / 8 + 3) & ~int64_t{3};
  const int64_t size = rowBytes * height;
  // Both values are stored in int32_t fields, so they are computed in 64 bits and checked before
  // the casts.
  if (size > 0x7FFFFFFF || rowBytes > 0x7FFFFFFF) return nullptr;
  MyImg* img = static_cast<MyImg*>(MMemAlloc(mem, sizeof(MyImg)));
  if (!img) return nullptr;
  // Zeroing the record lets the cleanup below run with whichever of data and rows was not obtained
  // still null.
  MMemSet(img, 0, sizeof(MyImg));
  img->width = width;
  img->height = height;
  img->rowBytes = static_cast<int32_t>(rowBytes);
  img->size = static_cast<int32_t>(size);
  img->channels = channels;
  img->bits = bits;
  // An empty image still gets small buffers, so null here means only that the allocation failed.
  img->data = static_cast<uint8_t*>(MMemAlloc(mem, static_cast<uint32_t>(size > 0 ? size : 4)));
  img->rows = static_cast<uint8_t**>(
      MMemAlloc(mem, static_cast<uint32_t>(sizeof(uint8_t*) * (height > 0 ? height : 1))));
  if (!img->data || !img->rows) {
    vfvideomskd_ReleaseImg(mem, &img);
    return nullptr;
  }
  MMemSet(img->data, 0, static_cast<uint32_t>(size));
  BuildRows(img);
  return img;
}

// Frees the record itself as well as its buffers, so it is meant for images from
// vfvideomskd_CreateImg or vfvideomskd_CopyImg. It takes the address of the pointer in order to
// clear the caller's copy.
void vfvideomskd_ReleaseImg(MMemMgr mem, MyImg** img) {
  if (!img || !*img) return;
  MMemFree(mem, (*img)->data);
  MMemFree(mem, (*img)->rows);
  MMemFree(mem, *img);
  *img = nullptr;
}

MyImg* vfvideomskd_CopyImg(MMemMgr mem, const MyImg* src) {
  if (!src || !src->data) return nullptr;
  MyImg* img = vfvideomskd_CreateImg(mem, src->width, src->height, src->bits, src->channels);
  if (!img) return nullptr;
  // The copy gets a freshly computed pitch that may differ from the source's, so rows are copied
  // one by one over the shorter of the two.
  const int32_t rowBytes = img->rowBytes < src->rowBytes ? img->rowBytes : src->rowBytes;
  for (int32_t y = 0; y < src->height; ++y) {
    MMemCpy(vmsk::Row(*img, y), vmsk::Row(*src, y), static_cast<uint32_t>(rowBytes));
  }
  return img;
}

// Refills an existing record and, unlike vfvideomskd_CopyImg, keeps the source's pitch and size
// exactly. dst must own its old buffers, or hold null ones, because they are freed here.
int32_t vfvideomskd_CopyImg2(MMemMgr mem, MyImg* dst, const MyImg* src) {
  if (!dst || !src || !src->data) return VMSK_ERR_NULL;
  // The rows must fit into size, since size bytes are allocated and the row table is laid over
  // them.
  if (src->size < 0 || src->height < 0 ||
      static_cast<int64_t>(src->rowBytes) * src->height > src->size) {
    return VMSK_ERR_BAD_VALUE;
  }
  MMemFree(mem, dst->data);
  MMemFree(mem, dst->rows);
  // The freed pointers are cleared at once, so a failed allocation below does not leave dst
  // pointing at released memory.
  dst->data = nullptr;
  dst->rows = nullptr;
  dst->width = src->width;
  dst->height = src->height;
  dst->rowBytes = src->rowBytes;
  dst->size = src->size;
  dst->channels = src->channels;
  dst->bits = src->bits;
  dst->data = static_cast<uint8_t*>(MMemAlloc(mem, static_cast<uint32_t>(src->size > 0 ? src->size : 4)));
  if (!dst->data) return VMSK_ERR_NO_MEMORY;
  MMemCpy(dst->data, src->data, static_cast<uint32_t>(src->size));
  dst->rows = static_cast<uint8_t**>(
      MMemAlloc(mem, static_cast<uint32_t>(sizeof(uint8_t*) * (src->height > 0 ? src->height : 1))));
  if (!dst->rows) {
    // Without a row table the pixels are given up too, so dst does not end half filled.
    MMemFree(mem, dst->data);
    dst->data = nullptr;
    return VMSK_ERR_NO_MEMORY;
  }
  BuildRows(dst);
  return VMSK_OK;
}

// Fills a mask record with zeroed pixels. An empty size succeeds with a null pData, and a buffer
// already in the record is overwritten without being freed.
int32_t vfvideomskd_MskCreate(MMemMgr mem, ImgMask* msk, int32_t width, int32_t height) {
  if (!msk) return VMSK_ERR_NULL;
  // The limit leaves headroom below the int32_t maximum for rounding the pitch up.
  if (width < 0 || height < 0 || width > 0x7FFFFFF0) return VMSK_ERR_BAD_VALUE;
  msk->lWidth = width;
  msk->lHeight = height;
  msk->lPitch = Align4(width);
  msk->pData = nullptr;
  const int64_t bytes = static_cast<int64_t>(msk->lPitch) * height;
  if (bytes > 0x7FFFFFFF) return VMSK_ERR_BAD_VALUE;
  if (bytes < 1) return VMSK_OK;
  msk->pData = static_cast<uint8_t*>(MMemAlloc(mem, static_cast<uint32_t>(bytes)));
  if (!msk->pData) return VMSK_ERR_NO_MEMORY;
  MMemSet(msk->pData, 0, static_cast<uint32_t>(bytes));
  return VMSK_OK;
}

void vfvideomskd_MskRelease(MMemMgr mem, ImgMask* msk) {
  if (!msk) return;
  MMemFree(mem, msk->pData);
  msk->pData = nullptr;
}

// Replaces dst's buffer with a copy in the source's pitch, padding included; rcMask of dst stays
// as it was. A source without pixels is refused before dst is touched.
int32_t vfvideomskd_MskCpy(MMemMgr mem, const ImgMask* src, ImgMask* dst) {
  if (!src || !dst || !src->pData) return VMSK_ERR_NULL;
  // Copying a record onto itself must stop here, because the free below would destroy the source
  // pixels.
  if (src == dst) return VMSK_OK;
  MMemFree(mem, dst->pData);
  dst->pData = nullptr;
  dst->lHeight = src->lHeight;
  dst->lPitch = src->lPitch;
  dst->lWidth = src->lWidth;
  const int64_t bytes = static_cast<int64_t>(src->lPitch) * src->lHeight;
  if (bytes < 1) return VMSK_OK;
  dst->pData = static_cast<uint8_t*>(MMemAlloc(mem, static_cast<uint32_t>(bytes)));
  if (!dst->pData) return VMSK_ERR_NO_MEMORY;
  MMemCpy(dst->pData, src->pData, static_cast<uint32_t>(bytes));
  return VMSK_OK;
}

// Right and bottom are exclusive, so a rectangle from 10 to 18 is 8 wide. The pixels are not
// initialised.
int32_t vfvideomskd_BlockCreate(MMemMgr mem, ImgBlock* block, const Rect* rect) {
  if (!block || !rect) return VMSK_ERR_NULL;
  // Subtracting in 64 bits keeps far-apart edges from overflowing, such as -2000000000 and
  // 2000000000.
  const int64_t w = static_cast<int64_t>(rect->right) - rect->left;
  const int64_t h = static_cast<int64_t>(rect->bottom) - rect->top;
  if (w > 0x3FFFFFFF || h > 0x3FFFFFFF) return VMSK_ERR_BAD_VALUE;
  block->width = static_cast<int32_t>(w);
  block->height = static_cast<int32_t>(h);
  block->pitch = Align4(block->width);
  block->rect = *rect;
  block->data = nullptr;
  const int64_t bytes = static_cast<int64_t>(block->pitch) * block->height;
  // Width and height are tested singly because two negative extents would multiply to a positive
  // size. An empty or inverted rectangle succeeds with null data.
  if (w < 1 || h < 1 || bytes < 1) return VMSK_OK;
  if (bytes > 0x7FFFFFFF) return VMSK_ERR_BAD_VALUE;
  block->data = static_cast<uint8_t*>(MMemAlloc(mem, static_cast<uint32_t>(bytes)));
  return block->data ? VMSK_OK : VMSK_ERR_NO_MEMORY;
}

void vfvideomskd_BlockRelease(MMemMgr mem, ImgBlock* block) {
  if (!block) return;
  MMemFree(mem, block->data);
  block->data = nullptr;
  block->width = 0;
  block->height = 0;
  block->pitch = 0;
}

void vfvideomskd_FaceinfoRelease(MMemMgr mem, FaceInfo* info) {
  if (!info) return;
  // The point lists hang off the feature array, so they are freed before it. lFaceNumber must
  // still be the count the array was allocated with.
  if (info->psFeature) {
    for (int32_t i = 0; i < info->lFaceNumber; ++i) MMemFree(mem, info->psFeature[i].pptPoint);
  }
  MMemFree(mem, info->psFeature);
  MMemFree(mem, info->prtFace);
  MMemFree(mem, info->plAngle);
  info->psFeature = nullptr;
  info->prtFace = nullptr;
  info->plAngle = nullptr;
}

// Makes a deep copy. dst is wiped without freeing, so anything it owned must be released
// beforehand. After a failure dst keeps the parts already copied, and vfvideomskd_FaceinfoRelease
// can free them.
int32_t vfvideomskd_FaceinfoCpy(MMemMgr mem, const FaceInfo* src, FaceInfo* dst) {
  if (!src || !dst) return VMSK_ERR_NULL;
  MMemSet(dst, 0, sizeof(FaceInfo));
  if (src->lFaceNumber < 1) return VMSK_ERR_NO_FACE;
  if (!src->prtFace) return VMSK_ERR_NO_RECT;
  const int32_t n = src->lFaceNumber;
  if (n > 0x7FFFFFF) return VMSK_ERR_BAD_VALUE;
  // The count is set before the arrays so that a release after a partial copy walks all feature
  // entries.
  dst->lFaceNumber = n;
  dst->prtFace = static_cast<Rect*>(MMemAlloc(mem, static_cast<uint32_t>(sizeof(Rect) * n)));
  if (!dst->prtFace) return VMSK_ERR_NO_MEMORY;
  MMemCpy(dst->prtFace, src->prtFace, static_cast<uint32_t>(sizeof(Rect) * n));
  dst->plAngle = static_cast<int32_t*>(MMemAlloc(mem, static_cast<uint32_t>(sizeof(int32_t) * n)));
  if (!dst->plAngle) return VMSK_ERR_NO_MEMORY;
  if (src->plAngle) {
    MMemCpy(dst->plAngle, src->plAngle, static_cast<uint32_t>(sizeof(int32_t) * n));
  } else {
    // Missing source angles become zeros, so a successful copy has an angle for each face.
    MMemSet(dst->plAngle, 0, static_cast<uint32_t>(sizeof(int32_t) * n));
  }
  if (!src->psFeature) return VMSK_OK;
  dst->psFeature =
      static_cast<FeaturePts*>(MMemAlloc(mem, static_cast<uint32_t>(sizeof(FeaturePts) * n)));
  if (!dst->psFeature) return VMSK_ERR_NO_MEMORY;
  // Entries not reached, or without points, must read as null with a count of 0 for the release
  // loop to work on them.
  MMemSet(dst->psFeature, 0, static_cast<uint32_t>(sizeof(FeaturePts) * n));
  for (int32_t i = 0; i < n; ++i) {
    const FeaturePts& s = src->psFeature[i];
    if (s.lPtsNum < 1 || !s.pptPoint) continue;
    if (s.lPtsNum > 0x7FFFFFF) return VMSK_ERR_BAD_VALUE;
    const uint32_t bytes = static_cast<uint32_t>(sizeof(Point) * s.lPtsNum);
    dst->psFeature[i].pptPoint = static_cast<Point*>(MMemAlloc(mem, bytes));
    if (!dst->psFeature[i].pptPoint) return VMSK_ERR_NO_MEMORY;
    MMemCpy(dst->psFeature[i].pptPoint, s.pptPoint, bytes);
    dst->psFeature[i].lPtsNum = s.lPtsNum;
  }
  return VMSK_OK;
}

// Makes a view, not a copy: out shares the mask's pixels and owns nothing, so it must not go to
// vfvideomskd_ReleaseImg. Its rows table stays null. A null mask gives an all-zero image.
MyImg* vfvideomskd_MaskToMyImg(MyImg* out, const ImgMask* in) {
  if (!out) return out;
  MMemSet(out, 0, sizeof(MyImg));
  if (!in) return out;
  out->width = in->lWidth;
  out->height = in->lHeight;
  out->rowBytes = in->lPitch;
  out->size = in->lPitch * in->lHeight;
  out->channels = 1;
  out->bits = 8;
  out->data = in->pData;
  return out;
}

MyImg* vfvideomskd_MyMaskToMyImg(MyImg* out, const ImgMask* in) {
  return vfvideomskd_MaskToMyImg(out, in);
}

// The mask borrows the image's pixels. Channels and bits are not carried over, so the result is
// meaningful for one byte per pixel. rcMask keeps its previous value, unlike in
// vfvideomskd_MyImgToMask, which zeroes the record first.
ImgMask* vfvideomskd_MyImgToMyMask(ImgMask* out, const MyImg* in) {
  if (!out) return out;
  out->pData = in ? in->data : nullptr;
  out->lPitch = in ? in->rowBytes : 0;
  out->lWidth = in ? in->width : 0;
  out->lHeight = in ? in->height : 0;
  return out;
}

void vfvideomskd_TranToMyMask(ImgMask* out, const MyImg* in) { vfvideomskd_MyImgToMyMask(out, in); }

ImgMask* vfvideomskd_MyImgToMask(ImgMask* out, const MyImg* in) {
  if (!out) return out;
  MMemSet(out, 0, sizeof(ImgMask));
  return vfvideomskd_MyImgToMyMask(out, in);
}

// Equal pitches allow the two functions below to copy in one block, and size may not exceed pitch
// times height, so the block stays within the rows of plane 0.
static int32_t CheckRawPair(const MyImg* raw, const InteriorImg* img) {
  if (!raw || !img || !raw->data || !img->ppu8Plane[0]) return VMSK_ERR_NULL;
  if (raw->width != img->i32Width || raw->height != img->i32Height ||
      raw->rowBytes != img->pi32Pitch[0] ||
      static_cast<int64_t>(raw->rowBytes) * raw->height < raw->size || raw->size < 0) {
    return VMSK_ERR_BAD_VALUE;
  }
  return VMSK_OK;
}

// Only plane 0 is written, and the amount is raw->size in both directions.
int32_t vfvideomskd_RAWImg2VSE(const MyImg* raw, InteriorImg* img) {
  const int32_t rc = CheckRawPair(raw, img);
  if (rc == VMSK_OK) MMemCpy(img->ppu8Plane[0], raw->data, static_cast<uint32_t>(raw->size));
  return rc;
}

int32_t vfvideomskd_VSE2RAWImg(const InteriorImg* img, MyImg* raw) {
  const int32_t rc = CheckRawPair(raw, img);
  if (rc == VMSK_OK) MMemCpy(raw->data, img->ppu8Plane[0], static_cast<uint32_t>(raw->size));
  return rc;
}

// The byte image comes first whatever the direction of the conversion. When the pair does not fit,
// the converters return silently and leave the destination as it was.
static bool ByteIntPair(const MyImg* b, const MyImg* i) {
  return vmsk::IsByteImage(b) && vmsk::IsInt32Image(i) && vmsk::SameSize(*b, *i);
}

void vfvideomskd_U1to_I32(const MyImg* src8, MyImg* dst32) {
  if (!ByteIntPair(src8, dst32)) return;
  // With several channels only the first of each pixel is taken: for 3 channels, d[1] comes from
  // s[3].
  const int32_t step = src8->channels > 0 ? src8->channels : 1;
  for (int32_t y = 0; y < src8->height; ++y) {
    const uint8_t* s = vmsk::Row(*src8, y);
    int32_t* d = vmsk::Row32(*dst32, y);
    for (int32_t x = 0; x < src8->width; ++x) d[x] = s[x * step];
  }
}

void U1to_I32_Thres(const MyImg* src8, MyImg* dst32, uint8_t threshold) {
  if (!ByteIntPair(src8, dst32)) return;
  const int32_t step = src8->channels > 0 ? src8->channels : 1;
  for (int32_t y = 0; y < src8->height; ++y) {
    const uint8_t* s = vmsk::Row(*src8, y);
    int32_t* d = vmsk::Row32(*dst32, y);
    for (int32_t x = 0; x < src8->width; ++x) {
      // Pixels at or below the threshold keep their old value in dst32, so successive calls
      // accumulate. With threshold 128, a byte of 128 changes nothing and 129 writes 255.
      if (s[x * step] > threshold) d[x] = 255;
    }
  }
}

void vfvideomskd_I32to_U1(const MyImg* src32, MyImg* dst8) {
  if (!ByteIntPair(dst8, src32)) return;
  for (int32_t y = 0; y < src32->height; ++y) {
    const int32_t* s = vmsk::Row32(*src32, y);
    uint8_t* d = vmsk::Row(*dst8, y);
    // Keeps the low eight bits without clamping: 300 becomes 44 and -1 becomes 255.
    for (int32_t x = 0; x < src32->width; ++x) d[x] = static_cast<uint8_t>(s[x]);
  }
}

// Mask records with rectangle.

int32_t vfvideomskd_MaskCreate(MMemMgr mem, ImgMask* mask, int32_t width, int32_t height) {
  // Stricter than vfvideomskd_MskCreate: pData must be null on entry, empty sizes are refused, and
  // the pixels are left uninitialised. The record is written only once the allocation has
  // succeeded, so a failure leaves it unchanged.
  if (!mask) return VMSK_ERR_NULL;
  if (width <= 0 || height <= 0 || mask->pData || width > 0x7FFFFFF0) return VMSK_ERR_BAD_VALUE;
  const int64_t bytes = static_cast<int64_t>(Align4(width)) * height;
  if (bytes > 0x7FFFFFFF) return VMSK_ERR_BAD_VALUE;
  uint8_t* data = static_cast<uint8_t*>(MMemAlloc(mem, static_cast<uint32_t>(bytes)));
  if (!data) return VMSK_ERR_NO_MEMORY;
  mask->pData = data;
  mask->lPitch = Align4(width);
  mask->lWidth = width;
  mask->lHeight = height;
  mask->rcMask = Rect{0, 0, 0, 0};
  return VMSK_OK;
}

// Copies into an existing buffer of equal size, row by row because the pitches may differ.
int32_t vfvideomskd_MaskCpy(const ImgMask* src, ImgMask* dst) {
  if (!src || !dst) return VMSK_ERR_NULL;
  if (src->lWidth != dst->lWidth || src->lHeight != dst->lHeight) return VMSK_ERR_MASK_SIZE;
  // Two records that share one buffer need no pixel copy; in that case rcMask is not carried over
  // either.
  if (src == dst || src->pData == dst->pData) return VMSK_OK;
  for (int32_t y = 0; y < src->lHeight; ++y) {
    MMemCpy(dst->pData + static_cast<intptr_t>(y) * dst->lPitch,
            src->pData + static_cast<intptr_t>(y) * src->lPitch, static_cast<uint32_t>(src->lWidth));
  }
  dst->rcMask = src->rcMask;
  return VMSK_OK;
}

void vfvideomskd_MaskSet(ImgMask* mask, uint8_t value) { RT31MaskSet(mask, value); }

void vfvideomskd_MaskRelease(MMemMgr mem, ImgMask* mask) { RT31MaskRelease(mem, mask); }

// Averages the positions of all pixels at or above the threshold, each counting equally. A result
// of (0, 0) can mean that no pixel qualified or that the centre really is there.
MaskCentre vfvideomskd_MaskCenter(const ImgMask* mask, uint8_t threshold) {
  MaskCentre c{0, 0};
  if (!mask || !mask->pData) return c;
  // The sums need 64 bits: a fully set 4000x4000 mask already gives a column sum near 3.2e10.
  int64_t sy = 0, sx = 0, n = 0;
  for (int32_t y = 0; y < mask->lHeight; ++y) {
    const uint8_t* row = mask->pData + static_cast<intptr_t>(y) * mask->lPitch;
    for (int32_t x = 0; x < mask->lWidth; ++x) {
      if (row[x] >= threshold) {
        sy += y;
        sx += x;
        ++n;
      }
    }
  }
  if (n > 0) {
    // Division rounds down: two pixels in columns 2 and 3 give column 2.
    c.lRow = static_cast<int32_t>(sy / n);
    c.lCol = static_cast<int32_t>(sx / n);
  }
  return c;
}

// Moves the content right by dx and down by dy, with negative values going the other way. It
// builds the result in a second mask, since shifting in place could overwrite pixels still to be
// read.
int32_t vfvideomskd_MaskOffset(MMemMgr mem, ImgMask* mask, int32_t dx, int32_t dy) {
  if (!mask || !mask->pData) return VMSK_ERR_PARAM;
  ImgMask work{};
  // Any failure to create the work mask, an empty size included, is reported as lack of memory.
  if (vfvideomskd_MaskCreate(mem, &work, mask->lWidth, mask->lHeight) != VMSK_OK) {
    return VMSK_ERR_NO_MEMORY;
  }
  vfvideomskd_MaskSet(&work, 0);
  for (int32_t y = 0; y < mask->lHeight; ++y) {
    // Looks back from the target to its source: with dx = 3, column 5 takes column 2, and columns
    // 0 to 2 keep the 0 set above. The 64-bit subtraction holds for extreme offsets.
    const int64_t sy = static_cast<int64_t>(y) - dy;
    if (sy < 0 || sy >= mask->lHeight) continue;
    const uint8_t* s = mask->pData + sy * mask->lPitch;
    uint8_t* d = work.pData + static_cast<intptr_t>(y) * work.lPitch;
    for (int32_t x = 0; x < mask->lWidth; ++x) {
      const int64_t sx = static_cast<int64_t>(x) - dx;
      if (sx >= 0 && sx < mask->lWidth) d[x] = s[sx];
    }
  }
  // This also replaces the mask's rcMask with the one in work.
  vfvideomskd_MaskCpy(&work, mask);
  vfvideomskd_MaskRelease(mem, &work);
  return VMSK_OK;
}

// Finds the bounding box of the pixels that differ from value and returns it in the coordinates of
// rcMask, with right and bottom exclusive. For an 8x6 mask whose rcMask starts at left 10, top 20,
// hits at (2, 1) and (5, 3) give left 12, top 21, right 16, bottom 24.
Rect vfvideomskd_MaskValidRect(const ImgMask* mask, uint8_t value) {
  Rect r{0, 0, 0, 0};
  if (!mask || !mask->pData) return r;
  const int32_t W = mask->lWidth;
  const int32_t H = mask->rcMask.bottom - mask->rcMask.top;
  // rcMask must span exactly the mask's size, otherwise the result is the zero rectangle.
  if (mask->rcMask.right - mask->rcMask.left != W || H != mask->lHeight) return r;
  auto row = [&](int32_t y) { return mask->pData + static_cast<intptr_t>(y) * mask->lPitch; };
  int32_t first = H, minX = W, maxX = 0;
  // The first row with a hit also supplies the starting minX and maxX; first == H means none was
  // found.
  for (int32_t y = 0; y < H && first == H; ++y) {
    const uint8_t* p = row(y);
    for (int32_t x = 0; x < W; ++x) {
      if (p[x] != value) {
        if (first == H) {
          first = y;
          minX = x;
        }
        maxX = x;
      }
    }
  }
  // Without a hit, both loops below are skipped and the result has equal top and bottom, hence no
  // height.
  int32_t last = first == H ? H - 1 : first;
  for (int32_t y = H - 1; y > first; --y) {
    const uint8_t* p = row(y);
    bool hit = false;
    for (int32_t x = 0; x < W && !hit; ++x) hit = p[x] != value;
    if (hit) {
      last = y;
      break;
    }
  }
  // Only columns outside the range found so far are examined, so each row can widen the box but
  // not shrink it.
  for (int32_t y = first; y <= last && y < H; ++y) {
    const uint8_t* p = row(y);
    for (int32_t x = 0; x < minX; ++x) {
      if (p[x] != value) {
        minX = x;
        break;
      }
    }
    for (int32_t x = W - 1; x > maxX; --x) {
      if (p[x] != value) {
        maxX = x;
        break;
      }
    }
  }
  r.left = mask->rcMask.left + minX;
  r.top = mask->rcMask.top + first;
  r.right = mask->rcMask.left + maxX + 1;
  r.bottom = mask->rcMask.top + last + 1;
  return r;
}

}  // extern "C"
