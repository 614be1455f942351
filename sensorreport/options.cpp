/*
 * Turns the command line into ReportOptions, or ends the program with a message. ParseOptions
 * first walks the options, checking each value as it comes but only noting the units. After the
 * walk it applies the preset, then the temperature and wind units over it, and last converts the
 * degree-day base with the temperature unit that resulted. That makes the result independent of
 * the order in which the unit options were given.
 */
#include "sensorreport/options.h"

#include <getopt.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/exit_status.h"
#include "core/program_info.h"
#include "core/quoted_text.h"

namespace {

// The paragraph of --help on the exit statuses, each the program's own.
std::string ExitStatuses() {
  const auto s = [](int status) { return std::to_string(status); };
  // The numbers are taken from the EXIT_ constants, so the help cannot fall out of step with them.
  return "Exit status: " + s(EXIT_DONE) + " the page was written; " + s(EXIT_NOT_DONE) +
         " it or a climate summary could not be\nwritten; " + s(EXIT_USAGE) +
         " a wrong command line; " + s(EXIT_CANNOT_READ) +
         " a CSV file is missing or cannot be read; " + s(EXIT_NOT_CSV) +
         " a\nfile is not sensorlog's CSV; " + s(EXIT_NO_RECORDS) +
         " no record could be read, while rows or files were\nskipped; " + s(EXIT_STOPPED) +
         " stopped by SIGTERM, SIGINT or SIGHUP (the old page is left as it was).\n";
}

[[noreturn]] void ShowUsage() {
  Answer("sensorreport",
         "Usage: sensorreport [--title TEXT] [--units PRESET] [--temperature-unit C|F]\n"
         "                    [--wind-unit UNIT] [--degree-day-base T] --output FILE.html\n"
         "                    CSV|FOLDER|'PATTERN'...\n"
         "       sensorreport --help | --version\n"
         "Writes the records of sensorlog's CSV files as one self-contained HTML page: the\n"
         "latest record, plots of the last 24 hours, 7 days, 30 days and year, and tables of\n"
         "the last 31 days, 12 months and the records, with a climate summary of each month\n"
         "and year as text beside it (FILE-2027-01.txt, FILE-2027.txt); one section per port,\n"
         "its files (monthly, rotated: a folder or a pattern gives those named *.csv,\n"
         "*.csv.N, *.csv-N) read together in the order of time. Times are shown in local\n"
         "time (TZ).\n"
         "\n"
         "  --title TEXT          the page's title (default: Weather at the sensor box)\n"
         "  --output FILE.html    the page, replaced whole once it is written (required)\n"
         "  --cache FILE          keeps the figures over all records from page to page, so a\n"
         "                        page reads only the recent past and what is new\n"
         "  --units PRESET        si (°C, m/s: the default), metric (°C, km/h) or us (°F, mph)\n"
         "  --temperature-unit U  C or F, over the preset\n"
         "  --wind-unit U         m/s, km/h, mph, kn or bft (Beaufort), over the preset\n"
         "  --degree-day-base T   the degree-days' base in the page's temperature unit\n"
         "                        (default: 18 in °C, 65 in °F)\n"
         "\n" +
             ExitStatuses() + "See the manual page sensorreport(1).\n");
}

// The values run from 1 to 9, so none meets the characters that getopt_long also returns here:
// ':', '?', 'h' and 'V'.
enum OptionId {
  kTitle = 1,
  kOutput,
  kCache,
  kUnits,
  kTemperatureUnit,
  kWindUnit,
  kDegreeDayBase,
  kHelp,
  kVersion
};

// A unit's name checked as it comes; applied over the preset once the command line is read.
std::string_view UnitName(std::string_view option, const char* value, const char* names,
                          const std::optional<Units>& known) {
  // known is the outcome of a lookup, used only as a yes or no; the name is kept and looked up
  // again after the loop. The view returned points into argv, which outlives it.
  if (!known) RefuseUsage(std::string(option) + " " + QuotedText(value, '\'') + " is not " + names);
  return value;
}

// A base in the page's temperature unit; a temperature of the weather, so that its degree-days
// mean something.
double DegreeDayBase(const char* value) {
  char* end = nullptr;
  const double base = std::strtod(value, &end);
  // strtod takes an empty text as 0 with nothing left over, so that is tested apart; "18x" fails
  // because end stops at the x. NaN needs isfinite, since both comparisons are false for it.
  if (*value == '\0' || *end != '\0' || !std::isfinite(base) || base < -100 || base > 200) {
    RefuseUsage(std::string("--degree-day-base ") + QuotedText(value, '\'') +
                " is not a temperature from -100 to 200");
  }
  return base;
}

}  // namespace

