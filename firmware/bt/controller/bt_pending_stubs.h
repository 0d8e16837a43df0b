// The former name of bt_services.h, kept while the link manager's sources include it.
#pragma once
#include "bt_services.h"
