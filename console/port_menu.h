// The port menu of the measuring programs: the title, the menu and the key that chooses ComBase.
#pragma once

#include <cstdint>
#include <string_view>

// Writes the title and the port menu, reads one key and sets ComBase from the port table.
void SelectPort(std::string_view title, uint8_t column);
// SelectPort until a key of the port table has been pressed.
void ChoosePort(std::string_view title, uint8_t column);
