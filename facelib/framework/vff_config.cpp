// The configuration blob: a sequence of little-endian records, each a tag and a body,
// read into a fresh parameter block and the context's model slots. Every read is
// checked against the blob's end.
#include "vff_config.h"

#include <string.h>

namespace {

// Reported when an encoded model arrives and no decoder is set. _VFFParseConfigRecord passes it
// on, but VFF_LoadParamFromConfig turns it into VFF_ERR_CONFIG.
constexpr int32_t kErrDecoder = -4;

// Cursor over a byte range it does not own. pos_ moves just after a bounds check, so it stays
// within 0 to size_ and the remainder size_ - pos_ cannot go negative. Words are put together from
// bytes, so neither the blob's alignment nor the host's byte order matters.
class Reader {
 public:
  Reader(const uint8_t* data, int64_t size) : data_(data), size_(size) {}
  bool u32(uint32_t* v) {
    if (size_ - pos_ < 4) return false;
    const uint8_t* p = data_ + pos_;
    *v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
    pos_ += 4;
    return true;
  }
  bool i32(int32_t* v) {
    uint32_t u;
    if (!u32(&u)) return false;
    *v = static_cast<int32_t>(u);
    return true;
  }
  bool peek(uint32_t* v) {
    const int64_t at = pos_;
    const bool ok = u32(v);
    pos_ = at;
    return ok;
  }
  // Pointer to the next n bytes, which must lie inside the blob.
  const uint8_t* take(int64_t n, int64_t advance) {
    // n bytes must be readable and the cursor moves by advance. The two differ for padded data: an
    // encoded image of 5 bytes reads 5 and moves 8, so its padding must lie inside the blob too. A
    // refused call leaves the cursor where it was.
    if (n < 0 || advance < 0 || n > size_ - pos_ || advance > size_ - pos_) return nullptr;
    const uint8_t* p = data_ + pos_;
    pos_ += advance;
    return p;
  }
  bool skip(int64_t n) { return take(n, n) != nullptr; }
  int64_t pos() const { return pos_; }
  bool atEnd() const { return pos_ >= size_; }

