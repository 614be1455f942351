/*
 * Looks up terminfo capabilities by name as ready-to-send text, numbers or flags;
 * LoadTerminalDescription must succeed first, because every lookup reads the description it loads.
 */
#include "terminal/terminfo.h"

#include <term.h>

namespace {

const char* Raw(const char* name) {
  char* text = tigetstr(name);
  // The layer answers -1 for a name that is no string capability.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  return (text == nullptr || text == reinterpret_cast<char*>(-1)) ? nullptr : text;
}

// tputs passes its callback only the character, so Append finds the string here; Output must
// therefore not run on two threads at once.
std::string* sink = nullptr;
int Append(int c) {
  sink->push_back(static_cast<char>(c));
  return c;
}

// The text to send, with the description's padding resolved.
std::string Output(const char* text) {
  std::string out;
  if (text == nullptr) return out;
  sink = &out;
  tputs(text, 1, Append);
  sink = nullptr;
  return out;
}

}  // namespace

TerminalDescription LoadTerminalDescription(int fd) {
  int error = 0;
  if (setupterm(nullptr, fd, &error) == 0) return TerminalDescription::kLoaded;
  // setupterm sets error to 0 for a type it cannot find, -1 for a missing database.
  return error == 0 ? TerminalDescription::kUnknownType : TerminalDescription::kNoDescriptions;
}

std::string Capability(const char* name) { return Output(Raw(name)); }

std::string Capability(const char* name, int p1) {
  const char* text = Raw(name);
  return text == nullptr ? std::string() : Output(tiparm(text, p1));
}

std::string Capability(const char* name, int p1, int p2) {
  const char* text = Raw(name);
  return text == nullptr ? std::string() : Output(tiparm(text, p1, p2));
}

bool HasCapability(const char* name) { return Raw(name) != nullptr; }

// Negative when absent, so a terminal without "colors" counts as having under 8.
int NumericCapability(const char* name) { return tigetnum(name); }

// An absent flag gives 0, a name that is no flag -1.
bool FlagCapability(const char* name) { return tigetflag(name) > 0; }
