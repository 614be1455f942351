/*
 * Turns a script such as "dsr=1000,off cts=on" into a list of waveforms for each input, and a seed
 * text into a number. ParseSensorBox cuts the text at spaces, ParseItem cuts an item at its
 * commas, and ParseStep makes one waveform of each piece. The first fault ends the parse: its
 * message goes into error and the failure passes back up, so no partly filled script gets out.
 */
#include "providers/sim/sensorbox_parser.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "core/quoted_text.h"

namespace sim {

namespace {

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Digits on both sides of a point, if there is one: "5" and "0.5" pass, ".5", "5.", "1.2.3" and
// "1e3" do not.
bool IsFrequency(std::string_view text) {
  const size_t point = text.find('.');
  if (point == std::string_view::npos) return AllDigits(text);
  return AllDigits(text.substr(0, point)) && AllDigits(text.substr(point + 1));
}

std::string Quoted(std::string_view text) { return QuotedText(text, '"'); }

std::optional<Waveform> ParseStep(std::string_view step, std::string_view item,
                                  std::string& error) {
  if (step == "on") return Level{true};
  if (step == "off") return Level{false};
  if (!IsFrequency(step)) {
    error =
        "step " + Quoted(step) + " is not on, off or a frequency in hertz, in item " + Quoted(item);
    return std::nullopt;
  }
  // Only zero digits make 0 Hz. A text beyond the double's range (hundreds of digits) is the far
  // too high frequency it is when its whole part has a digit other than 0, far too low otherwise.
  if (step.find_first_not_of("0.") == std::string_view::npos) return Level{false};
  double hertz = 0;
  const std::from_chars_result read =
      std::from_chars(step.data(), step.data() + step.size(), hertz);
  // Out of range, from_chars leaves hertz at 0, so the number cannot tell too high from too low;
  // the digits before the point do.
  const bool beyond_double = read.ec == std::errc::result_out_of_range;
  const std::string_view whole = step.substr(0, step.find('.'));
  if (beyond_double ? whole.find_first_not_of('0') != std::string_view::npos
                    : hertz > MAX_BOX_HERTZ) {
    error = "frequency " + std::string(step) + " is above 1000000 Hz, in item " + Quoted(item);
    return std::nullopt;
  }
  if (beyond_double || hertz < MIN_BOX_HERTZ) {
    error = "frequency " + std::string(step) + " is below 0.000001 Hz, in item " + Quoted(item);
    return std::nullopt;
  }
  return SquareWave{hertz};
}

bool ParseItem(std::string_view item, BoxScript& script, std::string& error) {
  const size_t equals = item.find('=');
  const std::string_view name = item.substr(0, equals);
  // Without "=" the name is the whole item, so "dsr" alone passes here and fails at the next
  // check.
  if (name != "dsr" && name != "cts") {
    error = "item " + Quoted(item) + " does not start with dsr= or cts=";
    return false;
  }
  if (equals == std::string_view::npos) {
    error = "item " + Quoted(item) + " has no \"=\"";
    return false;
  }
  std::vector<Waveform>& steps = name == "dsr" ? script.dsr : script.cts;
  // An item that parsed has left at least one step, so a filled list means the input came before.
  if (!steps.empty()) {
    error = "input " + std::string(name) + " is named twice, in item " + Quoted(item);
    return false;
  }
  std::string_view rest = item.substr(equals + 1);
  while (true) {
    const size_t comma = rest.find(',');
    const std::optional<Waveform> step = ParseStep(rest.substr(0, comma), item, error);
    if (!step) return false;
    steps.push_back(*step);
    if (comma == std::string_view::npos) return true;
    // After a trailing comma the rest is empty, and ParseStep refuses it: "dsr=on," fails.
    rest = rest.substr(comma + 1);
  }
}

}  // namespace

std::optional<BoxScript> ParseSensorBox(std::string_view text, std::string& error) {
  if (text.empty()) {
    error = "no item";
    return std::nullopt;
  }
  BoxScript script;
  std::string_view rest = text;
  while (true) {
    const size_t space = rest.find(' ');
    const std::string_view item = rest.substr(0, space);
    // A leading, trailing or doubled space ends up here.
    if (item.empty()) {
      error = "empty item in " + Quoted(text);
      return std::nullopt;
    }
    if (!ParseItem(item, script, error)) return std::nullopt;
    if (space == std::string_view::npos) return script;
    rest = rest.substr(space + 1);
  }
}

std::optional<uint64_t> ParseWeatherSeed(std::string_view text, std::string& error) {
  uint64_t seed = 0;
  const std::from_chars_result read = std::from_chars(text.data(), text.data() + text.size(), seed);
  // from_chars stops at the first non-digit without an error, so "12x" would read as 12 but for
  // AllDigits; its error code catches numbers beyond 64 bits.
  if (!AllDigits(text) || read.ec != std::errc{}) {
    error =
        "SENSORBOX_SEED " + Quoted(text) + " is not a whole number from 0 to 18446744073709551615";
    return std::nullopt;
  }
  return seed;
}

}  // namespace sim
