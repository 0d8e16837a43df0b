// Teacher annotation of real photos: faces found by a HOG face detector and
// their 68 points by a trained shape predictor, both from Debian's dlib packages
// (see ../NOTICES.md). Writes one line per face:
//   <image> <face> <left> <top> <right> <bottom> <x0> <y0> ... <x67> <y67>
// in the image's pixels.
//   fot_annotate <shape_predictor_68.dat> <image>...
#include <stdio.h>
#include <stdlib.h>

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/opencv.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s <shape_predictor_68.dat> <image>...\n", argv[0]);
    return 2;
  }
  dlib::shape_predictor predictor;
  try {
    dlib::deserialize(argv[1]) >> predictor;
  } catch (const std::exception& e) {
    fprintf(stderr, "cannot read %s: %s\n", argv[1], e.what());
    return 1;
  }
  dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
  const char* up = getenv("FOT_ANNOTATE_UPSAMPLE");
  const unsigned upsample = up ? unsigned(atoi(up)) : 1u;
  for (int a = 2; a < argc; ++a) {
    cv::Mat grey = cv::imread(argv[a], cv::IMREAD_GRAYSCALE);
    if (grey.empty()) {
      fprintf(stderr, "cannot read %s\n", argv[a]);
      continue;
    }
    // Small photos (FOT_ANNOTATE_MIN_SIDE, default 0: none) are first enlarged by
    // whole factors until their shorter side reaches it; points and boxes are
    // written in the photo's own pixels, rounded to nearest.
    const char* ms = getenv("FOT_ANNOTATE_MIN_SIDE");
    const int minSide = ms ? atoi(ms) : 0;
    int factor = 1;
    while (minSide > 0 && std::min(grey.cols, grey.rows) * factor < minSide) ++factor;
    if (factor > 1) cv::resize(grey, grey, cv::Size(), factor, factor, cv::INTER_CUBIC);
    dlib::cv_image<unsigned char> image(grey);
    // Enlarged as often as asked (FOT_ANNOTATE_UPSAMPLE, default 1: faces from about 40 px).
    const std::vector<dlib::rectangle> faces = detector(image, upsample);
    auto back = [factor](long v) { return long(lround(double(v) / factor)); };
    int index = 0;
    for (const dlib::rectangle& r : faces) {
      const dlib::full_object_detection shape = predictor(image, r);
      if (shape.num_parts() != 68) continue;
      printf("%s %d %ld %ld %ld %ld", argv[a], index++, back(r.left()), back(r.top()), back(r.right()),
             back(r.bottom()));
      for (unsigned long i = 0; i < 68; ++i) printf(" %ld %ld", back(shape.part(i).x()), back(shape.part(i).y()));
      printf("\n");
    }
  }
  return 0;
}
