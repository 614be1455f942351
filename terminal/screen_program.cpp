/*
 * Runs the shared start of the screen programs, with the settings check and count report only for
 * those that measure.
 */
#include "terminal/screen_program.h"

#include "console/console.h"
#include "core/count_report.h"
#include "core/program_info.h"
#include "core/standard_streams.h"
#include "terminal/terminal.h"

void StartScreenProgram(int argc, char** argv, const ScreenProgram& program,
                        const Provider& provider) {
  ReserveStandardStreams();
  AnswerCommandLine(argc, argv, program.name, program.purpose);
  if (program.measures) provider.check_settings();
  InstallProvider(provider);
  if (program.measures) ReportCountsAtEnd();
  // OpenTerminal may end the program, so it comes last.
  StartConsole(OpenTerminal(), program.visible_cursor);
}
