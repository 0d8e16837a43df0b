// Views of a frame for the tracker's search: the whole frame, the mid-scale
// view, the fine central view and the four side regions, zoomed into the grey
// image and its coarse chroma, with the search mask of full detections.
#ifndef FACELIB_TRACK_VFT_VIEW_H
#define FACELIB_TRACK_VFT_VIEW_H

#include <stdint.h>

#include "vft_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { VFT_VIEW_WHOLE, VFT_VIEW_MID, VFT_VIEW_FINE, VFT_VIEW_SIDE };

// The builders of the four views, each serving every accepted format.
void vftZoomAndToGray(TrackState* st, TrackFaceList* list);
void vftZoomMideScaleImage(TrackState* st, TrackFaceList* list);
void vftCropFineSearchingRegion(TrackState* st, TrackFaceList* list);
void vftCropFineSearchingSidesRegion(TrackState* st, TrackFaceList* list);
// Runs the builder of the state's view mode.
void vftBuildView(TrackState* st, TrackFaceList* list);

// Colour zoom of the whole frame into the working Y, U and V planes at the
// engine zoom; for 16-bit frames into the grey image and coarse chroma
// (dst_grey set), as their whole-frame view needs.
void vftZoomWorkingPlanes(TrackState* st, int32_t into_grey);

// 1 when the face list counts as full for the search mask.
int32_t vftListFullForMask(const TrackState* st, const TrackFaceList* list);

#ifdef __cplusplus
}
#endif

#endif
