// Writing "udaj" so that it is never left empty or half written: the new values go to a fresh
// temporary file beside it, which replaces "udaj" only once it is complete and on the disk.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// The file as written: each value as its shortest decimal text followed by one TAB.
std::string CalibrationText(const std::array<int32_t, 6>& values);

// Checks that "udaj" can be replaced, removes temporary files that killed runs left behind, and
// creates the temporary file; a failure ends the program through the host's failure road with the
// operating system's code (5 for a read-only "udaj"). From here on every road out of the program
// removes the temporary file unless it has replaced "udaj".
void OpenCalibrationForWriting();

// Writes Calibration to the temporary file, flushes it to the disk, closes it and puts it in
// place of "udaj". A failure ends the program through the host's failure road (101 for a full
// disk).
void WriteCalibration();
