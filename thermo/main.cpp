// thermo: the temperature alone.
#include <string>

#include "console/console.h"
#include "console/cursor_shape.h"
#include "console/port_menu.h"
#include "console/program_screens.h"
#include "core/calibration.h"
#include "core/count_report.h"
#include "core/program_info.h"
#include "core/sensor.h"
#include "core/standard_streams.h"
#include "providers/provider.h"
#include "terminal/terminal.h"

namespace {
constexpr CursorLines VISIBLE_CURSOR = {5, 7};
}  // namespace

// The command line is answered before the hardware settings are checked, so a bad setting does not
// get in the way of that answer. The screen is opened after both.
int main(int argc, char** argv) {
  ReserveStandardStreams();
  AnswerCommandLine(argc, argv, "thermo",
                    "Shows the temperature measured by the sensor box on a serial port.");
  CheckHardwareSettings();
  InstallProvider();
  ReportCountsAtEnd();
  StartConsole(OpenTerminal(), VISIBLE_CURSOR);
  OpenMeasuringScreen();
  ChoosePort(std::string(MAKER_NOTICE) + "MERENI TEPLOTY S KTY10-6", 18);
  WaitMilliseconds(1000);
  ResetPortLines();
  ClearScreen();
  LoadCalibration();
  HideCursor();
  WriteEndHint();

  while (true) {
    StartGate();
    MoveCursor(27, 12);
    // The count is made inside the statement: the line appears whole once it is known.
    WriteText("TEPLOTA JE ", FormatFixed(Temperature(), 3, 2), " stCelsia");
    // Each round writes over the same line, so a shorter text would leave the end of the longer
    // one before it.
    ClearToEndOfLine();
    StopGate();
    WaitMilliseconds(2000);
    // Keys are looked at once per round, after the pause, so the program ends with the gate
    // stopped and a whole reading on the screen.
    if (KeyWaiting()) break;
  }

  StopGate();
  ResetPortLines();
  ClearScreen();
  ShowCursor();
  CloseScreen();
  EndProgram();
}
