// Tracking engine: creation with its pool, images and cascades, release, the
// settings, the public wrappers and the version record.
#include "vft_api.h"

#include <stddef.h>
#include <string.h>

#include <initializer_list>
#include <mutex>

#include "rt31_image_check.h"
#include "vfd_builtin_models.h"
#include "vft_engine.h"

namespace {

// The data-free small-face model: the still-image calibration loses the tracker's faces.
const VftModelSet kBuiltinModels = {{vfFaceSparseModelTable, vftSmallFaceSparseModelTable,
                                     vftFaceSparseModelTableyaw60, vftFaceSparseModelTableyawn60,
                                     vfFaceSparseModelTableRoll30, vfFaceSparseModelTableRolln30}};
// LoadCascades and BindCascades compare this pointer with &kBuiltinModels, so cascades of another
// set neither come from the stock nor go into it.
const VftModelSet* g_models = &kBuiltinModels;

constexpr int32_t kSubscales = 3;
constexpr int32_t kMaxScale = 51;  // keeps the working image below 1024 pixels

// Rounds up to a multiple of 8 bytes: 13 becomes 20 & ~7 = 16, and 16 stays 16.
inline size_t Piece(size_t n) { return (n + 7) & ~size_t(7); }
// An image counts as one piece: its header and h rows of the step that fpvf_vfImageStep gives for
// the width and depth.
inline size_t ImageBytes(int32_t w, int32_t h, uint32_t depth) {
  return Piece(sizeof(VfImage) + (size_t)h * (size_t)fpvf_vfImageStep(w, depth, 1));
}

// Everything the state carves from its pool, sized from the working image.
struct Plan {
  // Working image size, then the chroma size, which is half of it rounded up.
  int32_t Ww, Hw, cw, ch;
  int32_t sq_cols, sq_rows;  // the squared-sum image also holds a 256-word table
  int32_t stride;   // sum-image elements per row
  int32_t full_step;  // row step of the full-size planes
  int32_t records;  // per position buffer
  int32_t candidates;
  size_t total;
};

// The terms of the sum mirror the allocations in Carve one for one. The pool is created with
// exactly this total, so a buffer added or enlarged there needs the same change here.
Plan PlanPool(int32_t Ww, int32_t Hw, int32_t F, int32_t stride) {
  Plan p{};
  p.Ww = Ww;
  p.Hw = Hw;
  p.cw = (Ww + 1) >> 1;
  p.ch = (Hw + 1) >> 1;
  p.stride = stride;
  // The squared sums serve the scan levels and the 42 x 42 local windows.
  p.sq_cols = stride > 256 ? stride : Ww + 1 > 42 ? Ww + 1 : 42;
  const int32_t sq_step = fpvf_vfImageStep(p.sq_cols, VF_DEPTH_32S, 1);
  p.sq_rows = Hw + 1 > 42 ? Hw + 1 : 42;
  if (p.sq_rows * sq_step < 1024) p.sq_rows = (1024 + sq_step - 1) / sq_step;
  // Counts the places of a 21-pixel window moved in steps of two. A 160 x 90 working image gives
  // gx = 139 >> 1 = 69 and gy = 69 >> 1 = 34, so C = 2346 and each position buffer gets 18768
  // records. An image too small for a single place still counts as one, which keeps the buffers
  // from being empty.
  const int32_t gx = (Ww - 21) >> 1, gy = (Hw - 21) >> 1;
  const int32_t C = gx > 0 && gy > 0 ? gx * gy : 1;
  p.records = 8 * C;
  // Eight faces give 17 entries for each of the eight candidate lists.
  p.candidates = 2 * F + 1;
  const size_t plane = (size_t)fpvf_vfImageStep(Ww, VF_DEPTH_8U, 1) * (size_t)Hw;
  size_t t = Piece(sizeof(VfImage));                        // frame header
  // Full-size planes keep twice the chroma row step, the chroma stride of the
  // packed kernels.
  p.full_step = 2 * fpvf_vfImageStep(p.cw, VF_DEPTH_8U, 1);
  t += 5 * ImageBytes(p.full_step, Hw, VF_DEPTH_8U);        // grey, Y, enhanced, back projection + spare
  t += 5 * ImageBytes(p.cw, p.ch, VF_DEPTH_8U);             // mask, U, V, coarse U, coarse V
  t += ImageBytes(42, 44, VF_DEPTH_16S);                    // window integral
  t += ImageBytes(p.sq_cols, p.sq_rows, VF_DEPTH_32S);         // squared sums
  t += ImageBytes(stride, Hw + 3, VF_DEPTH_16S);            // level sums
  // The pixels of the four views are one piece, because Carve takes them in one allocation and
  // cuts it up; the headers are counted apart. The windows below follow the same scheme.
  t += Piece(4 * plane) + 4 * Piece(sizeof(VfImage));       // four views
  t += Piece(4 * VFT_WINDOW * VFT_WINDOW_STEP) + 4 * Piece(sizeof(VfImage));  // four windows
  t += 4 * Piece((size_t)p.records * sizeof(VfWindowRecord));                  // positions
  t += Piece(4 * 6 * sizeof(int32_t));                                          // pass counts
  t += 8 * Piece((size_t)p.candidates * sizeof(TrackCandidate));               // kept, carry-over
  p.total = t;
  return p;
}

// Takes every buffer of the state from the pool and returns false as soon as one is refused.
// Nothing is undone here: the caller passes the state to ReleaseState, which destroys the pool
// with whatever was taken.
bool Carve(TrackState* st, const Plan& p, int32_t bytes_per_pixel) {
  VfMemManager* m = st->pool;
  // A header without pixels; the engine is created before it has a frame to read. Its row step is
  // set from the caller's pitch once Carve has returned.
  st->frame = fpvf_vfCreateImageHeader(st->width, st->height, VF_DEPTH_8U, bytes_per_pixel,
                                       nullptr, m);
  VfImage** full[] = {&st->grey, &st->y, &st->enhanced, &st->backproject, &st->spare};
  // Each plane is created full_step pixels wide so that its rows get that spacing, and only then
  // narrowed to the working width. Creating it with Ww directly would give it the row step of Ww.
  for (VfImage** img : full) {
    *img = fpvf_vfCreateImage(p.full_step, p.Hw, VF_DEPTH_8U, 1, m);
    if (!*img) return false;
    (*img)->width = p.Ww;
  }
  st->mask = fpvf_vfCreateImage(p.cw, p.ch, VF_DEPTH_8U, 1, m);
  st->u = fpvf_vfCreateImage(p.cw, p.ch, VF_DEPTH_8U, 1, m);
  st->v = fpvf_vfCreateImage(p.cw, p.ch, VF_DEPTH_8U, 1, m);
  st->coarse_u = fpvf_vfCreateImage(p.cw, p.ch, VF_DEPTH_8U, 1, m);
  st->coarse_v = fpvf_vfCreateImage(p.cw, p.ch, VF_DEPTH_8U, 1, m);
  st->window_sum = fpvf_vfCreateImage(42, 44, VF_DEPTH_16S, 1, m);
  st->sqsum = fpvf_vfCreateImage(p.sq_cols, p.sq_rows, VF_DEPTH_32S, 1, m);
  st->sum = fpvf_vfCreateImage(p.stride, p.Hw + 3, VF_DEPTH_16S, 1, m);
  // One test covers all the images above, since none of them is dereferenced before this point.
  if (!st->frame || !st->mask || !st->u || !st->v || !st->coarse_u || !st->coarse_v || !st->window_sum ||
      !st->sqsum || !st->sum)
    return false;
  const int32_t step = fpvf_vfImageStep(p.Ww, VF_DEPTH_8U, 1);
  // One block holds the four views back to back: with a step of 160 and 90 rows, view 2 starts at
  // byte 28800.
  uint8_t* views = (uint8_t*)fpvf_vfAllocMem((uint32_t)(4 * (size_t)step * p.Hw), m);
  uint8_t* windows = (uint8_t*)fpvf_vfAllocMem(4 * VFT_WINDOW * VFT_WINDOW_STEP, m);
  if (!views || !windows) return false;
  for (int k = 0; k < 4; k++) {
    st->views[k] = fpvf_vfCreateImageHeader(p.Ww, p.Hw, VF_DEPTH_8U, 1,
                                            views + (size_t)k * step * p.Hw, m);
    st->windows[k] = fpvf_vfCreateImageHeader(VFT_WINDOW, VFT_WINDOW, VF_DEPTH_8U, 1,
                                              windows + k * VFT_WINDOW * VFT_WINDOW_STEP, m);
    if (!st->views[k] || !st->windows[k]) return false;
    // The header was created from the width alone, while the window rows lie VFT_WINDOW_STEP bytes
    // apart. This must be set before BindCascades runs, because GeometryOf and the offset tables
    // read it.
    st->windows[k]->widthStep = VFT_WINDOW_STEP;
    st->positions[k] =
        (VfWindowRecord*)fpvf_vfAllocMem((uint32_t)(p.records * sizeof(VfWindowRecord)), m);
    if (!st->positions[k]) return false;
  }
  // The number of records in each of the four buffers, not their sum.
  st->position_capacity = p.records;
  st->pass_counts = (int32_t*)fpvf_vfAllocMem(4 * 6 * sizeof(int32_t), m);
  if (!st->pass_counts) return false;
  for (int k = 0; k < 4; k++) {
    st->kept[k] = (TrackCandidate*)fpvf_vfAllocMem((uint32_t)(p.candidates * sizeof(TrackCandidate)), m);
    st->carry[k] = (TrackCandidate*)fpvf_vfAllocMem((uint32_t)(p.candidates * sizeof(TrackCandidate)), m);
    if (!st->kept[k] || !st->carry[k]) return false;
  }
  return true;
}

// Builds the list as one zeroed block, so that a single free releases it: the header, then the
// arrays with one entry per face, then the histogram pairs. Returns null when the size passes 2^31
// - 1 or the allocation is refused.
TrackFaceList* CreateFaceList(int32_t F, MMemMgr mem) {
  // The 17 words per face are the 16 arrays named below and one spare. A further array needs this
  // number raised, or the histogram pairs would overlap it.
  const size_t per_face = sizeof(TrackRect) * 2 + sizeof(TrackHistory) + 17 * sizeof(int32_t);
  const size_t head = Piece(sizeof(TrackFaceList));
  const size_t bytes = head + Piece(per_face * (size_t)F) + sizeof(TrackHistPair) * (size_t)F;
  if (bytes > 0x7FFFFFFF) return nullptr;
  uint8_t* p = (uint8_t*)fpvf_vfAlloc((uint32_t)bytes, mem);
  if (!p) return nullptr;
  memset(p, 0, bytes);
  TrackFaceList* list = (TrackFaceList*)p;
  uint8_t* q = p + head;
  // Hands out the next array of F elements of n bytes and moves q past it. It checks no bound: the
  // calls together must use exactly per_face bytes per face.
  auto take = [&](size_t n) {
    uint8_t* r = q;
    q += n * (size_t)F;
    return r;
  };
  list->rect = (TrackRect*)take(sizeof(TrackRect));
  list->output = (TrackRect*)take(sizeof(TrackRect));
  list->history = (TrackHistory*)take(sizeof(TrackHistory));
  int32_t** words[] = {&list->updated, &list->hits,  &list->shown, &list->missed, &list->pose,
                       &list->size,    &list->size_v, &list->x,    &list->x_v,    &list->y,
                       &list->y_v,     &list->slot,  &list->slot_used, &list->dark,
                       &list->marker1, &list->marker2};
  for (int32_t** w : words) *w = (int32_t*)take(sizeof(int32_t));
  take(sizeof(int32_t));  // keeps the histogram pairs clear of the word arrays
  list->hist = (TrackHistPair*)(p + head + Piece(per_face * (size_t)F));
  list->capacity = F;
  // VMFPVF_TuneRectangleStability replaces this value; the start of 870 lies next to the 871 that
  // its level 3 gives.
  list->a = 870;
  list->b = 409;
  return list;
}

void ReleaseCascades(TrackState* st, MMemMgr mem) {
  // Small face, yaw +60, yaw -60, roll +30, roll -30, then the frontal one.
  static const int kOrder[] = {VFT_POSE_SMALL, VFT_POSE_YAW60, VFT_POSE_YAWN60, VFT_POSE_ROLL30,
                               VFT_POSE_ROLLN30, VFT_POSE_FRONTAL};
  // Entries are still null when creation failed before or during loading, and the release call is
  // made for them as well.
  for (int k : kOrder) {
    fpvf_ReleaseSparseCascade(st->cascades[k], mem, 0, 0);
    st->cascades[k] = nullptr;
  }
}

// Common end of a failed creation and of a normal release, so st may be only partly filled, and
// either pointer may be null. It leaves result->rects alone; VMFPVF_UninitialFaceEngine frees
// those, even when the handle it is given holds null.
void ReleaseState(MMemMgr mem, TrackState* st, TrackFaceList* list) {
  if (st) {
    fpvf_vfDestroyMemManager(&st->pool);
    ReleaseCascades(st, mem);
    fpvf_vfFree(&st, mem);
  }
  if (list) fpvf_vfFree(&list, mem);
}

// The built-in models' cascades as the first engine loaded them, with the offset
// tables of the image geometry last prepared: a new engine (the framework makes one
// whenever it re-creates the tracker) copies them instead of decoding the six models
// and writing their tables again, which gives the same tables. Kept for the process.
// Engines hold copies, never the stock's own cascades, so the stock goes with the
// library (at its unload or at exit) whatever engines are still open.
struct CascadeStock {
  // Guards all the fields below. LoadCascades and BindCascades hold it while they read or write
  // them.
  std::mutex lock;
  VfSparseCascade* cascades[VFT_CASCADES] = {};
  // loaded says that all six cascades are present; prepared says that they also carry the offset
  // tables for the geometry below, which means nothing until then.
  bool loaded = false, prepared = false;
  int32_t geometry[16] = {};
  // The stock's copies were made with a null memory manager, so they are released with null too.
  ~CascadeStock() {
    for (VfSparseCascade* c : cascades) fpvf_ReleaseSparseCascade(c, nullptr, 0, 0);
  }
};
CascadeStock& Stock() {
  // Built on the first call; the language makes that initialisation happen once even when several
  // threads arrive together.
  static CascadeStock stock;
  return stock;
}

// What the offset tables depend on: height and row step of the level and window images.
void GeometryOf(const TrackState* st, int32_t g[16]) {
  // Each k fills four slots, so k = 2 writes g[8] to g[11]. The 16 numbers are later compared as
  // raw memory, so the layout here must match between the engine and the stock.
  for (int k = 0; k < 4; k++) {
    g[4 * k] = st->views[k]->height, g[4 * k + 1] = st->views[k]->widthStep;
    g[4 * k + 2] = st->windows[k]->height, g[4 * k + 3] = st->windows[k]->widthStep;
  }
}

// Loading order of the six models and the cascade each mirror shares.
constexpr int kFile[] = {VFT_POSE_FRONTAL, VFT_POSE_SMALL, VFT_POSE_YAW60,
                         VFT_POSE_YAWN60, VFT_POSE_ROLL30, VFT_POSE_ROLLN30};

// Stocks copies of an engine's freshly loaded built-in cascades; a refused
// allocation leaves the stock empty (later engines load the models again).
void StockCascades(CascadeStock& stock, const TrackState* st) {
  // Copies are collected here first, so the stock never holds an incomplete set. After the first
  // refusal the loop below makes no further copies, and the untouched entries stay null.
  VfSparseCascade* kept[VFT_CASCADES] = {};
  bool all = true;
  for (int k : kFile) all = all && (kept[k] = vfCopySparseCascade(nullptr, st->cascades[k])) != nullptr;
  if (!all) {
    for (VfSparseCascade* c : kept) fpvf_ReleaseSparseCascade(c, nullptr, 0, 0);
    return;
  }
  // Ownership of the copies passes to the stock. No earlier pointers are lost, because
  // LoadCascades comes here only while the stock is not loaded.
  memcpy(stock.cascades, kept, sizeof kept);
  stock.loaded = true;
}

// Returns 0, or 1 when a cascade could not be copied or loaded; the cascades obtained so far stay
// in the state for ReleaseState to free.
int32_t LoadCascades(TrackState* st, MMemMgr mem) {
  const bool builtin = g_models == &kBuiltinModels;
  CascadeStock& stock = Stock();
  // Held through the decoding as well: a second engine created at the same time waits here and
  // then copies from the stock instead of decoding the models again.
  std::lock_guard<std::mutex> hold(stock.lock);
  if (builtin && stock.loaded) {
    for (int k : kFile)
      if (!(st->cascades[k] = vfCopySparseCascade(mem, stock.cascades[k]))) return 1;
    // Taken under the same lock as the copies, so flag, geometry and tables belong together even
    // if another engine rewrites the stock's tables before BindCascades runs.
    st->stocked_tables = stock.prepared;
    memcpy(st->stocked_geometry, stock.geometry, sizeof stock.geometry);
    return 0;
  }
  // i counts models in loading order, k is the pose slot the cascade goes to; the two differ, so
  // they must not be exchanged.
  for (int i = 0; i < VFT_CASCADES; i++) {
    const int k = kFile[i];
    // A mirrored pose is loaded on top of its counterpart. kFile lists yaw +60 before yaw -60 and
    // roll +30 before roll -30, so the base is already there when it is needed.
    const VfSparseCascade* base = k == VFT_POSE_YAWN60   ? st->cascades[VFT_POSE_YAW60]
                                  : k == VFT_POSE_ROLLN30 ? st->cascades[VFT_POSE_ROLL30]
                                                          : nullptr;
    st->cascades[k] = fpvf_LoadLUTHidSparseCascade(mem, base, g_models->models[i], kSubscales);
    if (!st->cascades[k]) return 1;
  }
  // Stocked before BindCascades shortens the engine's cascades. Shortened copies in the stock
  // would lose further stages with each new engine.
  if (builtin) StockCascades(stock, st);
  return 0;
}

// A shortened cascade keeps at least its first stage: with none left it would
// accept every window.
void Shorten(VfSparseCascade* c, int32_t by) {
  // With by = 3, a count of 22 becomes 19, while counts of 3 and 2 both become 1.
  if (c->count > by) c->count -= by;
  else if (c->count > 1) c->count = 1;
}

// Rounds to nearest by adding a half and truncating, which holds for values that are not negative.
// The caller has already multiplied by 1024: 1024 / 1.5 = 682.67 gives 683.
inline int32_t RoundQ10(float v) { return (int32_t)(v + 0.5f); }

// Derives the working image and the three view mappings from the frame size and the requested
// scale. A 1920 x 1080 frame at scale 12 gives a long side of 160, s = 12, a working image of 160
// x 90, zoom = 12288 and inv_zoom = 85.
void SetGeometry(TrackState* st) {
  const int32_t W = st->width, H = st->height;
  const int32_t L = W <= H ? H : W;
  // A scale whose working image would be no smaller than the frame is lowered: a long side of 640
  // with scale 40 fails 640 > 800 and takes 640 / 20 = 32.
  int32_t scale = L > 20 * st->scale ? st->scale : L / 20;
  if (scale > kMaxScale) scale = kMaxScale;
  st->scale = scale;
  // Scales 9 to 16 share one size of 160; above that the long side grows by 20 per step, so 17
  // gives 340 and 30 gives 600. A scale of 1 or less gives 40.
  int32_t L0 = scale >= 9 && scale <= 16 ? 160 : scale > 1 ? 20 * scale : 40;
  float s = 1.0f;
  // A frame that already fits is used at its own size and never enlarged.
  if (W <= L0 && H <= L0) {
    L0 = L;
  } else {
    s = (float)L / (float)L0;
  }
  st->long_side = L0;
  st->s = s;
  // Rounded to nearest, then made even by dropping the lowest bit, so one pixel may be lost: 91
  // becomes 90.
  st->work_height = (int32_t)((float)H / s + 0.5f) & ~1;
  st->work_width = (int32_t)((float)W / s + 0.5f) & ~1;
  st->zoom = RoundQ10(1024.0f * s);
  st->inv_zoom = RoundQ10(1024.0f / s);
  const int32_t Ww = st->work_width, Hw = st->work_height;
  // The 1920 x 1080 frame at scale 12 has r = 960 / 160 = 6, so fine_zoom = 6144, fine_inv = 171,
  // mid_zoom = 9216 and mid_inv = 114. The fine view starts at (480, 270), a quarter of the way
  // in.
  if (L > 320) {
    st->fine_x = (W + 1) >> 2;
    st->fine_y = (H + 1) >> 2;
    const float r = (float)((L + 1) >> 1) / 160.0f;
    st->fine_zoom = RoundQ10(1024.0f * r);
    st->fine_inv = RoundQ10(1024.0f / r);
    st->mid_zoom = RoundQ10(1536.0f * r);
    st->mid_inv = RoundQ10(1024.0f / (1.5f * r));
  } else {
    // Smaller frames use the fine view at one to one, centred in the frame, and the middle view at
    // 1.5, which is 1536 in 1/1024 units.
    st->fine_x = (W - Ww + 1) >> 1;
    st->fine_y = (H - Hw + 1) >> 1;
    st->fine_zoom = st->fine_inv = 1024;
    st->mid_zoom = 1536;
    st->mid_inv = 683;
  }
  // Centres the middle view: 160 working pixels at 9216 / 1024 = 9 cover 1440 of 1920 columns,
  // which leaves mid_x = 481 >> 1 = 240.
  st->mid_x = (W - ((st->mid_zoom * Ww + 512) >> 10) + 1) >> 1;
  st->mid_y = (H - ((st->mid_zoom * Hw + 512) >> 10) + 1) >> 1;
  // A rectangle given on a 160 x 120 grid and scaled with rounding; a 160 x 90 working image gets
  // 32, 26, 127, 64.
  st->central = {(Ww * 32 + 80) / 160, (Hw * 35 + 60) / 120, (Ww * 127 + 80) / 160,
                 (Hw * 85 + 60) / 120};
  // Positions pack y * stride + x: 256 while the working image is narrower,
  // else 1024 (the scale is capped so that it stays narrower than that).
  st->sum_stride = Ww < 256 ? 256 : 1024;
}

void SetFields(TrackState* st, TrackResult* result) {
  st->orientation = st->mode == 4 ? 2 : st->mode == 5 ? 3 : 1;
  st->tracking_frames = 2;
  st->priority = 0;
  st->face_out = st->max_faces;
  st->enabled = 1;
  st->white_balance = 0;
  st->write_results = 0;
  st->tracking_level = 2;
  // Corners are inclusive, hence width - 1 and height - 1.
  st->area_a = st->area_b = {0, 0, st->width - 1, st->height - 1};
  st->frame_counter = 0;
  st->full = 1;
  st->next_view = 3;
  st->side_full = st->side_track = -1;
  st->brightness = -1;
  for (int32_t& c : st->class_counter) c = -1;
  st->cascade_set = 1;
  st->buffers_ready = 1;
  // The engine keeps the caller's pointer, and VMFPVF_EnableFaceTracking writes through it, so the
  // result must live as long as the engine.
  st->result = result;
}

// Needs the cascades loaded and the images carved. It either attaches the images to cascades that
// came with fitting tables or writes the tables anew, and shortens the cascades last.
void BindCascades(TrackState* st) {
  int32_t geometry[16];
  GeometryOf(st, geometry);
  // On a match only the engine's own copies are touched, so no lock is needed in this branch.
  if (st->stocked_tables && memcmp(geometry, st->stocked_geometry, sizeof geometry) == 0) {
    for (VfSparseCascade* c : st->cascades)
      vfBindSparseCascade(c, st->window_sum, st->sqsum, st->sum, st->views, st->windows);
  } else {
    // Set 2 (the local windows) keeps 16-bit offsets; set 1 (the scan levels)
    // takes 32-bit ones, which a working image of any size needs.
    for (VfSparseCascade* c : st->cascades)
      vfInitialSparseCascadeBothSets(c, st->window_sum, st->sqsum, st->sum, st->views, st->windows);
    // The stock keeps the tables of one geometry, the latest written. Engines that alternate
    // between two frame sizes therefore write their tables each time, while repeated creation at
    // one size does not.
    CascadeStock& stock = Stock();
    std::lock_guard<std::mutex> hold(stock.lock);
    if (g_models == &kBuiltinModels && stock.loaded) {
      // All six are copied under the lock before prepared and geometry are set, so no other engine
      // can see tables that disagree with the recorded geometry.
      for (int k : kFile) vfCopySparseOffsets(stock.cascades[k], st->cascades[k]);
      stock.prepared = true;
      memcpy(stock.geometry, geometry, sizeof geometry);
    }
  }
  // Done after the tables went to the stock, and on the engine's cascades alone. The small-face
  // cascade keeps all its stages.
  Shorten(st->cascades[VFT_POSE_FRONTAL], 3);
  for (int k : {VFT_POSE_YAW60, VFT_POSE_YAWN60, VFT_POSE_ROLL30, VFT_POSE_ROLLN30})
    Shorten(st->cascades[k], 1);
}

inline TrackState* StateOf(TrackEngine* h) { return h ? h->state : nullptr; }

}  // namespace

