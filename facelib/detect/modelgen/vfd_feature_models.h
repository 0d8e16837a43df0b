// Writer of the feature locators' stored cascades (facelib/features): the
// stump cascade of the face search (vfFaceModel, the first 12 stages of the
// trained frontal cascade) and the lookup-table cascade of the open eye (cascade_open_eye_twistkit, the first 8
// stages of the trained eye cascade). The formats are described in
// facelib/features/CASCADES.md.
#ifndef FACELIB_DETECT_MODELGEN_VFD_FEATURE_MODELS_H
#define FACELIB_DETECT_MODELGEN_VFD_FEATURE_MODELS_H

#include <cstdint>
#include <string>
#include <vector>

#include "vfd_haar_xml.h"

namespace vfdmodel {

std::vector<uint8_t> EncodeStumpCascade(const XmlCascade& x, size_t stages);
// A cascade of `sizes` stages with two_rect_total two-rectangle stumps whose every
// stage rejects (the never-firing nose and mouth cascades the tests install).
std::vector<uint8_t> PlaceholderStumpCascade(int width, int height, const std::vector<int>& sizes,
                                             int two_rect_total);
// Fails (with the reason) when a stump fits none of the five table kinds.
bool EncodeLutCascade(const XmlCascade& x, size_t stages, std::vector<uint8_t>* out,
                      std::string* error);

// Writes OUT_DIR/vmfb_haar_models.cpp and OUT_DIR/ecl_eye_model.cpp from the
// trained cascades in cascade_dir.
bool WriteFeatureModels(const std::string& cascade_dir, const std::string& out_dir,
                        std::string* error);

}  // namespace vfdmodel

#endif
