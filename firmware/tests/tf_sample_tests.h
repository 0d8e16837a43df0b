// The ten sample tests the diag front end registers when "sample_tests" is set.
#pragma once

#include "daltf.h"

constexpr uint32_t TF_SAMPLE_TEST_COUNT = 10;
extern const TF_TestCase* const tf_sample_tests[TF_SAMPLE_TEST_COUNT];
