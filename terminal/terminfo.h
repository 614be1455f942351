// The few calls of the terminfo layer the terminal back end makes, kept apart because the
// layer's header defines macros with everyday names (lines, columns, cursor_visible ...).
#pragma once

#include <string>

enum class TerminalDescription { kLoaded, kUnknownType, kNoDescriptions };

// Reads the description of the terminal type named by TERM for the terminal on fd.
TerminalDescription LoadTerminalDescription(int fd);

// A string capability with its parameters filled in, or "" when the terminal lacks it.
std::string Capability(const char* name);
std::string Capability(const char* name, int p1);
std::string Capability(const char* name, int p1, int p2);
bool HasCapability(const char* name);
int NumericCapability(const char* name);
bool FlagCapability(const char* name);