extern "C" {

// Returns 0 for an unknown format, which callers use as the refusal. The 16 given for planar
// formats is not their row size; vftFrameReadable uses the value for row lengths of packed formats
// only.
int32_t vftFormatBits(uint32_t format) {
  switch (format) {
    case VFT_FMT_R5G6B5:
    case VFT_FMT_B5G6R5:
    case VFT_FMT_YUV422:
    case VFT_FMT_UYV422:
    case VFT_FMT_YUV420:
    case VFT_FMT_YUV422H:
    case VFT_FMT_YVU420:
    case VFT_FMT_LPYIUV420:
    case VFT_FMT_LPYUV420:
    case VFT_FMT_LPYIUV422:
    case VFT_FMT_NEGUYV422:
    case VFT_FMT_MONOUYV422: return 16;
    case VFT_FMT_B8G8R8:
    case VFT_FMT_R8G8B8: return 24;
    case VFT_FMT_B8G8R8A8: return 32;
    default: return 0;
  }
}

// Checks pointers and row steps only, without touching pixels. A null frame gets 0 bits and is
// refused by the first test.
int32_t vftFrameReadable(const TrackFrame* f) {
  const int32_t bits = f ? vftFormatBits(f->format) : 0;
  if (bits == 0 || f->width <= 0 || f->height <= 0 || f->width > 0x4000 || f->height > 0x4000)
    return 0;
  // Packed formats have one plane, and a row must hold all its bytes: 100 pixels of B8G8R8 need a
  // pitch of at least 300.
  if (!vftIsPlanarFormat(f->format)) return f->plane[0] && f->pitch[0] >= f->width * (bits / 8);
  if (!f->plane[0] || !f->plane[1] || f->pitch[0] < f->width) return 0;
  // An odd width rounds up: 641 luma columns have 321 chroma samples, so separate chroma planes
  // need a pitch of 321 and an interleaved one 642.
  const int32_t cw = (f->width + 1) >> 1;
  switch (f->format) {
    case VFT_FMT_YUV420:
    case VFT_FMT_YUV422H:
    case VFT_FMT_YVU420: return f->plane[2] && f->pitch[1] >= cw && f->pitch[2] >= cw;
    default: return f->pitch[1] >= 2 * cw;
  }
}

int32_t vftIsPlanarFormat(uint32_t format) {
  return format == VFT_FMT_YUV420 || format == VFT_FMT_YUV422H || format == VFT_FMT_YVU420 ||
         format == VFT_FMT_LPYIUV420 || format == VFT_FMT_LPYUV420 || format == VFT_FMT_LPYIUV422;
}

// Null brings back the built-in set. Call it while no engine is being created, because creation
// reads g_models in LoadCascades and again in BindCascades.
void vftSetModelSetForTesting(const VftModelSet* set) { g_models = set ? set : &kBuiltinModels; }

int32_t vftModeOrientation(int32_t mode) {
  return mode == 4 ? 2 : mode == 5 ? 3 : mode == 6 ? 4 : 1;
}

// Clears the counters and slot words and sets the count to 0; rectangles, sizes and history keep
// their old contents. The orientation returns to the one the mode implies.
void vftEmptyFaceList(TrackState* st, TrackFaceList* list) {
  const size_t n = sizeof(int32_t) * (size_t)st->max_faces;
  for (int32_t* w : {list->hits, list->updated, list->missed, list->shown, list->slot,
                     list->slot_used, list->marker1, list->marker2})
    memset(w, 0, n);
  list->count = 0;
  st->orientation = vftModeOrientation(st->mode);
}

// Returns 0 on success, 2 for bad arguments, 4 when memory is refused and 1 when the cascades
// cannot be loaded. *handle is written only on success, so after a failure it still holds what the
// caller put there.
int32_t VMFPVF_InitialFaceEngine(MMemMgr mem, const TrackInit* init, TrackResult* result,
                                 TrackEngine** handle, int32_t mode, int32_t scale,
                                 int32_t max_faces) {
  if (!result || max_faces <= 0 || !init || !handle) return 2;
  TrackState* st = (TrackState*)fpvf_vfAlloc(sizeof(TrackState), mem);
  if (!st) return 4;
  // The zeroes matter for the failure paths: ReleaseState must find null for the pool and for each
  // cascade not yet created.
  memset(st, 0, sizeof(*st));
  result->rects = (TrackRect*)fpvf_vfAlloc((uint32_t)(sizeof(TrackRect) * (size_t)max_faces), mem);
  TrackFaceList* list = result->rects ? CreateFaceList(max_faces, mem) : nullptr;
  result->count = 0;
  if (!list) {
    ReleaseState(mem, st, nullptr);
    return 4;
  }
  const int32_t bits = vftFormatBits(init->format);
  if (bits == 0 || init->width <= 0 || init->height <= 0) {
    ReleaseState(mem, st, list);
    return 2;
  }
  // FrameOf exchanges the chroma planes of YVU420 frames and relabels them as YUV420, so the
  // engine records the format its frames will arrive in.
  st->format = init->format == VFT_FMT_YVU420 ? (uint32_t)VFT_FMT_YUV420 : init->format;
  st->bits = bits;
  st->mode = mode >= 1 && mode <= 9 ? mode : 1;
  st->width = init->width;
  st->height = init->height;
  st->scale = scale;
  st->max_faces = max_faces;
  // Must come before PlanPool, which takes the working size and the sum stride from here.
  SetGeometry(st);
  if (LoadCascades(st, mem) != 0) {
    ReleaseState(mem, st, list);
    return 1;
  }
  const Plan plan = PlanPool(st->work_width, st->work_height, max_faces, st->sum_stride);
  // The limit of 2^30 bytes is tested before the cast, so the size always fits the signed
  // argument.
  st->pool = plan.total < 0x40000000u ? fpvf_vfCreateMemManager((int32_t)plan.total, mem) : nullptr;
  if (!st->pool || !Carve(st, plan, bits / 8)) {
    ReleaseState(mem, st, list);
    return 4;
  }
  st->frame->widthStep = init->pitch;
  SetFields(st, result);
  BindCascades(st);
  TrackEngine* h = (TrackEngine*)fpvf_vfAlloc(sizeof(TrackEngine), mem);
  if (!h) {
    ReleaseState(mem, st, list);
    return 4;
  }
  // A second pointer to a cascade that the state owns; it is not released through the handle.
  h->frontal = st->cascades[VFT_POSE_FRONTAL];
  h->state = st;
  h->list = list;
  *handle = h;
  return 0;
}

// Accepts a null handle, or one that holds null, and still frees the result's rectangles. mem must
// be the manager the engine was created with.
int32_t VMFPVF_UninitialFaceEngine(MMemMgr mem, TrackEngine** handle, TrackResult* result) {
  if (handle && *handle) {
    TrackEngine* h = *handle;
    ReleaseState(mem, h->state, h->list);
    fpvf_vfFree(handle, mem);
  }
  if (result && result->rects) fpvf_vfFree(&result->rects, mem);
  return 0;
}

int32_t VMFPVF_SetTrackingFrameNumber(TrackEngine* h, int32_t n) {
  TrackState* st = StateOf(h);
  if (!st) return 2;
  // A negative count is ignored and still reported as success, so the earlier setting stays.
  if (n >= 0) st->tracking_frames = n;
  return 0;
}

int32_t VMFPVF_SetFaceOutPriority(TrackEngine* h, int32_t p) {
  TrackState* st = StateOf(h);
  if (!st) return 2;
  // The unsigned cast turns negative values into huge ones, so one comparison catches both ends;
  // anything outside 0 to 3 becomes 0.
  st->priority = (uint32_t)p <= 3 ? p : 0;
  return 0;
}

int32_t VMFPVF_SetFaceOutNumber(TrackEngine* h, int32_t n) {
  TrackState* st = StateOf(h);
  if (!st) return 2;
  // With room for 8 faces, 3 stays 3, while 0 and 12 both give 8.
  st->face_out = n >= 1 ? (n < st->max_faces ? n : st->max_faces) : st->max_faces;
  return 0;
}

int32_t VMFPVF_TuneRectangleStability(TrackEngine* h, int32_t level) {
  TrackState* st = StateOf(h);
  if (!st) return 2;
  // Falls by 51 per level, from 1024 at level 0 through 769 at level 5 to 514 at level 10. Levels
  // beyond either end take the value of that end.
  h->list->a = level < 0 ? 1024 : level <= 10 ? 1024 - 51 * level : 514;
  return 0;
}

int32_t VMFPVF_isInWhiteBalance(TrackEngine* h, int32_t v) {
  TrackState* st = StateOf(h);
  if (!st || (uint32_t)v > 1) return 2;
  st->white_balance = v;
  return 0;
}

int32_t VMFPVF_EnableFaceTracking(TrackEngine* h, int32_t on) {
  TrackState* st = StateOf(h);
  if (!st) return 2;
  // Setting the value already held returns before anything is reset, so repeated calls do not
  // disturb a running track.
  if (on == st->enabled) return 0;
  st->enabled = on;
  st->trigger = 0;
  st->trigger_count = 0;
  st->previous_count = 0;
  st->force = 0;
  if (on) {
    memset(st->window_sum->imageData, 0, (size_t)st->window_sum->widthStep);
    memset(st->sqsum->imageData, 0, (size_t)st->sqsum->widthStep);
  } else {
    st->frame_counter = 0;
    vftEmptyFaceList(st, h->list);
    // Faces reported earlier vanish from the caller's result at once, without waiting for another
    // frame.
    if (st->result) st->result->count = 0;
  }
  return 0;
}

// area points to eight numbers, two rectangles of left, top, right and bottom with inclusive
// corners. Null sets both back to the whole frame.
int32_t VMFPVF_SetProcessArea(TrackEngine* h, const int32_t* area) {
  TrackState* st = StateOf(h);
  if (!st) return 2;
  const TrackRect whole = {0, 0, st->width - 1, st->height - 1};
  if (!area) {
    st->area_a = st->area_b = whole;
    return 0;
  }
  // Both rectangles are checked before either is stored, so a refused call leaves the former areas
  // in place.
  for (int r = 0; r < 2; r++) {
    const int32_t* a = area + 4 * r;
    if (a[0] < 0 || a[2] >= st->width || a[1] < 0 || a[3] >= st->height) return 2;
  }
  st->area_a = {area[0], area[1], area[2], area[3]};
  st->area_b = {area[4], area[5], area[6], area[7]};
  return 0;
}

// A null handle yields 0 here, not the error code 2 of the setters.
int32_t VMFPVF_UpdateBufferSignaled(TrackEngine* h) {
  TrackState* st = StateOf(h);
  return st ? st->buffers_ready : 0;
}

// Public wrappers.

int32_t VFT_InitialFaceEngine(MMemMgr mem, const VSVL_OFFSCREEN* input, TrackResult* result,
                              TrackEngine** handle, int32_t mode, int32_t scale,
                              int32_t max_faces) {
  // The engine is sized from the frame's geometry alone; its planes come with each frame.
  if (!input || input->i32Width > rt31::kMaxFrameSide || input->i32Height > rt31::kMaxFrameSide) return 2;
  // Only the upper size limit was tested above; zero and negative sizes are refused by
  // VMFPVF_InitialFaceEngine. The pitch of plane 0 becomes the row step of the engine's frame
  // header.
  const TrackInit init = {input->i32Width, input->i32Height, input->u32PixelFormat,
                          input->pi32Pitch[0]};
  return VMFPVF_InitialFaceEngine(mem, &init, result, handle, mode, scale, max_faces);
}

int32_t VFT_UninitialFaceEngine(MMemMgr mem, TrackEngine** handle, TrackResult* result) {
  return VMFPVF_UninitialFaceEngine(mem, handle, result);
}

// The library's frame check of a descriptor whose pixels are read; a code without a
// layout there is left to the engine's own format rule.
static bool Readable(const VSVL_OFFSCREEN* in) {
  const rt31::FrameFault f =
      rt31::CheckPublicFrame(in->u32PixelFormat, in->i32Width, in->i32Height, in->ppu8Plane, in->pi32Pitch);
  return f == rt31::FrameFault::kNone || f == rt31::FrameFault::kFormat;
}

// Frame record of a public descriptor; I420 with exchanged chroma planes
// becomes I420.
static void FrameOf(const VSVL_OFFSCREEN* in, TrackFrame* f) {
  // Planes not copied below stay null with pitch 0, as for the second and third plane of a packed
  // format.
  memset(f, 0, sizeof(*f));
  f->width = in->i32Width;
  f->height = in->i32Height;
  f->format = in->u32PixelFormat;
  const int n = vftIsPlanarFormat(in->u32PixelFormat) ? 3 : 1;
  for (int k = 0; k < n; k++) {
    f->pitch[k] = in->pi32Pitch[k];
    f->plane[k] = in->ppu8Plane[k];
  }
  // Pointers and pitches are exchanged together, because the two chroma planes may have different
  // row steps.
  if (f->format == VFT_FMT_YVU420) {
    uint8_t* p = f->plane[1];
    f->plane[1] = f->plane[2];
    f->plane[2] = p;
    const int32_t q = f->pitch[1];
    f->pitch[1] = f->pitch[2];
    f->pitch[2] = q;
    f->format = VFT_FMT_YUV420;
  }
}

int32_t VFT_FaceFeatureDetect(MMemMgr mem, TrackEngine* handle, const VSVL_OFFSCREEN* input,
                              TrackResult* result, int32_t orientation, VftResultCallback cb,
                              void* cb_user, VftAbortCallback abort_cb, void* abort_user) {
  if (!input || !Readable(input)) return 2;
  // The record lives on the stack and holds only pointers to the caller's planes, so it serves for
  // this call alone.
  TrackFrame frame;
  FrameOf(input, &frame);
  return VMFPVF_FaceFeatureDetect(mem, handle, &frame, result, orientation, cb, cb_user,
                                  abort_cb, abort_user);
}

int32_t VFT_StillImageFaceDetection(MMemMgr mem, TrackEngine* handle, const VSVL_OFFSCREEN* input,
                                    TrackResult* result, VftResultCallback cb, void* cb_user,
                                    VftAbortCallback abort_cb, void* abort_user) {
  if (!input || !Readable(input)) return 2;
  TrackFrame frame;
  FrameOf(input, &frame);
  // Unlike the per-frame call, this one also passes the input's geometry. The format here is the
  // public one, so a YVU420 input keeps that code in init while the frame record says YUV420.
  const TrackInit init = {input->i32Width, input->i32Height, input->u32PixelFormat,
                          input->pi32Pitch[0]};
  return VMFPVF_StillImageFaceDetection(mem, handle, &frame, result, &init, cb, cb_user, abort_cb,
                                        abort_user);
}

int32_t VFT_SetFaceOutPriority(TrackEngine* h, int32_t p) { return VMFPVF_SetFaceOutPriority(h, p); }
int32_t VFT_SetTrackingFrameNumber(TrackEngine* h, int32_t n) {
  return VMFPVF_SetTrackingFrameNumber(h, n);
}
int32_t VFT_EnableFaceTracking(TrackEngine* h, int32_t on) { return VMFPVF_EnableFaceTracking(h, on); }
int32_t VFT_TuneRectangleStability(TrackEngine* h, int32_t level) {
  return VMFPVF_TuneRectangleStability(h, level);
}
int32_t VFT_isInWhiteBalance(TrackEngine* h, int32_t v) { return VMFPVF_isInWhiteBalance(h, v); }

int32_t VFT_TrackingFaceLevel(TrackEngine* h, int32_t level) {
  TrackState* st = StateOf(h);
  if (!st) return 2;
  st->tracking_level = level;
  return 0;
}

int32_t VFT_WriteFaceRes(TrackEngine* h, int32_t v) {
  TrackState* st = StateOf(h);
  if (!st || (uint32_t)v > 1) return 2;
  st->write_results = v;
  return 0;
}

// The four numbers appear again inside the version string, so both must be changed together.
static const TrackVersionInfo pfvfFT_Version = {
    3, 1, 12021, 122, "Velmora_Face_Tracking_3.1.12021.122", "03/13/2015",
    "Face tracking engine of the face library."};

// Points to static storage that the caller must not free.
const TrackVersionInfo* Velmora_Face_Tracking_GetVersion(void) { return &pfvfFT_Version; }

}  // extern "C"
