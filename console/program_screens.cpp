#include "console/program_screens.h"

#include "console/console.h"
#include "console/cursor_shape.h"

void OpenMeasuringScreen() {
  ClearScreen();
  HideCursor();
  // Only three background bits count, so 15 gives light grey: black on light grey, 0x70.
  SetBackgroundColour(15);
  SetForegroundColour(0);
  ClearScreen();
  HideCursor();
}

void WriteEndHint() {
  MoveCursor(22, 4);
  WriteText("! UKONCENI MERENI STISKNI MEZERNIK !");
}

void CloseScreen() {
  RestoreNormalAttribute();
  ClearScreen();
  ShowCursor();
}