 private:
  const uint8_t* data_;
  int64_t size_;
  int64_t pos_ = 0;
};

// Rounds up to a multiple of four: 5 gives 8, 8 stays 8. The 64-bit type keeps a size near
// INT32_MAX from overflowing.
int64_t Align4(int64_t n) { return (n + 3) & ~int64_t{3}; }

// Smallest row of plane i of a raw model format (bytes).
int64_t MinRow(uint32_t format, int plane, int32_t width) {
  if ((format == 51 || format == 52) && plane == 0) return int64_t{3} * width;
  return width;
}

// Number of planes stored for a raw format: 17 to 20 give 1 to 4. An unlisted code gives 0, and
// ReadRawModel then reads no pitch or pixels after the size.
int32_t Planes(uint32_t format) {
  if (format >= 17 && format <= 20) return static_cast<int32_t>(format) - 16;
  if (format == 51) return 1;
  if (format == 52) return 2;
  return 0;
}

// Copies the planes out of the blob into memory from hMem. A failure can leave earlier planes in
// m, and the caller must release them; _VFFParseConfigRecord does so for any nonzero result.
int32_t ReadRawModel(MMemMgr hMem, Reader& rd, ModelImage* m) {
  uint32_t format;
  if (!rd.u32(&format)) return VFF_ERR_CONFIG;
  // Format 0 stands for no picture: no width, height or planes follow it.
  if (format == 0) return 0;
  int32_t w, h;
  if (!rd.i32(&w) || !rd.i32(&h) || w < 0 || h < 0) return VFF_ERR_CONFIG;
  m->img.u32PixelFormat = format;
  m->img.i32Width = w;
  m->img.i32Height = h;
  for (int i = 0; i < Planes(format); ++i) {
    int32_t pitch;
    // As w is not negative, this also rules out negative pitches, so the byte count below is never
    // negative. Format 51 at width 100 needs a pitch of at least 300.
    if (!rd.i32(&pitch) || pitch < MinRow(format, i, w)) return VFF_ERR_CONFIG;
    const int64_t bytes = int64_t{pitch} * h;
    const uint8_t* src = rd.take(bytes, bytes & ~int64_t{3});
    if (!src || bytes > INT32_MAX) return VFF_ERR_CONFIG;
    // An empty plane still gets one byte, so a null pointer from the allocator means out of
    // memory.
    auto* plane = static_cast<uint8_t*>(MMemAlloc(hMem, static_cast<uint32_t>(bytes > 0 ? bytes : 1)));
    if (!plane) return VFF_ERR_NO_MEMORY;
    if (bytes > 0) memcpy(plane, src, static_cast<size_t>(bytes));
    m->img.ppu8Plane[i] = plane;
    m->img.pi32Pitch[i] = pitch;
  }
  return 0;
}

// Turns up to four encoded images into the planes of one model. A malformed count or size ends the
// record with an error, while an image that cannot be copied, decoded or matched in size is logged
// and left out. The cursor is already past that image, so the next one is still found.
int32_t ReadEncodedModel(MMemMgr hMem, Reader& rd, ModelImage* m, VffDecodeFn decode) {
  if (!decode) {
    vffJPrintf("Error!!! No decode function set!\n");
    return kErrDecoder;
  }
  int32_t count;
  if (!rd.i32(&count) || count < 0 || count > 4) return VFF_ERR_CONFIG;
  for (int32_t i = 0; i < count; ++i) {
    int32_t size;
    if (!rd.i32(&size) || size < 0) return VFF_ERR_CONFIG;
    const uint8_t* src = rd.take(size, Align4(size));
    if (!src) return VFF_ERR_CONFIG;
    auto* data = static_cast<uint8_t*>(MMemAlloc(hMem, static_cast<uint32_t>(size > 0 ? size : 1)));
    if (!data) {
      vffJPrintf("Error: %s=%d!!!\n", "_CreateImgFromFile", VFF_ERR_NO_MEMORY);
      continue;
    }
    // The blob is read-only and descrambling works in place, so it is done on a copy, which is
    // freed as soon as the decoder returns.
    memcpy(data, src, static_cast<size_t>(size));
    int32_t length = size;
    if (size >= 3 && memcmp(data, VFF_SCRAMBLE_MARKER, 3) == 0) length = vffDescramble(data, size);
    int32_t w = 0, h = 0, bpp = 0;
    uint8_t* plane = nullptr;
    const int32_t r = decode(hMem, data, length, &plane, &w, &h, &bpp);
    MMemFree(hMem, data);
    if (r != 0) {
      vffJPrintf("Error: %s=%d!!!\n", "_CreateImgFromFile", r);
      // The decoder may have set a plane before it failed. Planes are freed through hMem here and
      // in vffReleaseModel, so the decoder must allocate them from that manager.
      if (plane) MMemFree(hMem, plane);
      continue;
    }
    // Every plane of a model has the model's size: a later image of another size is
    // not taken.
    if (i == 0) {
      m->img.i32Width = w;
      m->img.i32Height = h;
    } else if (w != m->img.i32Width || h != m->img.i32Height) {
      vffJPrintf("Error: %s=%d!!!\n", "_CreateImgFromFile", VFF_ERR_SIZE);
      if (plane) MMemFree(hMem, plane);
      continue;
    }
    m->img.ppu8Plane[i] = plane;
    // The decoder reports no pitch, so rows are taken as padded to four bytes: a width of 10 gives
    // a pitch of 12 at 8 bits and 32 at 24 bits. With another depth the format is left alone; if
    // it is still 0 at the end, the slot keeps its earlier model.
    if (bpp == 8) {
      // The code follows the plane index: a third 8-bit image (i = 2) gives 19, which Planes
      // counts as three planes.
      m->img.u32PixelFormat = 17 + static_cast<uint32_t>(i);
      m->img.pi32Pitch[i] = static_cast<int32_t>(Align4(w));
    } else if (bpp == 24) {
      m->img.u32PixelFormat = 51;
      m->img.pi32Pitch[i] = static_cast<int32_t>(Align4(int64_t{3} * w));
    }
  }
  return 0;
}

// Feature fields a tag writes.
struct Target {
  uint8_t* status = nullptr;  // null: the record's status only decides about the level
  int32_t* level = nullptr;
  uint32_t* colour = nullptr;  // one-colour field
  int32_t* levelList = nullptr;
  int32_t* levelNum = nullptr;
  uint32_t* colourList = nullptr;
  int32_t* colourNum = nullptr;
  ModelImage** model = nullptr;
  // Set without model, the picture is kept in the context's slot but no feature field points to
  // it.
  bool hasModel = false;
  // When false the parser gets no decoder, so an encoded model in such a record fails the load;
  // raw models are still read.
  bool decoderAllowed = false;
  // The status goes to a scratch array instead of a feature, and the level counts as 0 unless that
  // status is 1.
  bool conditional = false;  // tags 11 and 22
  bool wantsColour = false;
  const char* log = nullptr;
  bool logChannel = false;
};

// Maps a tag to the fields its record fills. The Target is reset first, so nothing carries over
// from the previous record, and a tag with no case leaves it empty and returns false.
bool TargetOf(uint32_t tag, FeatureParam& f, Target* t) {
  *t = Target{};
  auto lvl = [&](VffLevelParam& p) {
    t->status = p.status;
    t->level = &p.lLevel;
  };
  auto model = [&](ModelImage** m, bool decoder, const char* log) {
    t->model = m;
    t->hasModel = true;
    t->decoderAllowed = decoder;
    t->log = log;
  };
  switch (tag) {
    case 1: t->status = f.eDeblemish.status; return true;
    case 2: t->status = f.eDepouch.status; return true;
    case 3: lvl(f.eEyeBright); return true;
    case 4: lvl(f.eTeethWhite); return true;
    case 5: t->status = f.eRemoveShine.status; t->level = &f.eRemoveShine.lLevel; return true;
    case 6: t->status = f.eSkinBright.status; t->level = &f.eSkinBright.lLevel; return true;
    case 7:
      t->status = f.eFoundation.status;
      t->level = &f.eFoundation.lLevel;
      t->colour = &f.eFoundation.u32Color;
      t->wantsColour = true;
      return true;
    case 8:
      t->status = f.eExtra1.status;
      t->level = &f.eExtra1.lLevel;
      t->hasModel = true;  // kept in its slot only
      return true;
    case 9: lvl(f.eSkinSoften); return true;
    case 10:
      t->status = f.eEyeBrow.status;
      t->level = &f.eEyeBrow.lThickness;
      t->colour = &f.eEyeBrow.u32Color;
      t->wantsColour = true;
      model(&f.eEyeBrow.pModel, true, "Model From Config Eyebrow: Width = %d, Height = %d\n");
      return true;
    case 11: t->level = &f.eEyeBrow.lIntensity; t->conditional = true; return true;
    case 12:
      t->status = f.eEyeColor.status;
      t->level = &f.eEyeColor.lLevel;
      t->colour = &f.eEyeColor.u32Color;
      t->wantsColour = true;
      model(&f.eEyeColor.pModel, true, "Model From Config IrisColor: Width = %d, Height = %d\n");
      return true;
    case 13:
      t->status = f.eContactLen.status;
      t->level = &f.eContactLen.lLevel;
      model(&f.eContactLen.pModel, true, "Model From Config ContactLen: Width = %d, Height = %d\n");
      return true;
    case 14:
      t->status = f.eCatchLight.status;
      t->level = &f.eCatchLight.lLevel;
      model(&f.eCatchLight.pModel, true, "Model From Config CatchLight: Width = %d, Height = %d\n");
      return true;
    case 15:
    case 17: {
      VffColorModelParam& p = tag == 15 ? f.eEyeLiner : f.eEyeLash;
      t->status = p.status;
      t->level = &p.lLevel;
      t->colour = &p.u32Color;
      t->wantsColour = true;
      model(&p.pModel, true,
            tag == 15 ? "Model From Config Eyeline Upper: Width = %d, Height = %d\n"
                      : "Model From Config Eyelash Upper: Width = %d, Height = %d\n");
      return true;
    }
    // This tag and 18 set neither level nor colour fields; the record's level word is read and
    // dropped.
    case 16:
      t->status = f.eEyeLowerLiner.status;
      model(&f.eEyeLowerLiner.pLowerModel, true, "Model From Config Eyeline Lower: Width = %d, Height = %d\n");
      return true;
    case 18:
      t->status = f.eEyeLowerLash.status;
      model(&f.eEyeLowerLash.pLowerModel, true, nullptr);
      return true;
    case 19:
      t->status = f.eEyeShadow.status;
      t->levelList = f.eEyeShadow.lIntensity;
      t->levelNum = &f.eEyeShadow.lIntensityNum;
      t->colourList = f.eEyeShadow.u32Color;
      t->colourNum = &f.eEyeShadow.lColorNum;
      t->wantsColour = true;
      model(&f.eEyeShadow.pModel, true, "Model From Config EyeShadow: Width = %d, Height = %d, channel = %d\n");
      t->logChannel = true;
      return true;
    case 20:
      t->status = f.eBlush.status;
      t->levelList = f.eBlush.lIntensity;
      t->levelNum = &f.eBlush.lIntensityNum;
      t->colourList = f.eBlush.u32Color;
      t->colourNum = &f.eBlush.lColorNum;
      t->wantsColour = true;
      model(&f.eBlush.pModel, true, "Model From Config Blush: Width = %d, Height = %d, channel=%d\n");
      t->logChannel = true;
      return true;
    case 21:
      t->status = f.eLipstick.status;
      t->level = &f.eLipstick.lLevel;
      t->colour = &f.eLipstick.u32Color;
      t->wantsColour = true;
      model(&f.eLipstick.pModel, false, nullptr);
      return true;
    case 22: t->level = &f.eLipstick.lGloss; t->conditional = true; return true;
    case 23:
      t->status = f.eLipTattoos.status;
      t->level = &f.eLipTattoos.lLevel;
      model(&f.eLipTattoos.pModel, false, "Model From Config LipTattoos: Width = %d, Height = %d\n");
      return true;
    case 24: lvl(f.eNoseHighlight); return true;
    case 25: lvl(f.eEyeEnlargment); return true;
    case 26: lvl(f.eSmileDefine); return true;
    case 27: lvl(f.eCheekLift); return true;
    case 28: lvl(f.eSlenderFace); return true;
    case 33: lvl(f.eExtra2); return true;
    case 34:
      t->status = f.eExtra3.status;
      t->level = &f.eExtra3.lLevel;
      t->hasModel = true;
      t->decoderAllowed = true;
      t->model = &f.eExtra3.pModel;
      return true;
    default: return false;
  }
}

}  // namespace

