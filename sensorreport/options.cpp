#include "sensorreport/options.h"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>

#include "base/exit_status.h"
#include "core/program_info.h"
#include "core/quoted_text.h"

namespace {

[[noreturn]] void ShowUsage() {
  Answer("sensorreport",
         "Usage: sensorreport [--title TEXT] --output FILE.html CSV|FOLDER|'PATTERN'...\n"
         "       sensorreport --help | --version\n"
         "Writes the records of sensorlog's CSV files as one self-contained HTML page: the\n"
         "latest record, plots of the last 24 hours and 7 days, and the last 31 days' highs\n"
         "and lows; one section per port, its files (monthly, rotated: a folder or a pattern\n"
         "gives those named *.csv, *.csv.N, *.csv-N) read together in the order of time.\n"
         "Times are shown in local time (TZ).\n"
         "\n"
         "  --title TEXT          the page's title (default: Weather at the sensor box)\n"
         "  --output FILE.html    the page, replaced whole once it is written (required)\n"
         "\n"
         "Exit status: 0 the page was written; 1 it could not be written; 2 a wrong command\n"
         "line; 3 a CSV file is missing or cannot be read; 4 a file is not sensorlog's CSV;\n"
         "255 stopped by SIGTERM, SIGINT or SIGHUP (the old page is left as it was).\n"
         "See the manual page sensorreport(1).\n");
}

enum OptionId { kTitle = 1, kOutput, kHelp, kVersion };

}  // namespace

void RefuseUsage(const std::string& why) {
  std::fprintf(stderr, "sensorreport: %s (see sensorreport --help)\n", why.c_str());
  std::exit(EXIT_USAGE);
}

ReportOptions ParseOptions(int argc, char** argv) {
  static const option LONG_OPTIONS[] = {
      {"title", required_argument, nullptr, kTitle},
      {"output", required_argument, nullptr, kOutput},
      {"help", no_argument, nullptr, kHelp},
      {"version", no_argument, nullptr, kVersion},
      {nullptr, 0, nullptr, 0},
  };
  ReportOptions options;
  opterr = 0;  // the messages below are ours
  for (;;) {
    const int id = getopt_long(argc, argv, ":hV", LONG_OPTIONS, nullptr);
    if (id == -1) break;
    switch (id) {
      case kTitle:
        options.title = optarg;
        if (options.title.empty()) RefuseUsage("--title needs a text");
        break;
      case kOutput:
        options.output = optarg;
        if (options.output.empty()) RefuseUsage("--output needs a file name");
        break;
      case 'h':
      case kHelp: ShowUsage();
      case 'V':
      case kVersion: Answer("sensorreport", VersionText("sensorreport"));
      case ':': RefuseUsage(std::string(argv[optind - 1]) + " needs a value");
      default:
        RefuseUsage("unknown option " +
                    QuotedText(optopt != 0 ? std::string("-") + static_cast<char>(optopt)
                                           : std::string(argv[optind - 1]),
                               '\''));
    }
  }
  if (options.output.empty()) RefuseUsage("--output FILE.html is required");
  for (int i = optind; i < argc; ++i) {
    if (argv[i][0] == '\0') RefuseUsage("a CSV file name is empty");
    options.files.emplace_back(argv[i]);
  }
  if (options.files.empty()) RefuseUsage("no CSV file given");
  return options;
}
