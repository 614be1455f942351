// The answers to --help and --version, given before the program touches the terminal or the
// hardware. Every other argument is ignored: the programs take none.
#pragma once

#include <string_view>

// Ends the program with status 0 after the usage text or the version when the first argument
// asks for one; returns otherwise.
void AnswerInformationRequest(int argc, char** argv, std::string_view program,
                              std::string_view purpose);
