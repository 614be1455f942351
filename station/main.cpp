// station: temperature, wind speed in metres per second and in kilometres per hour.
#include <string>

#include "console/console.h"
#include "console/cursor_shape.h"
#include "console/port_menu.h"
#include "console/program_screens.h"
#include "core/calibration.h"
#include "core/sensor.h"
#include "providers/provider.h"
#include "terminal/screen_program.h"

int main(int argc, char** argv) {
  StartScreenProgram(
      argc, argv,
      {.name = "station",
       .purpose =
           "Shows the temperature and the wind speed measured by the sensor box on a serial port.",
       .visible_cursor = {5, 7},
       .measures = true},
      TheProvider());
  OpenMeasuringScreen();
  ChoosePort(std::string(MAKER_NOTICE) + "MERENI TEPLOTY A RYCHLOSTI VETRU ", 15);
  WaitMilliseconds(500);
  ResetPortLines();
  WaitMilliseconds(500);
  LoadCalibration();
  ClearScreen();
  HideCursor();
  WriteEndHint();

  // Each round measures between StartGate and StopGate, then waits two seconds. The key is looked
  // for only after that wait, so a key pressed during a measurement lets the round finish first.
  while (true) {
    StartGate();
    MoveCursor(27, 7);
    const double temperature = Temperature();
    WriteText("TEPLOTA JE ", FormatFixed(temperature, 3, 2), " stCelsia");
    // Wipes what a longer text from the previous round left behind, as the loop never clears the
    // whole screen.
    ClearToEndOfLine();
    MoveCursor(24, 10);
    const double wind = WindSpeed();
    WriteText("RYCHLOST VETRU JE ", FormatFixed(wind, 3, 1), " M/VTERINU");
    ClearToEndOfLine();
    // Converted from the reading just shown, not measured again, so both wind lines describe the
    // same moment.
    const double kilometres_per_hour = KmPerHour(wind);
    MoveCursor(27, 13);
    WriteText("TO SE ROVNA ", FormatFixed(kilometres_per_hour, 3, 1), " KM/HODINU");
    ClearToEndOfLine();
    StopGate();
    WaitMilliseconds(2000);
    if (KeyWaiting()) break;
  }

  StopGate();
  ResetPortLines();
  // Undoes the HideCursor from before the loop while the screen is still open.
  ShowCursor();
  ClearScreen();
  CloseScreen();
  EndProgram();
}
