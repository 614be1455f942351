// The start of the screen programs, one sequence in the order it must take: the standard streams
// held (core/standard_streams.h), the command line answered (so --help works whatever the
// settings say), the provider's settings checked, the provider installed, the report of doubtful
// counts hooked to the end, and the console started on /dev/tty.
#pragma once

#include "console/cursor_shape.h"
#include "providers/provider.h"

struct ScreenProgram {
  const char* name;
  const char* purpose;  // for --help
  CursorLines visible_cursor;
  // A measuring program checks the provider's settings and reports its doubtful counts after
  // the end; one that does not measure (calentry) leaves both out.
  bool measures;
};

// The program's first step, before it draws anything.
void StartScreenProgram(int argc, char** argv, const ScreenProgram& program,
                        const Provider& provider);
