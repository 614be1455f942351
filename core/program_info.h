// The command line of the programs, which take no arguments, answered before the program touches
// the terminal or the hardware:
//
//   -h, --help      the usage text on standard output, status 0
//   -V, --version   name, version and hardware on standard output, status 0
//   anything else   one line on standard error naming the argument, status 2
//
// Only the first argument is looked at: the program ends on it either way. An answer that
// cannot be written whole (a full disk, a closed pipe) ends the program with a line on standard
// error and status 1, so a caller never takes a cut answer for a good one.
#pragma once

#include <string>
#include <string_view>

// Returns when there is no argument; ends the program otherwise.
void AnswerCommandLine(int argc, char** argv, std::string_view program, std::string_view purpose);

// For a program with options of its own: its answer to a request for help or the version,
// written whole with status 0, or status 1 and a line on standard error when it cannot be.
[[noreturn]] void Answer(std::string_view program, std::string_view text);
// The answer to --version: name, version and the build's hardware.
std::string VersionText(std::string_view program);

// For a program with options of its own: a wrong command line, said in one line on standard error
// ("sensorlog: WHY (see sensorlog --help)"), status 2.
[[noreturn]] void RefuseCommandLine(std::string_view program, std::string_view why);
// The same for what getopt_long (with opterr 0 and ':' first in its short options) found wrong:
// id ':' for an option without its value, anything else for an unknown option. The option is
// named as it stood, quoted; a value after '=' is left out, as it may be a password.
[[noreturn]] void RefuseGetoptError(std::string_view program, int id, char** argv);
