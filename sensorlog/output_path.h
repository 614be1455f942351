// The name of sensorlog's output file at a given time: --output may hold strftime fields, such as
// COM1-%Y-%m.csv for a file a month, filled in from the record's time in UTC, the time the
// records themselves are written in, so a file holds the records whose times its name gives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// pattern with its fields (%Y, %m, %d, %H, ..., %% for a percent sign) filled in from time_ns in
// UTC; pattern itself when it has no field. Nothing when the name is longer than a path can be
// (PATH_MAX, its NUL included): the expansion stops there, whatever widths the fields ask for.
std::optional<std::string> OutputPathAt(const std::string& pattern, int64_t time_ns);
