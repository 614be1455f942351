/*
 * Holds the choice of counting way for the whole process. It comes from SENSORKIT_COUNTING at the
 * first request, or from SetCountingChoice, and is then kept. CheckCountingChoice has to run
 * before the first count, because CountingChoiceInForce does not report a malformed value.
 */
#include "core/counting_choice.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/exit_status.h"
#include "core/quoted_text.h"

namespace {

struct {
  bool set = false;
  CountingChoice choice = CountingChoice::kAuto;
} chosen;

// These names are also the exact spellings that ParseCountingChoice accepts, so "Loop" is refused.
const char* ChoiceName(CountingChoice choice) {
  switch (choice) {
    case CountingChoice::kAuto: return "auto";
    case CountingChoice::kLoop: return "loop";
    case CountingChoice::kDriver: return "driver";
  }
  return "auto";
}

}  // namespace

// A null or empty text means auto. On failure choice is left as it was.
bool ParseCountingChoice(const char* text, CountingChoice& choice) {
  const std::string value = text == nullptr ? "" : text;
  for (const CountingChoice each :
       {CountingChoice::kAuto, CountingChoice::kLoop, CountingChoice::kDriver}) {
    if (value == ChoiceName(each) || (value.empty() && each == CountingChoice::kAuto)) {
      choice = each;
      return true;
    }
  }
  return false;
}

void CheckCountingChoice() {
  const char* text = std::getenv("SENSORKIT_COUNTING");
  CountingChoice choice = CountingChoice::kAuto;
  if (ParseCountingChoice(text, choice)) return;
  // text cannot be null here, since a null text parses as auto.
  std::fprintf(stderr, "SENSORKIT_COUNTING: %s is not loop, driver or auto\n",
               QuotedText(text, '\'').c_str());
  std::exit(EXIT_USAGE);
}

CountingChoice CountingChoiceInForce() {
  if (!chosen.set) {
    // Set whatever the parse returns, so the environment is read only once; later changes to the
    // variable have no effect.
    chosen.set = true;
    // A malformed value has been refused by CheckCountingChoice before any count.
    ParseCountingChoice(std::getenv("SENSORKIT_COUNTING"), chosen.choice);
  }
  return chosen.choice;
}

void SetCountingChoice(CountingChoice choice) {
  // Marking it set keeps a later CountingChoiceInForce from replacing this choice with the
  // environment's.
  chosen.set = true;
  chosen.choice = choice;
}

std::string CountingHelpText() {
  // Asking for the help text also fixes the choice if nothing has done so yet.
  switch (CountingChoiceInForce()) {
    case CountingChoice::kLoop:
      return "Counting: by the sampling loop (SENSORKIT_COUNTING=loop).\n";
    case CountingChoice::kDriver:
      return "Counting: by the serial driver's counters of line changes, also where they are "
             "caught not following the lines; the sampling loop where a port has none "
             "(SENSORKIT_COUNTING=driver).\n";
    case CountingChoice::kAuto: break;
  }
  return "Counting: by the serial driver's counters of line changes where the port's driver keeps "
         "them and they follow the lines, otherwise by the sampling loop (SENSORKIT_COUNTING=auto; "
         "loop or driver choose one way).\n";
}