extern "C" {

// Removes the three marker bytes and decodes in place, returning the new length. The marker itself
// is not checked here, so the caller must have compared it; a buffer under three bytes comes back
// unchanged.
int32_t vffDescramble(uint8_t* data, int32_t size) {
  if (size < 3) return size;
  const int32_t n = size - 3;
  // Each byte moves three places down, so the loop must run forwards: it reads ahead of what it
  // has overwritten.
  for (int32_t i = 3; i < size; ++i) data[i - 3] = static_cast<uint8_t>(data[i] ^ VFF_SCRAMBLE_KEY);
  // Swaps neighbours in at most the first 200 bytes: n = 7 gives 3 pairs and leaves the last byte
  // in place, n = 500 gives 100 pairs.
  const int32_t pairs = n > 201 ? 100 : n / 2;
  for (int32_t k = 0; k < pairs; ++k) {
    const uint8_t t = data[2 * k];
    data[2 * k] = data[2 * k + 1];
    data[2 * k + 1] = t;
  }
  return n;
}

// Frees every non-null plane and the key points, so a model must be zeroed before it is filled.
// Pointers are cleared, and a second call frees nothing; format and size stay for the caller to
// clear or overwrite.
void vffReleaseModel(MMemMgr hMem, ModelImage* m) {
  for (int i = 0; i < 4; ++i) {
    if (m->img.ppu8Plane[i]) MMemFree(hMem, m->img.ppu8Plane[i]);
    m->img.ppu8Plane[i] = nullptr;
  }
  if (m->pKeyPts) MMemFree(hMem, m->pKeyPts);
  m->pKeyPts = nullptr;
}

// Model pointers set by the loader refer to these slots, so after this call they find an empty
// model.
void vffReleaseConfigModels(VffContext* h) {
  for (VffModelSlot& s : h->slot) {
    vffReleaseModel(h->hMem, &s.model);
    memset(&s, 0, sizeof s);
  }
}

// Parses one record body: status, level, key points, model, colours and an optional name. It
// returns the bytes used, or an error. Results are gathered in locals and stored once everything
// has been read, so a bad record leaves the outputs and the slot as they were. The shortest body
// is 20 bytes, with or without a slot.
int32_t _VFFParseConfigRecord(MMemMgr hMem, uint8_t* status, VffLevelRecord* level, VffModelSlot* slot,
                              VffColorRecord* colour, const uint8_t* body, int32_t bodyBytes, VffDecodeFn decode) {
  Reader rd(body, bodyBytes);
  uint32_t st;
  int32_t lv;
  if (!rd.u32(&st) || !rd.i32(&lv)) return VFF_ERR_CONFIG;
  VffModelSlot local;
  memset(&local, 0, sizeof local);
  int32_t r = 0;
  if (!slot) {
    // A record without a slot still carries the two words for point count and model kind.
    if (!rd.skip(8)) return VFF_ERR_CONFIG;
  } else {
    int32_t points;
    if (!rd.i32(&points) || points < 0) return VFF_ERR_CONFIG;
    if (points > 0) {
      const uint8_t* src = rd.take(int64_t{points} * 8, int64_t{points} * 8);
      if (!src) return VFF_ERR_CONFIG;
      // The 32-bit product cannot wrap: take has shown that points * 8 bytes lie within a body
      // whose length is an int32_t.
      local.model.pKeyPts = static_cast<Point*>(MMemAlloc(hMem, static_cast<uint32_t>(points) * 8u));
      if (!local.model.pKeyPts) return VFF_ERR_NO_MEMORY;
      Reader pts(src, int64_t{points} * 8);
      for (int32_t i = 0; i < points; ++i) {
        pts.i32(&local.model.pKeyPts[i].x);
        pts.i32(&local.model.pKeyPts[i].y);
      }
      local.model.lKeyPtsNum = points;
    }
    // From here on local may own memory, so errors are kept in r and reach the shared release
    // below instead of returning at once.
    uint32_t kind;
    if (!rd.u32(&kind)) {
      r = VFF_ERR_CONFIG;
    } else if (kind == VFF_CFG_MODEL_RAW) {
      local.present = 1;
      r = ReadRawModel(hMem, rd, &local.model);
    } else if (kind == VFF_CFG_MODEL_ENCODED) {
      local.present = 1;
      r = ReadEncodedModel(hMem, rd, &local.model, decode);
    }
  }
  VffColorRecord colours{};
  if (r == 0) {
    int32_t count;
    // The count word is read even when the caller wants no colours.
    if (!rd.i32(&count)) {
      r = VFF_ERR_CONFIG;
    } else if (colour) {
      if (count < 0 || count > 4) {
        r = VFF_ERR_CONFIG;
      } else {
        colours.lColorNum = count;
        for (int32_t i = 0; i < count && r == 0; ++i)
          if (!rd.u32(&colours.u32Color[i])) r = VFF_ERR_CONFIG;
      }
    }
  }
  const uint8_t* name = nullptr;
  uint32_t nameLength = 0, marker;
  // The name block is optional, and the same place may hold the next record's tag. Peeking leaves
  // that word for the loader when it is not the marker; at the blob's end the peek fails and there
  // is no name.
  if (r == 0 && rd.peek(&marker) && marker == VFF_CFG_NAME_BLOCK) {
    rd.skip(4);
    if (!rd.u32(&nameLength) || nameLength > INT32_MAX ||
        !(name = rd.take(nameLength, Align4(nameLength))))
      r = VFF_ERR_CONFIG;
  }
  if (r != 0) {
    vffReleaseModel(hMem, &local.model);
    return r;
  }
  // The whole record was readable: store it.
  if (status) memset(status, st == 1 ? 1 : st == 2 ? 2 : 0, VFF_MAX_FACES);
  if (level) {
    // This also zeroes lCleared, which the loader copies into entries 1 to 3 of a level list.
    memset(level, 0, sizeof *level);
    level->lLevel = lv;
    level->lLevelGiven = 1;
  }
  if (colour) *colour = colours;
  if (slot) {
    // A record without a usable picture keeps the slot's earlier model, and its own key points are
    // freed. Otherwise the old model is freed and ownership passes to the slot by plain copy, so
    // local must not be released afterwards.
    if (local.model.img.u32PixelFormat != 0) {
      vffReleaseModel(hMem, &slot->model);
      *slot = local;
    } else {
      vffReleaseModel(hMem, &local.model);
    }
    // Stored after the model, because copying local into the slot clears the old name.
    if (name) {
      const uint32_t n = nameLength < 32 ? nameLength : 32;
      memcpy(slot->name, name, n);
      if (n < 32) slot->name[n] = 0;
    }
  }
  return static_cast<int32_t>(rd.pos());
}

// Walks the blob record by record, filling a FeatureParam through the pointers from TargetOf, and
// converts it into pParam at the end. An error returns before that conversion, but the style and
// model slots of records already read stay changed in the context. An empty blob returns 0 and
// leaves pParam untouched.
int32_t VFF_LoadParamFromConfig(VffContext* h, VffParam* pParam, const uint8_t* pConfig, int32_t lConfigBytes) {
  vffJPrintf("\n=============VFF_LoadParamFromConfig pConfig=%p, lConfigBytes=%d============\n",
             static_cast<const void*>(pConfig), lConfigBytes);
  if (!h) return VFF_ERR_NULL_CONFIG;
  if (lConfigBytes < 1) return 0;
  if (!pParam || !pConfig) return VFF_ERR_PARAM;
  memset(pParam, 0, sizeof *pParam);
  FeatureParam f;
  memset(&f, 0, sizeof f);
  _VFFParam2Feature(pParam, &f);
  Reader rd(pConfig, lConfigBytes);
  while (!rd.atEnd()) {
    uint32_t tag;
    // One to three bytes left at the end cannot hold a tag and fail the load.
    if (!rd.u32(&tag)) return VFF_ERR_CONFIG;
    // An unused tag has no known length, so just its own four bytes are passed and the next word
    // is tried as a tag. Zero words between records are skipped this way.
    if (tag < 1 || tag > 34 || (tag >= 30 && tag <= 32)) continue;
    if (tag == VFF_CFG_STYLE) {
      uint32_t length;
      if (!rd.u32(&length)) return VFF_ERR_CONFIG;
      // The low byte alone counts, so a style has at most 255 characters. The cursor moves by that
      // whole length, without padding, even when the stored text is cut to fit szStyle.
      length &= 0xFF;
      const uint8_t* text = rd.take(length, length);
      if (!text) return VFF_ERR_CONFIG;
      const uint32_t n = length < VFF_STYLE_CHARS - 1 ? length : VFF_STYLE_CHARS - 1;
      memcpy(h->szStyle, text, n);
      h->szStyle[n] = 0;
      vffJPrintf("Style(Template) - %s\n", h->szStyle);
      continue;
    }
    Target t;
    TargetOf(tag, f, &t);
    VffLevelRecord level{};
    VffColorRecord colours{};
    // Left unset here; a successful parse fills it, and it is read after the error check.
    uint8_t conditionalStatus[VFF_MAX_FACES];
    // One slot per tag: if a tag comes again, its new picture replaces the old one in place and
    // pointers to the slot's model stay valid.
    VffModelSlot* slot = t.hasModel ? &h->slot[tag] : nullptr;
    const bool takesLevel = t.level || t.levelList;
    const uint8_t* body = pConfig + rd.pos();
    const int32_t read = _VFFParseConfigRecord(h->hMem, t.conditional ? conditionalStatus : t.status,
                                               takesLevel ? &level : nullptr, slot,
                                               t.wantsColour ? &colours : nullptr, body,
                                               static_cast<int32_t>(lConfigBytes - rd.pos()),
                                               t.decoderAllowed ? h->models.fnDecode : nullptr);
    if (read < 0) {
      if (read == VFF_ERR_NO_MEMORY) return read;
      return VFF_ERR_CONFIG;
    }
    // The parser used its own Reader on the body, so this cursor has to be moved past the record.
    rd.skip(read);
    // Tag 22 with status 1 and level 60 sets lGloss to 60; with status 2 it sets 0.
    if (t.conditional) {
      bool allOn = true;
      for (uint8_t s : conditionalStatus) allOn = allOn && s == 1;
      *t.level = allOn ? level.lLevel : 0;
    } else if (t.level) {
      *t.level = level.lLevel;
    }
    // A single-colour field is written for a count of exactly 1; with 0 or several colours it
    // keeps its value.
    if (t.colour && colours.lColorNum == 1) *t.colour = colours.u32Color[0];
    // Tag 20 with level 60 and two colours gives lIntensity {60, 0, 0, 0} with a count of 1, and a
    // colour count of 2 with the last two entries 0.
    if (t.levelList) {
      t.levelList[0] = level.lLevel;
      for (int i = 1; i < 4; ++i) t.levelList[i] = level.lCleared[i - 1];
      *t.levelNum = level.lLevelGiven;
      for (int i = 0; i < 4; ++i) t.colourList[i] = colours.u32Color[i];
      *t.colourNum = colours.lColorNum;
    }
    // The slot's format is tested, not the record's, so a model kept from an earlier record or
    // load is used when this record brings none.
    if (t.model && slot && slot->model.img.u32PixelFormat != 0) *t.model = &slot->model;
    if (t.log && slot) {
      const InteriorImg& img = slot->model.img;
      // The low four bits of the format serve as the channel count: 17 gives 1, 20 gives 4 and 51
      // (0x33) gives 3. These log strings take three values, the others two.
      if (t.logChannel) {
        vffJPrintf(t.log, img.i32Width, img.i32Height, static_cast<int32_t>(img.u32PixelFormat & 0xF));
      } else {
        vffJPrintf(t.log, img.i32Width, img.i32Height);
      }
    }
  }
  _FeatureParam2VFF(&f, pParam);
  return 0;
}

}  // extern "C"
