/*
 * Turns sensorlog's command line into a checked Options, or ends the program with a message.
 * ReadCommandLine walks the arguments with getopt_long and hands each value to TakeOption, which
 * checks what can be judged alone and gathers the rest in a CommandLine. ParseOptions then settles
 * what depends on several options together: the port, the outputs, the simulated days and the MQTT
 * settings. Those steps wait until the whole line is read, because options may come in any order.
 * A refusal ends the program on the spot, so code after a check can rely on it.
 */
#include "sensorlog/options.h"

#include <getopt.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/exit_status.h"
#include "core/build_facts.h"
#include "core/counting.h"
#include "core/program_info.h"
#include "core/quoted_text.h"
#include "core/sensor.h"
#include "providers/provider.h"
#include "sensorlog/mqtt/mqtt_sink.h"
#include "sensorlog/schedule.h"

namespace {

constexpr char PURPOSE[] =
    "Records the temperature and the wind speed measured by the sensor box on a serial port,\n"
    "a record per interval, without a terminal. Where the driver's counters count, a record is\n"
    "measured through its interval (means and the gust); by the sampling loop it is one\n"
    "measurement.";

// An option with the value given, quoted as it came.
std::string Given(std::string_view option, std::string_view value) {
  // For --interval and 5x this gives --interval "5x", the opening of most refusals here.
  return std::string(option) + " " + QuotedText(value, '"');
}

// Callers count on this not returning: FormatOf ends in it without a return value, and the checks
// go on without an else.
[[noreturn]] void Refuse(const std::string& why) { RefuseCommandLine("sensorlog", why); }

// The text is put together at run time, because the port values come from the provider, and the
// MQTT note and the default queue length follow the build. An option added to LONG_OPTIONS has to
// be described here by hand.
[[noreturn]] void ShowUsage() {
  Answer(
      "sensorlog",
      std::string(
          "Usage: sensorlog --port N [--calibration FILE] [--interval SECONDS] [--count N]\n"
          "                 [--format csv|jsonl|prometheus] [--output FILE]\n"
          "                 [--csv FILE] [--jsonl FILE] [--prometheus FILE]\n"
          "                 [--mqtt URL [--station NAME] [--mqtt-ca FILE] [--mqtt-user NAME]\n"
          "                  [--mqtt-password-file FILE] [--mqtt-queue RECORDS]\n"
          "                  [--mqtt-spool DIR]]\n"
          "       sensorlog -h | --help | -V | --version\n") +
          PURPOSE +
          "\n"
          "\n"
          "  --port N              the port: " +
          TheProvider().port_values +
          " (required)\n"
          "  --calibration FILE    the six calibration counts (default: udaj in the current\n"
          "                        directory)\n"
          "  --interval SECONDS    a record at every multiple of SECONDS on the wall clock\n"
          "                        (default 60; 0: one record after the other)\n"
          "  --count N             end after N records (default 0: never)\n"
          "  --format FORMAT       csv (default), jsonl or prometheus\n"
          "  --output FILE         csv and jsonl: append the records to FILE (default: standard\n"
          "                        output); prometheus: replace FILE with each record (required);\n"
          "                        strftime fields in FILE take the record's time in UTC, so\n"
          "                        COM1-%Y-%m.csv gives a file a month\n"
          "  --csv FILE, --jsonl FILE, --prometheus FILE\n"
          "                        a further output of the same records in that format, each\n"
          "                        format to one file; standard output takes the records only\n"
          "                        without any file, or with --format\n"
          "  --mqtt URL            also publish each record to the MQTT broker at URL,\n"
          "                        mqtt://HOST[:PORT] or mqtts://HOST[:PORT] (TLS), with Home\n"
          "                        Assistant discovery" +
          (MqttInBuild() ? "" : " (not in this build: it was built without libmosquitto)") +
          "\n"
          "  --station NAME        the station in the MQTT topics (default: the host name)\n"
          "  --mqtt-ca FILE        TLS: trust the CA certificates in FILE (default: the system's)\n"
          "  --mqtt-user NAME      log in as NAME, with the password from --mqtt-password-file\n"
          "                        or the environment variable SENSORLOG_MQTT_PASSWORD\n"
          "  --mqtt-password-file FILE  the password: the first line of FILE\n"
          "  --mqtt-queue RECORDS  records kept while the broker is away (default " +
          std::to_string(DEFAULT_QUEUE_RECORDS) +
          ")\n"
          "  --mqtt-spool DIR      keep them on disk in DIR, so that the next run sends what\n"
          "                        this one could not (default: the service's state folder\n"
          "                        under systemd, else in memory only)\n"
          "  --simulate-days N     simulator builds only: the records of the N days up to now\n"
          "                        (back to 1970 at most), made at once on the simulated PC's\n"
          "                        own clock, which skips every wait (a week of minute records\n"
          "                        in seconds)\n"
          "  -h, --help            this text\n"
          "  -V, --version         the program's name, version and hardware\n"
          "\n"
          "SIGTERM, SIGINT and SIGHUP end the program after the record under way, with status 0;\n"
          "one measured through its interval ends at the gate under way, with the gates so far.\n"
          "Hardware: " KIT_HARDWARE ".\n" +
          CountingHelpText() + "See the manual page sensorlog(1).\n");
}

// A whole number of digits alone, no sign or blank, within the type's range.
template <typename Number>
bool ParseWhole(std::string_view text, Number& value) {
  // from_chars stops at the first character that is no digit, so the whole text counts as a number
  // only if it stops at the end: "60" passes, "60s" stops at the s and fails. A number too large
  // for the type sets error, as 4294967296 does for uint32_t.
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // The test for empty text comes first because front() must not be called on an empty view. On
  // false, value may already hold the leading digits (12 for "12x"), so callers must not use it.
  return !text.empty() && text.front() != '+' && error == std::errc{} && stop == end;
}

// Sets com_base and port together, so that the base address and the name in the records agree. A
// com_base still 0 after parsing is how ParseOptions knows that no port was given.
void SetPort(std::string_view value, Options& options) {
  // PortBaseOfKey gives 0 for a key that is no port. "2" therefore becomes the base of key '2' and
  // the name COM2, while "x" falls through to the refusal at the end.
  if (value.size() == 1 && PortBaseOfKey(static_cast<uint8_t>(value[0])) != 0) {
    options.com_base = PortBaseOfKey(static_cast<uint8_t>(value[0]));
    options.port = "COM" + std::string(value);
    return;
  }
  // A slash marks a device path, so a device in the current directory has to be written as ./name.
  if (value.find('/') != std::string_view::npos) {
    if (!TheProvider().use_device_for_com1(std::string(value))) {
      Refuse(Given("--port", value) +
             ": a device path needs the serial build; this one runs on a simulated PC, whose "
             "ports are 1 to 4");
    }
    // The device stands in for COM1, so the rest of the program sees COM1's base, and the records
    // carry that name and not the path.
    options.com_base = PortBaseOfKey('1');
    options.port = "COM1";
    return;
  }
  Refuse(Given("--port", value) + ": the port is " + TheProvider().port_values);
}

// The comparison is exact: "CSV" is refused.
RecordFormat FormatOf(std::string_view value) {
  for (const RecordFormat format : RECORD_FORMATS) {
    if (value == FormatName(format)) return format;
  }
  Refuse(Given("--format", value) + ": the format is csv, jsonl or prometheus");
}

// An empty name must not get through: in OutputChoice an empty pattern means standard output, so
// --csv "" would silently send the records there.
std::string FileName(std::string_view option, std::string_view value) {
  if (value.empty()) Refuse(std::string(option) + " needs a file name");
  return std::string(value);
}

// getopt_long returns these values in the same int as its own results and the short options. They
// run from 1 to 20, which keeps them clear of -1, 0, ':' (58), '?' (63), 'V' (86) and 'h' (104).
enum OptionId {
  kPort = 1,
  kCalibration,
  kInterval,
  kCount,
  kFormat,
  kOutput,
  kCsv,
  kJsonl,
  kPrometheus,
  kHelp,
  kVersion,
  kMqtt,
  kStation,
  kMqttCa,
  kMqttUser,
  kMqttPasswordFile,
  kMqttQueue,
  kMqttSpool,
  kMqttPassword,
  kSimulateDays,
};

// Each format goes to one file; that no file takes two is OutputFiles' (sensorlog/output_files.h),
// which tells the files apart by what they are, not by their names.
void CheckOutputs(const std::vector<OutputChoice>& outputs) {
  // Compares each pair once. The choice made from --format and --output must already be in the
  // list: with --csv a.csv --output b.csv, the second is CSV by default, and the two are refused
  // here.
  for (size_t i = 0; i < outputs.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (outputs[j].format == outputs[i].format) {
        Refuse(std::string("the ") + FormatName(outputs[i].format) +
               " records go to one file; give --" + FormatName(outputs[i].format) +
               " or --format " + FormatName(outputs[i].format) + " --output once");
      }
    }
  }
}

