// thermo: the temperature alone.
#include <string>

#include "console/console.h"
#include "console/cursor_shape.h"
#include "console/port_menu.h"
#include "console/program_screens.h"
#include "core/calibration.h"
#include "core/sensor.h"
#include "providers/provider.h"
#include "terminal/screen_program.h"

// Sets up the screen and port, then repeats one reading on the same screen row until a key is
// pressed, and finally resets the port lines and restores the cursor before closing the screen.
int main(int argc, char** argv) {
  StartScreenProgram(
      argc, argv,
      {.name = "thermo",
       .purpose = "Shows the temperature measured by the sensor box on a serial port.",
       .visible_cursor = {5, 7},
       .measures = true},
      TheProvider());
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
    // A shorter reading would otherwise leave the tail of the previous one on the row.
    ClearToEndOfLine();
    StopGate();
    WaitMilliseconds(2000);
    // Checked only after the pause, so at least one reading is shown and a key press can take over
    // two seconds to act.
    if (KeyWaiting()) break;
  }

  StopGate();
  ResetPortLines();
  ClearScreen();
  ShowCursor();
  CloseScreen();
  EndProgram();
}
