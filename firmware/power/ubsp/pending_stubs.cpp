// Temporary versions of the image's parts not built yet (none at the moment).
#include "pending_stubs.h"
