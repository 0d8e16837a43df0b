#include "fot_step.h"

#include <math.h>
#include <string.h>

#include "fot_descriptor.h"
#include "fot_geometry.h"
#include "fot_models.h"
#include "fot_shape.h"

namespace {

// What distinguishes the three members.
struct Member {
  int32_t mode;               // model the member runs
  bool outline39;             // yaw shift, two stage sets, roll hysteresis, rounded track output
  const int32_t* fitWeights;  // start-shape fit in follow mode
  int32_t scoreFirst, scorePoints, scoreValues;
  bool doubleScore;
  float threshold;
  int32_t smoothScale;  // smoothing factor = (smoothScale · side) / S
};

const int32_t kFit39[39] = {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                            1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
const int32_t kFit10[10] = {3, 3, 3, 3, 3, 3, 1, 1, 1, 1};
const int32_t kFit5[5] = {1, 1, 1, 1, 1};

const Member kMember39 = {1, true, kFit39, 7, 32, 72 * 32, false, 0.3f, 1};
const Member kMember10 = {0, false, kFit10, 0, 10, 720, true, 0.4f, 2};
const Member kMember5 = {2, false, kFit5, 0, 5, 360, true, 0.4f, 2};

// Points of the upright previous shape that the yaw estimate reads.
const int32_t kYawPoints[FOT_YAW_POINTS] = {7,  9,  11, 13, 15, 17, 19, 21, 23, 24, 25, 26,
                                            27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38};

FotStageObserver g_observer = nullptr;
void* g_observerContext = nullptr;

enum class SubMode { kFresh, kFollow, kRefine };

// Whole normalised pixels by which a turned face's start shape moves sideways.
int32_t YawShift(float yaw) {
  int32_t k = 0;
  if (yaw < -15.0f) k = int32_t(2.0f - (yaw + 15.0f) / 3.0f);
  if (yaw > 10.0f) k = int32_t((10.0f - yaw) / 3.0f - 3.0f);
  return k < -6 ? -6 : k > 6 ? 6 : k;
}

// The caller's face boxes and points to refine lie in the frame or within its own
// size around it; anything farther out belongs to no face of this frame, and its
// coordinates would overflow the crop arithmetic.
bool NearFrame(int64_t x, int64_t y, const FotFrame* frame) {
  const int64_t W = frame->width, H = frame->height;
  return x >= -W && x < 2 * W && y >= -H && y < 2 * H;
}

bool PointsNearFrame(const int32_t* points, int32_t n, const FotFrame* frame) {
  for (int32_t i = 0; i < n; ++i) {
    if (!NearFrame(points[2 * i], points[2 * i + 1], frame)) return false;
  }
  return true;
}

bool BoxNearFrame(int32_t left, int32_t top, int32_t width, int32_t height, const FotFrame* frame) {
  return width > 0 && height > 0 && NearFrame(left, top, frame) &&
         NearFrame(int64_t(left) + width, int64_t(top) + height, frame);
}

// The grey image made block by block where the gradient reads it: cropped from the
// frame for a fresh face; for a followed upright face rotated from the crop, itself
// made block by block where the rotation reads it.
struct GrayOnDemand {
  FotImage* gray;
  const FotCropPlan* plan;
  uint8_t* done;      // blocks of gray (FOT_GRADIENT_BLOCK, row by row)
  FotImage* crop;     // the unrotated crop when the face is followed, else null
  uint8_t* cropDone;  // its blocks
  float matrix[6];
};

// Calls make(x from, x to, y from, y to) for each run of blocks of [xa, xb) x [ya, yb)
// that `done` does not mark, and marks them.
template <typename Make>
void EachNewRun(uint8_t* done, int32_t S, int32_t xa, int32_t xb, int32_t ya, int32_t yb, const Make& make) {
  constexpr int32_t B = FOT_GRADIENT_BLOCK;
  const int32_t nb = (S + B - 1) / B;
  xa = xa < 0 ? 0 : xa, ya = ya < 0 ? 0 : ya;
  xb = xb > S ? S : xb, yb = yb > S ? S : yb;
  if (xa >= xb || ya >= yb) return;
  for (int32_t by = ya / B; by <= (yb - 1) / B; ++by) {
    uint8_t* row = done + by * nb;
    for (int32_t bx = xa / B; bx <= (xb - 1) / B;) {
      if (row[bx]) {
        ++bx;
        continue;
      }
      int32_t end = bx;
      while (end <= (xb - 1) / B && !row[end]) row[end++] = 1;
      make(bx * B, end * B, by * B, (by + 1) * B);
      bx = end;
    }
  }
}

void PrepareGray(void* context, int32_t xa, int32_t xb, int32_t ya, int32_t yb) {
  auto* g = static_cast<GrayOnDemand*>(context);
  const int32_t S = g->gray->width;
  EachNewRun(g->done, S, xa, xb, ya, yb, [g, S](int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    if (!g->crop) {
      norm_face_fill(g->gray, g->plan, x0, x1, y0, y1);
      return;
    }
    int32_t src[4];
    affine_image_source(g->matrix, x0, x1, y0, y1, src);
    EachNewRun(g->cropDone, S, src[0], src[1], src[2], src[3],
               [g](int32_t u0, int32_t u1, int32_t v0, int32_t v1) { norm_face_fill(g->crop, g->plan, u0, u1, v0, v1); });
    affine_image_span(g->gray, g->crop, g->matrix, x0, x1, y0, y1);
  });
}

// Code that turns an upright shape back from orientation `code`.
int32_t InverseTurn(int32_t code) { return code == 2 ? 3 : code == 3 ? 2 : code; }

int32_t RunStep(FotTracker* t, const FotFrame* frame, int32_t left, int32_t top, int32_t width,
                int32_t height, int32_t code, int32_t searchMode, int32_t* output, const Member& mb) {
  if (!t) return FOT_ERR_NO_TRACKER;
  if (!frame) return FOT_ERR_NO_IMAGE;
  if (!output) return FOT_ERR_NO_OUTPUT;
  if (!BoxNearFrame(left, top, width, height, frame)) return FOT_ERR_BAD_POINTS;
  const FotModelSet* models = fotActiveModels();
  if (!models) return FOT_ERR_NO_TRACKER;
  if (t->mode != mb.mode) change_model(t, mb.mode);
  if (code < 1 || code > 4) code = 1;
  const int32_t n = t->pointCount, S = t->normSize;

  SubMode sub = SubMode::kFresh;
  if (searchMode == FOT_MODE_REFINE) {
    sub = SubMode::kRefine;
    code = 1;
  } else if (searchMode == FOT_MODE_TRACK && t->tracking) {
    sub = SubMode::kFollow;
  } else if (searchMode != FOT_MODE_TRACK) {
    t->tracking = 0;
  }

  int32_t box[4] = {left, top, width, height};
  if (sub == SubMode::kFresh) {
    t->roll = 0.0f;
  } else if (sub == SubMode::kFollow) {
    int32_t sq[4] = {left, top, width, height};
    get_rect(t->workShape, t->meanShapes[code - 1], n, S, S, sq);
    const int32_t prevSide = t->cropH;
    box[0] = sq[0] * prevSide / S + t->cropX;
    box[1] = sq[1] * prevSide / S + t->cropY;
    box[2] = box[3] = sq[2] * prevSide / S;
  } else {
    if (!check_pnts_in(output, n) || !PointsNearFrame(output, n, frame)) return FOT_ERR_BAD_POINTS;
    for (int32_t i = 0; i < 2 * n; ++i) t->workShape[i] = t->outputShape[i] = float(output[i]);
    t->tracking = 1;
    get_rotagl(t->workShape, n, &t->roll);
    get_rotamat(-t->roll, S, S, t->matrix);
    int32_t sq[4] = {left, top, width, height};
    get_rect(t->workShape, t->meanShapes[0], n, S, S, sq);
    if (sq[2] == 0 || sq[3] == 0) return FOT_ERR_BAD_POINTS;
    float inSquare[2 * FOT_MAX_POINTS];
    // The caller's points may lie anywhere: 64-bit products cannot overflow.
    for (int32_t i = 0; i < n; ++i) {
      inSquare[2 * i] = float(int64_t(S) * (int64_t(output[2 * i]) - sq[0]) / sq[2]);
      inSquare[2 * i + 1] = float(int64_t(S) * (int64_t(output[2 * i + 1]) - sq[1]) / sq[3]);
    }
    affine_shape(t->previousUpright, inSquare, n, t->matrix);
    memcpy(box, sq, sizeof(box));
  }
  get_rotamat(t->roll, S, S, t->matrix);

  // Start shape: the upright mean, moved toward the previous shape when followed.
  init_points(t->workShape, t->initialShape, n);
  if (t->tracking) {
    if (mb.outline39) {
      float yawInput[2 * FOT_YAW_POINTS];
      for (int32_t i = 0; i < FOT_YAW_POINTS; ++i) {
        yawInput[2 * i] = t->previousUpright[2 * kYawPoints[i]];
        yawInput[2 * i + 1] = t->previousUpright[2 * kYawPoints[i] + 1];
      }
      const int32_t k = YawShift(predict_yaw(yawInput, FOT_YAW_POINTS));
      if (sub == SubMode::kFollow && k != 0) affine_pnts_xy(t->workShape, t->previousUpright, n, mb.fitWeights);
      for (int32_t i = 0; i < n; ++i) t->workShape[2 * i] += float(k);
    } else if (sub == SubMode::kFollow) {
      affine_pnts_xy(t->workShape, t->previousUpright, n, mb.fitWeights);
    }
  }

  // Normalised, upright face and its gradients.
  int32_t crop[4] = {t->cropX, t->cropY, t->cropW, t->cropH};
  int32_t bounds[4];
  float scale = 1.0f;
  // An upright face is cropped (and, when followed, rotated) only where the gradient
  // reads it; a turned one is turned from the whole crop.
  const bool onDemand = code == 1;
  FotImage* cropImage = t->tracking ? t->workImage : t->grayImage;
  FotCropPlan plan;
  const int32_t r = onDemand ? norm_face_plan(cropImage, frame, box[0], box[1], box[2], box[3], crop, &scale,
                                              t->tracking, code, bounds, &plan)
                             : norm_face(t->grayImage, frame, box[0], box[1], box[2], box[3], S, crop, &scale,
                                         t->tracking, code, bounds);
  if (r == FOT_ERR_BAD_POINTS) return r;
  t->cropX = crop[0], t->cropY = crop[1], t->cropW = crop[2], t->cropH = crop[3];
  if (r != 0) return r;
  const size_t squareBytes = size_t(S) * size_t(S);
  if (code != 1) {
    rota_img(t->workImage, t->grayImage, code);
    memcpy(t->grayImage->data, t->workImage->data, squareBytes);
  }
  if (t->tracking && !onDemand) {
    memcpy(t->workImage->data, t->grayImage->data, squareBytes);
    affine_image(t->grayImage, t->workImage, t->matrix);
  }
  // The gradient is computed only where the descriptors read it, block by block.
  memset(t->gradientDone, 0, 3 * FOT_GRADIENT_BLOCKS);
  // Descriptors of points whose patch stays put are kept from the stage before.
  FotDescriptorCorners held;
  memset(&held, 0, sizeof held);
  GrayOnDemand gray{t->grayImage, &plan, t->grayDone, t->tracking ? t->workImage : nullptr, t->workDone, {}};
  memcpy(gray.matrix, t->matrix, sizeof gray.matrix);
  const FotGrayPrepare prepare = onDemand ? PrepareGray : nullptr;

  // Regression.
  if (mb.outline39) {
    const int16_t* set = sub == SubMode::kFresh ? models->start39 : models->follow39;
    for (int32_t s = 0; s < FOT_STAGES; ++s) t->stageMatrices[s] = set + size_t(s) * 78 * 2809;
  }
  for (int32_t s = 0; s < FOT_STAGES; ++s) {
    cal_gradient_for_shape(t->grayImage, t->magnitudeImage, t->orientationImage, t->orientationTable, t->workShape, n,
                           t->patchSize, t->gradientDone, prepare, &gray);
    extract_sifts_reusing(t->workShape, n, t->patchSize, t->magnitudeImage, t->orientationImage, t->features,
                          t->descriptor, &held, 0);
    if (g_observer) g_observer(g_observerContext, t, s, scale);
    memset(t->rawOffsets, 0, size_t(2 * n) * sizeof(int32_t));
    cal_offsets(t->stageMatrices[s], t->features, t->rawOffsets, n);
    for (int32_t i = 0; i < 2 * n; ++i) t->offsets[i] = float(t->rawOffsets[i]) * (1.0f / 4194304.0f);
    update_points(t->workShape, t->offsets, n);
  }

  // Confidence.
  if (searchMode == FOT_MODE_TRACK || searchMode == FOT_MODE_REFINE) {
    init_points(t->previousUpright, t->workShape, n);
    cal_gradient_for_shape(t->grayImage, t->magnitudeImage, t->orientationImage, t->orientationTable,
                           t->workShape + 2 * mb.scoreFirst, mb.scorePoints, t->patchSize, t->gradientDone, prepare,
                           &gray);
    extract_sifts_reusing(t->workShape + 2 * mb.scoreFirst, mb.scorePoints, t->patchSize, t->magnitudeImage,
                          t->orientationImage, t->features, t->descriptor, &held, mb.scoreFirst);
    if (g_observer) g_observer(g_observerContext, t, FOT_STAGES, scale);
    get_socre(t->features, t->scoreWeights, mb.scoreValues, &t->score);
    if (mb.doubleScore) t->score *= 2.0f;
  }

  // Back to the image, smoothed against the previous frame when followed.
  if (t->tracking) {
    affine_shape(t->workShape, t->workShape, n, t->matrix);
    init_points(t->previousOutput, t->outputShape, n);
  }
  check_mouth_pnt(t->workShape, n);
  if (code != 1) rota_shape(t->workShape, t->workShape, n, S, S, code);
  const float cropX = float(t->cropX), cropY = float(t->cropY);
  norm_points(t->workShape, t->outputShape, n, cropX, cropY, scale);
  if (t->tracking && sub != SubMode::kRefine) {
    const float f = float(mb.smoothScale * t->cropH / S);
    avg2pnts(t->previousOutput, t->outputShape, n, t->outputShape, f, code, 0);
    norm_pointsback(t->outputShape, t->workShape, n, cropX, cropY, scale);
  }

  // Upright shape and roll for the next call.
  if (!(mb.outline39 && code == 1 && !t->tracking)) {
    if (code != 1) rota_shape(t->workShape, t->workShape, n, S, S, InverseTurn(code));
    get_rotamat(-t->roll, S, S, t->matrix);
    affine_shape(t->previousUpright, t->workShape, n, t->matrix);
  }
  float roll = 0.0f;
  get_rotagl(t->workShape, n, &roll);
  if (!mb.outline39 || fabsf(roll - t->roll) > 0.04f) t->roll = roll;
  get_rotamat(t->roll, S, S, t->matrix);
  if (code != 1) rota_shape(t->workShape, t->workShape, n, S, S, code);

  // Decision and output.
  int32_t bound[4] = {0, 0, 0, 0};
  get_shape_bound(t->outputShape, n, bound);
  bool lost = false, nearest = false;
  if (!t->tracking || (bound[2] > 9 && bound[3] > 9)) {
    if (searchMode == FOT_MODE_TRACK) {
      if (t->score > mb.threshold) {
        nearest = mb.outline39;
        t->tracking = 1;
      } else {
        lost = true;
      }
    }
  } else {
    t->score = 0.15f;
    lost = searchMode == FOT_MODE_TRACK;
  }
  int32_t result = FOT_OK;
  if (lost) {
    memset(output, 0, size_t(2 * n) * sizeof(int32_t));
    memset(t->previousUpright, 0, size_t(2 * n) * sizeof(float));
    t->tracking = 0;
    result = FOT_ERR_LOST;
  } else {
    for (int32_t i = 0; i < 2 * n; ++i)
      output[i] = int32_t(floorf(nearest ? t->outputShape[i] + 0.5f : t->outputShape[i]));
  }
  bound_output(output, n, 0, 0, frame->width - 1, frame->height - 1);
  return result;
}

}  // namespace

extern "C" {

void fotSetStageObserverForTesting(FotStageObserver observer, void* context) {
  g_observer = observer;
  g_observerContext = context;
}

int32_t fot_tracking(MMemMgr, FotTracker* tracker, const FotFrame* frame, int32_t left, int32_t top,
                     int32_t width, int32_t height, int32_t orientation, int32_t searchMode, int32_t* output) {
  return RunStep(tracker, frame, left, top, width, height, orientation, searchMode, output, kMember39);
}

int32_t fot_tracking_simple(MMemMgr, FotTracker* tracker, const FotFrame* frame, int32_t left, int32_t top,
                            int32_t width, int32_t height, int32_t orientation, int32_t searchMode,
                            int32_t* output) {
  return RunStep(tracker, frame, left, top, width, height, orientation, searchMode, output, kMember10);
}

int32_t fot_tracking_5pnts(MMemMgr, FotTracker* tracker, const FotFrame* frame, int32_t left, int32_t top,
                           int32_t width, int32_t height, int32_t orientation, int32_t searchMode,
                           int32_t* output) {
  return RunStep(tracker, frame, left, top, width, height, orientation, searchMode, output, kMember5);
}

}  // extern "C"
