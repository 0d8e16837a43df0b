// Services the power drivers call that are not built yet, with their final names
// and signatures. Each temporary version records the call and succeeds. Nothing is
// pending at present.
#pragma once

#include <cstdint>

#include "npa.h"