void RefuseUsage(const std::string& why) { RefuseCommandLine("sensorreport", why); }

ReportOptions ParseOptions(int argc, char** argv) {
  static const option LONG_OPTIONS[] = {
      {"title", required_argument, nullptr, kTitle},
      {"output", required_argument, nullptr, kOutput},
      {"cache", required_argument, nullptr, kCache},
      {"units", required_argument, nullptr, kUnits},
      {"temperature-unit", required_argument, nullptr, kTemperatureUnit},
      {"wind-unit", required_argument, nullptr, kWindUnit},
      {"degree-day-base", required_argument, nullptr, kDegreeDayBase},
      {"help", no_argument, nullptr, kHelp},
      {"version", no_argument, nullptr, kVersion},
      {nullptr, 0, nullptr, 0},
  };
  ReportOptions options;
  std::string_view preset = "si";
  std::string_view temperature_unit;
  std::string_view wind_unit;
  std::optional<double> degree_day_base;  // in the page's temperature unit
  opterr = 0;                             // the messages below are ours
  for (;;) {
    // The leading colon makes a missing argument come back as ':' and not as '?', so the id tells
    // RefuseGetoptError which of the two it was.
    const int id = getopt_long(argc, argv, ":hV", LONG_OPTIONS, nullptr);
    if (id == -1) break;
    switch (id) {
      case kTitle:
        // A repeated option replaces the earlier value.
        options.title = optarg;
        if (options.title.empty()) RefuseUsage("--title needs a text");
        break;
      case kOutput:
        options.output = optarg;
        if (options.output.empty()) RefuseUsage("--output needs a file name");
        break;
      case kUnits:
        preset = UnitName("--units", optarg, UNITS_PRESET_NAMES, UnitsPreset(optarg));
        break;
      case kTemperatureUnit:
        temperature_unit = UnitName("--temperature-unit", optarg, TEMPERATURE_UNIT_NAMES,
                                    WithTemperatureUnit(SiUnits(), optarg));
        break;
      case kWindUnit:
        wind_unit =
            UnitName("--wind-unit", optarg, WIND_UNIT_NAMES, WithWindUnit(SiUnits(), optarg));
        break;
      case kDegreeDayBase: degree_day_base = DegreeDayBase(optarg); break;
      case kCache:
        options.cache = optarg;
        if (options.cache.empty()) RefuseUsage("--cache needs a file name");
        break;
      case 'h':
      // No break is needed: ShowUsage never returns, nor does Answer.
      case kHelp: ShowUsage();
      case 'V':
      case kVersion: Answer("sensorreport", VersionText("sensorreport"));
      default: RefuseGetoptError("sensorreport", id, argv);
    }
  }
  if (options.output.empty()) RefuseUsage("--output FILE.html is required");
  // The preset is "si" or a name that UnitName let through, so the lookup has a value.
  options.units = *UnitsPreset(preset);
  if (!temperature_unit.empty())
    options.units = *WithTemperatureUnit(options.units, temperature_unit);
  if (!wind_unit.empty()) options.units = *WithWindUnit(options.units, wind_unit);
  if (degree_day_base) {
    const ShownUnit& unit = options.units.temperature;
    // Undoes shown = °C * scale + offset: for °F, with scale 1.8 and offset 32, a base of 65 is
    // kept as (65 - 32) / 1.8, about 18.33. Without the option the base that came with the units
    // stands.
    options.units.degree_day_base_c = (*degree_day_base - unit.offset) / unit.scale;
  }
  // glibc's getopt_long has moved the operands behind the options by now (unless POSIXLY_CORRECT
  // is set), so files may stand before or between options.
  for (int i = optind; i < argc; ++i) {
    if (argv[i][0] == '\0') RefuseUsage("a CSV file name is empty");
    options.files.emplace_back(argv[i]);
  }
  if (options.files.empty()) RefuseUsage("no CSV file given");
  return options;
}
