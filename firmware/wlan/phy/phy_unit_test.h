// The PHY's console commands (the debug console's table names them): register reads
// and writes of the PHY and the RF block, and a PHY start with or without the
// power-on calibration. Called as handler(argc, argv, argn): argn holds the
// arguments' numeric values, argn[0] the command's.
#pragma once

#include <cstdint>

void cliPhyTestRead(uint32_t argc, char** argv, const uint32_t* argn);
void cliPhyTestWrite(uint32_t argc, char** argv, const uint32_t* argn);
void cliPhyTestStart(uint32_t argc, char** argv, const uint32_t* argn);
void cliPhyTestSetChannel(uint32_t argc, char** argv, const uint32_t* argn);
void cliPhyTestRunUnitTest(uint32_t argc, char** argv, const uint32_t* argn);
void cliPhyTestRfRead(uint32_t argc, char** argv, const uint32_t* argn);
void cliPhyTestRfWrite(uint32_t argc, char** argv, const uint32_t* argn);
