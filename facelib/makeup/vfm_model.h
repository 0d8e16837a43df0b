// The makeup model record: a template image with its key points. The record
// borrows the caller's pixels and points; setters copy only the record.
#ifndef FACELIB_MAKEUP_VFM_MODEL_H
#define FACELIB_MAKEUP_VFM_MODEL_H

#include "vfm_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ModelImage {
  InteriorImg img;  // format 0: no model
  Point* pKeyPts;
  int32_t lKeyPtsNum;
} ModelImage;

// Result codes of the makeup effects and the engine.
enum {
  VFM_ERR_LIPMODE = -4,         // bad lip mode or empty curve
  VFM_ERR_SIZE = -102,          // size or format mismatch
  VFM_ERR_NOPTS = -1203,        // the key points a getter needs are not set
  VFM_ERR_MODEL_IRIS = -1501,   // iris model not gray
  VFM_ERR_MODEL_FMT = -1502,    // model in a format the effect cannot draw
  VFM_ERR_MODEL_NONE = -1504,   // no eye model
  VFM_ERR_MODEL_CNT = -1505,    // model plane count
  VFM_ERR_MODEL_UNSET = -1506,  // the effect's model slot is empty
  VFM_ERR_COLOR_CNT = -1507,    // colour count out of range
};

#ifdef __cplusplus
}
#endif

#endif
