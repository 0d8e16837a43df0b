// The platform drivers of this library joining the image's driver list; the image
// calls it before the system layer starts.
#pragma once

void power_register_drivers(void);