// The days must begin within what the records' times hold, nanoseconds since 1970 (so no more
// days than have passed since then, which 64-bit nanoseconds hold too), and hold a record.
void CheckSimulatedDays(Options& options) {
  constexpr int64_t DAY_NS = 86'400'000'000'000;
  const std::string days = Given("--simulate-days", std::to_string(options.simulate_days));
  // Must come before the division by interval_ns below.
  if (options.interval_ns == 0) Refuse("--simulate-days needs an interval of 1 second or more");
  // Whole days only; the division drops the day under way. This limit also keeps the product below
  // within 64 bits, since most_days times DAY_NS cannot exceed the clock's own value.
  const int64_t most_days = WallClock().now_ns() / DAY_NS;
  if (options.simulate_days > most_days) {
    Refuse(days + ": the days reach back before 1970; today they are at most " +
           std::to_string(most_days));
  }
  // The days' records, unless fewer are asked for; none would leave a run without an end.
  const uint64_t records = uint64_t{options.simulate_days} * uint64_t{DAY_NS} /
                           static_cast<uint64_t>(options.interval_ns);
  // Seven days at 60 seconds hold 604800 / 60 = 10080 records. One day at 100000 seconds holds
  // 86400 / 100000 = 0, and a count of 0 would mean for ever.
  if (records == 0) {
    Refuse(days + ": " + (options.simulate_days == 1 ? "one day holds" : "the days hold") +
           " no record at an interval of " + std::to_string(options.interval_ns / 1'000'000'000) +
           " seconds");
  }
  // With 10080 records in the days, --count 100 stays 100, while --count 20000 or no count becomes
  // 10080.
  if (options.count == 0 || options.count > records) options.count = records;
}

// Gives nothing when MQTT was not asked for. Without a URL, another MQTT option is refused rather
// than ignored, since the user evidently expected publishing.
std::optional<MqttSettings> MqttOf(const MqttArguments& mqtt) {
  if (!mqtt.url) {
    if (const char* lone = LoneMqttOption(mqtt))
      Refuse(std::string(lone) + " goes with --mqtt URL");
    return std::nullopt;
  }
  if (!MqttInBuild()) {
    Refuse(
        "--mqtt: this build of sensorlog has no MQTT output (it was built without libmosquitto)");
  }
  // MqttSettingsOf judges the MQTT values together; when it gives no settings, why is the text of
  // the refusal.
  std::string why;
  std::optional<MqttSettings> settings = MqttSettingsOf(mqtt, why);
  if (!settings) Refuse(why);
  return settings;
}

// The command line as given, before its parts are put together.
struct CommandLine {
  Options options;
  MqttArguments mqtt;
  // Both stay optional to keep "not given" apart from the defaults: PlaceStandardOutput adds an
  // output when either was given, even if it names the default format.
  std::optional<RecordFormat> format;  // --format
  std::optional<std::string> output;   // --output
};

// An option that takes a value, the value checked as far as it can be on its own.
void TakeOption(int id, std::string_view value, CommandLine& line) {
  // A repeated option overwrites the earlier value, except --csv, --jsonl and --prometheus, which
  // append, so that CheckOutputs can refuse a second file of one format.
  Options& options = line.options;
  MqttArguments& mqtt = line.mqtt;
  const auto add_output = [&options](RecordFormat format, std::string_view option,
                                     std::string_view value) {
    options.outputs.push_back({format, FileName(option, value)});
  };
  switch (id) {
    case kPort: SetPort(value, options); break;
    case kCalibration: options.calibration = FileName("--calibration", value); break;
    case kInterval: {
      uint32_t seconds = 0;
      if (!ParseWhole(value, seconds)) {
        Refuse(Given("--interval", value) +
               ": the interval is a whole number of seconds, 0 or more");
      }
      // The widest uint32_t, 4294967295 seconds, is about 4.3e18 ns and fits in int64_t (about
      // 9.2e18). The product must be taken in 64 bits, hence the conversion before it.
      options.interval_ns = int64_t{seconds} * 1'000'000'000;
      break;
    }
    case kCount:
      if (!ParseWhole(value, options.count)) {
        Refuse(Given("--count", value) +
               ": the count is a whole number of records, 0 (for ever) or more");
      }
      break;
    case kSimulateDays:
      // 0 is refused because in Options it means that the option was not given.
      if (!ParseWhole(value, options.simulate_days) || options.simulate_days == 0) {
        Refuse(Given("--simulate-days", value) + ": the days are a whole number, 1 or more");
      }
      break;
    case kFormat: line.format = FormatOf(value); break;
    case kOutput: line.output = FileName("--output", value); break;
    case kCsv: add_output(RecordFormat::kCsv, "--csv", value); break;
    case kJsonl: add_output(RecordFormat::kJsonl, "--jsonl", value); break;
    case kPrometheus: add_output(RecordFormat::kPrometheus, "--prometheus", value); break;
    // The MQTT values are stored unchecked; MqttOf has them checked once the line is complete.
    case kMqtt: mqtt.url = value; break;
    case kStation: mqtt.station = value; break;
    case kMqttCa: mqtt.ca_file = value; break;
    case kMqttUser: mqtt.user = value; break;
    case kMqttPasswordFile: mqtt.password_file = value; break;
    case kMqttQueue: mqtt.queue = value; break;
    case kMqttSpool: mqtt.spool = value; break;
    // Unlike the other refusals this one leaves out the value, which would put the password on
    // standard error.
    case kMqttPassword:
      Refuse(
          "--mqtt-password: the password never goes on the command line; put it into a "
          "file for --mqtt-password-file or into SENSORLOG_MQTT_PASSWORD");
  }
}

// Every option of the command line; ends the program on a wrong one, --help and --version.
CommandLine ReadCommandLine(int argc, char** argv) {
  static const option LONG_OPTIONS[] = {
      {"port", required_argument, nullptr, kPort},
      {"calibration", required_argument, nullptr, kCalibration},
      {"interval", required_argument, nullptr, kInterval},
      {"count", required_argument, nullptr, kCount},
      {"format", required_argument, nullptr, kFormat},
      {"output", required_argument, nullptr, kOutput},
      {"csv", required_argument, nullptr, kCsv},
      {"jsonl", required_argument, nullptr, kJsonl},
      {"prometheus", required_argument, nullptr, kPrometheus},
      {"help", no_argument, nullptr, kHelp},
      {"version", no_argument, nullptr, kVersion},
      {"mqtt", required_argument, nullptr, kMqtt},
      {"station", required_argument, nullptr, kStation},
      {"mqtt-ca", required_argument, nullptr, kMqttCa},
      {"mqtt-user", required_argument, nullptr, kMqttUser},
      {"mqtt-password-file", required_argument, nullptr, kMqttPasswordFile},
      {"mqtt-queue", required_argument, nullptr, kMqttQueue},
      {"mqtt-spool", required_argument, nullptr, kMqttSpool},
      // Spelt out so that it is neither taken for --mqtt-password-file nor echoed.
      {"mqtt-password", required_argument, nullptr, kMqttPassword},
      {"simulate-days", required_argument, nullptr, kSimulateDays},
      {nullptr, 0, nullptr, 0},
  };
  CommandLine line;
  opterr = 0;  // the messages are ours
  for (;;) {
    // The leading colon makes getopt_long return ':' for a missing value and '?' for an unknown
    // option, so the two can be told apart.
    const int id = getopt_long(argc, argv, ":hV", LONG_OPTIONS, nullptr);
    if (id == -1) break;
    switch (id) {
      // The cases need no break because the functions they call do not return. Help and version
      // act as soon as they are met: a wrong option before them is refused first, one after them
      // is never looked at.
      case 'h':
      case kHelp: ShowUsage();
      case 'V':
      case kVersion: Answer("sensorlog", VersionText("sensorlog"));
      case ':':
      case '?': RefuseGetoptError("sensorlog", id, argv);
      // The options that arrive here take a value, so optarg is set; the fallback keeps a null
      // pointer out of the string_view, which may not be built from one.
      default: TakeOption(id, optarg != nullptr ? optarg : "", line);
    }
  }
  // What is left after the options is a word that belongs to none, such as a file name given
  // without --output.
  if (optind < argc) Refuse("unexpected argument " + QuotedText(argv[optind], '"'));
  return line;
}

// Standard output takes the records only where no file does, unless --format says so.
void PlaceStandardOutput(CommandLine& line) {
  // An empty optional compares unequal to a format, so --prometheus FILE alone does not trip this
  // check.
  if (line.format == RecordFormat::kPrometheus && !line.output) {
    Refuse("--format prometheus needs --output FILE, the file that it replaces with each record");
  }
  // --csv a.csv alone adds nothing here; with --format jsonl as well, JSON lines also go to
  // standard output; --output b.csv alone gives CSV in b.csv; no output option at all gives CSV on
  // standard output.
  if (line.format || line.output || line.options.outputs.empty()) {
    line.options.outputs.insert(
        line.options.outputs.begin(),
        {line.format.value_or(RecordFormat::kCsv), line.output.value_or("")});
  }
}

}  // namespace

Options ParseOptions(int argc, char** argv) {
  CommandLine line = ReadCommandLine(argc, argv);
  Options& options = line.options;
  if (options.com_base == 0)
    Refuse("--port is required: " + std::string(TheProvider().port_values));
  // Has to run before CheckOutputs, which would otherwise miss a clash between --format or
  // --output and a further output.
  PlaceStandardOutput(line);
  CheckOutputs(options.outputs);
  // Needs the final interval and count, and may lower the count.
  if (options.simulate_days > 0) CheckSimulatedDays(options);
  options.mqtt = MqttOf(line.mqtt);
  // The interval was read as whole uint32_t seconds, so dividing gives back exactly that number:
  // 60 by default, 0 for records one after the other.
  if (options.mqtt)
    options.mqtt->interval_s = static_cast<uint32_t>(options.interval_ns / 1'000'000'000);
  return options;
}
