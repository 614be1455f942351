// calentry: the six calibration counts typed in and written to "udaj".
#include <array>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/cursor_shape.h"
#include "console/program_screens.h"
#include "core/calibration.h"
#include "core/calibration_writer.h"
#include "core/os_error.h"
#include "core/token_reader.h"
#include "providers/provider.h"
#include "terminal/screen_program.h"

namespace {

constexpr std::array<std::string_view, 6> PROMPTS = {
    "g = ", "h = ", "i = ", "j = ", "k = ", "l = "};

// The keyboard as a stream of typed lines; a new line is asked for only when one is needed.
std::string typed_line;
size_t next_typed = 0;

// ReadInputLine returns at least CR LF, so the index is valid after a refill even when an empty
// line was entered. Bytes left over stay for the next call, and the cast keeps those above 127
// from turning negative.
int NextTypedByte() {
  if (next_typed == typed_line.size()) {
    typed_line = ReadInputLine();
    next_typed = 0;
  }
  return static_cast<unsigned char>(typed_line[next_typed++]);
}

int32_t ReadTypedValue(TokenReader& keyboard) {
  const ReadValue typed = ReadNextValue(keyboard);
  // This does not return, so a bad entry ends the program before WriteCalibration is reached.
  if (typed.kind != ValueKind::kValue) TerminateWithError(INVALID_NUMBER);
  return typed.value;
}

}  // namespace

int main(int argc, char** argv) {
  StartScreenProgram(
      argc, argv,
      {.name = "calentry",
       .purpose = "Asks for the six calibration counts and writes them to the file \"udaj\".",
       .visible_cursor = {6, 7},
       .measures = false},
      TheProvider());
  ClearScreen();
  SetBackgroundColour(15);
  SetForegroundColour(0);
  ClearScreen();
  OpenCalibrationForWriting();

  TokenReader keyboard{NextTypedByte};
  for (size_t k = 0; k < PROMPTS.size(); ++k) {
    WriteText(PROMPTS[k]);
    Calibration[k] = ReadTypedValue(keyboard);
  }
  WriteCalibration();

  ClearScreen();
  CloseScreen();
  EndProgram();
}
