#include "console/port_menu.h"

#include "console/console.h"
#include "core/sensor.h"

void SelectPort(std::string_view title, uint8_t column) {
  MoveCursor(column, 3);
  WriteText(title);
  MoveCursor(26, 5);
  WriteText("! VYBER PORT PRO MERENI !");
  MoveCursor(20, 7);
  WriteText("! <1>COM1; <2>COM2; <3>COM3; <4>COM4 !");
  // ReadKeyChar waits on the terminal for the key, instead of spinning on KeyWaiting.
  const uint16_t base = PortBaseOfKey(ReadKeyChar());
  if (base != 0) ComBase = base;
}

void ChoosePort(std::string_view title, uint8_t column) {
  SelectPort(title, column);
  while (ComBase == 0) {
    DiscardPendingKeyHalf();
    SelectPort(title, column);
  }
}
