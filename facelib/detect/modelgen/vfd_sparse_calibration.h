// Calibration of the sparse models converted from a trained cascade: for every
// classifier the point where its bin reaches 24 (in n f units of its own point
// value), for every stage its threshold, and the classifiers of a first stage
// trained to reject faceless windows, all fitted on real windows by
// vfd_sparse_calibrate. Stored as a text file with a checksum line, which the
// build reads and refuses when the checksum does not match.
#ifndef FACELIB_DETECT_MODELGEN_VFD_SPARSE_CALIBRATION_H
#define FACELIB_DETECT_MODELGEN_VFD_SPARSE_CALIBRATION_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "vfd_model_writer.h"

namespace vfdmodel {

struct SparseCalibration {
  std::vector<int32_t> thresholds;               // per stage
  std::vector<std::vector<int64_t>> boundaries;  // per stage, per stump in trained order
  // Trained classifiers (points, binning, tables) that replace the converted
  // stumps of stage 0; empty keeps them.
  std::vector<SparseClassifier> first;
};

// Calibrations by cascade file name, with the comment lines of the recipe.
struct CalibrationFile {
  std::vector<std::string> comments;  // without the leading "# "
  std::map<std::string, SparseCalibration> cascades;
};

// FNV-1a over the text.
uint32_t CalibrationChecksum(const std::string& text);

// The file's text with its checksum line last.
std::string FormatCalibration(const CalibrationFile& f);

// Parses the text; fails on a malformed line or a checksum that does not match.
bool ParseCalibration(const std::string& text, CalibrationFile* out, std::string* error);
bool ReadCalibration(const std::string& path, CalibrationFile* out, std::string* error);

}  // namespace vfdmodel

#endif
