#include "pending_stubs.h"
