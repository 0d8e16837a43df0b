// The clock driver's start-up entry: attaches the clock device once, which
// initialises the driver, its clocks and its power resources.
#pragma once

void Clocks(void);
