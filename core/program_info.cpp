/*
 * Each answer or refusal here ends the process through std::exit, so control comes back to a
 * caller only from AnswerCommandLine without arguments. Text that was asked for goes through
 * Answer, which writes it whole or turns the errno value into a message and a different status.
 * Refusals go to standard error with the usage status, and RefuseGetoptError only builds the
 * reason that RefuseCommandLine prints.
 */
#include "core/program_info.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/exit_status.h"
#include "core/build_facts.h"
#include "core/counting.h"
#include "core/quoted_text.h"

namespace {

std::string UsageText(const std::string& name, std::string_view purpose) {
  return "Usage: " + name + " [-h | --help | -V | --version]\n" + std::string(purpose) +
         "\n"
         "The program takes no other arguments; it runs on the terminal it is started from.\n"
         "Hardware: " KIT_HARDWARE ".\n" +
         CountingHelpText() + "See the manual page " + name + "(1).\n";
}

// Standard output whole, or the reason it could not be written.
int WriteAllToStandardOutput(std::string_view text) {
  while (!text.empty()) {
    // write bypasses stdio's buffer, so a failure shows here and not in a flush during exit.
    const ssize_t written = write(STDOUT_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    // A write may take only part: if 4 of 10 bytes went out, the next round offers the other 6.
    text.remove_prefix(static_cast<size_t>(written));
  }
  return 0;
}

}  // namespace

void Answer(std::string_view program, std::string_view text) {
  // A closed pipe is an error to report, not a signal to die of.
  std::signal(SIGPIPE, SIG_IGN);
  if (const int error = WriteAllToStandardOutput(text)) {
    // A string_view need not end in a null byte, so its length goes along as the precision, which
    // printf takes as an int.
    std::fprintf(stderr, "%.*s: write error: %s\n", static_cast<int>(program.size()),
                 program.data(), std::strerror(error));
    std::exit(EXIT_NOT_DONE);
  }
  std::exit(EXIT_DONE);
}

std::string VersionText(std::string_view program) {
  return std::string(program) + " " KIT_VERSION " (" KIT_HARDWARE ")\n";
}

void AnswerCommandLine(int argc, char** argv, std::string_view program, std::string_view purpose) {
  // This also covers an argc of 0, where argv[1] must not be read.
  if (argc < 2) return;
  const std::string_view argument = argv[1];
  const std::string name(program);
  // Answer does not return, so only an unrecognised argument reaches the error below.
  if (argument == "-h" || argument == "--help") Answer(name, UsageText(name, purpose));
  if (argument == "-V" || argument == "--version") {
    Answer(name, VersionText(name));
  }
  std::fprintf(stderr, "%s: unknown argument %s; see '%s --help'\n", name.c_str(),
               QuotedText(argument, '\'').c_str(), name.c_str());
  std::exit(EXIT_USAGE);
}

void RefuseCommandLine(std::string_view program, std::string_view why) {
  std::fprintf(stderr, "%.*s: %.*s (see %.*s --help)\n", static_cast<int>(program.size()),
               program.data(), static_cast<int>(why.size()), why.data(),
               static_cast<int>(program.size()), program.data());
  std::exit(EXIT_USAGE);
}

void RefuseGetoptError(std::string_view program, int id, char** argv) {
  // getopt_long has already stepped optind past an unknown long option or one lacking its value.
  const std::string_view given = argv[optind - 1];
  if (id == ':') RefuseCommandLine(program, QuotedText(given, '"') + " needs a value");
  // A short option has no name of its own in argv when it stands in a cluster ("-xv").
  const std::string option = optopt != 0 ? std::string("-") + static_cast<char>(optopt)
                                         : std::string(given.substr(0, given.find('=')));
  RefuseCommandLine(program, "unknown option " + QuotedText(option, '"'));
}
