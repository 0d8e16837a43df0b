// Reader of trained stump cascades in the XML form that opencv-data ships
// (HAAR features, one split per weak classifier, upright rectangles only).
#ifndef FACELIB_DETECT_MODELGEN_VFD_HAAR_XML_H
#define FACELIB_DETECT_MODELGEN_VFD_HAAR_XML_H

#include <string>
#include <vector>

namespace vfdmodel {

struct XmlRect {
  int x, y, w, h;
  double weight;
};

struct XmlStump {
  std::vector<XmlRect> rects;  // the feature: sum of weight x rectangle sum
  double threshold;            // on the normalised feature value
  double left, right;          // leaf below the threshold, leaf at or above it
};

struct XmlStage {
  double threshold;  // the stage passes when its leaf sum reaches it
  std::vector<XmlStump> stumps;
};

struct XmlCascade {
  int width = 0, height = 0;
  std::vector<XmlStage> stages;
};

// Reads the cascade file; on failure returns false with the reason in *error.
bool ReadHaarXml(const std::string& path, XmlCascade* out, std::string* error);

// The comment block at the head of the file (its licence notice), or "".
std::string HaarXmlHeader(const std::string& path);

}  // namespace vfdmodel

#endif
