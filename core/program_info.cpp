#include "core/program_info.h"

#include <cstdio>
#include <cstdlib>
#include <string>

void AnswerInformationRequest(int argc, char** argv, std::string_view program,
                              std::string_view purpose) {
  if (argc < 2) return;
  const std::string_view request = argv[1];
  const std::string name(program);
  if (request == "--version") {
    std::printf("%s %s (%s)\n", name.c_str(), KIT_VERSION, KIT_HARDWARE);
  } else if (request == "--help") {
    std::printf(
        "Usage: %s [--help | --version]\n"
        "%.*s\n"
        "The program takes no other arguments; it runs on the terminal it is started from.\n"
        "Hardware: %s.\n"
        "See the manual page %s(1).\n",
        name.c_str(), static_cast<int>(purpose.size()), purpose.data(), KIT_HARDWARE, name.c_str());
  } else {
    return;
  }
  std::exit(0);
}
