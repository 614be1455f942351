// The files of sensorlog's MQTT settings (the password file, the CA file), read with a bound:
// a file that never ends, such as /dev/zero, is refused at its bound instead of filling the
// memory, and a FIFO that nobody writes is waited for only until a stop.
#pragma once

#include <cstddef>
#include <string>

// What ReadSettingsFile takes of a file.
enum class SettingsPart { kFirstLine, kWhole };

// The first line (without its line end) or the whole of the file at path, which what names in
// messages ("the MQTT password file"). A file that cannot be read ends the program with the code
// of the operating system's error, one whose part is longer than limit bytes with status 2 and
// the bound named; a stop during any wait ends it with a stop's status and no message.
std::string ReadSettingsFile(const std::string& path, const std::string& what, size_t limit,
                             SettingsPart part);
