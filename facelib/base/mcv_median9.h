// The median of nine by a fixed network of 19 compare-exchange steps, for single
// samples and for vectors of them alike: Sort(a, b) leaves the smaller in a.
#ifndef FACELIB_BASE_MCV_MEDIAN9_H
#define FACELIB_BASE_MCV_MEDIAN9_H

namespace mcv_median {

template <typename V, typename Sort>
inline V Median9(V p0, V p1, V p2, V p3, V p4, V p5, V p6, V p7, V p8, Sort sort) {
  sort(p1, p2); sort(p4, p5); sort(p7, p8);
  sort(p0, p1); sort(p3, p4); sort(p6, p7);
  sort(p1, p2); sort(p4, p5); sort(p7, p8);
  sort(p0, p3); sort(p5, p8); sort(p4, p7);
  sort(p3, p6); sort(p1, p4); sort(p2, p5);
  sort(p4, p7); sort(p4, p2); sort(p6, p4);
  sort(p4, p2);
  return p4;
}

}  // namespace mcv_median

#endif
