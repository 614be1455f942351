// Drives the console from a script, so end-to-end tests can reach every console operation:
//
//   console_script "clear; bg 15; fg 0; clear; move 10 3; write HELLO; key; end"
//
// One operation per line or between ';':
//   clear  eol  normal  hide  show   ClearScreen, ClearToEndOfLine, RestoreNormalAttribute,
//                                    HideCursor, ShowCursor
//   move C R  fg N  bg N  shape S E  wait MS
//   write TEXT   one write statement of everything after "write ", trailing blanks included;
//                escapes \a \b \r \n \\ and \xHH (\x3B for ';')
//   key          ReadKeyChar, written as "[N]"
//   keywaiting   KeyWaiting, written as T or F
//   untilkey     waits until KeyWaiting is true, taking no key
//   line         ReadInputLine, written as <...> with control characters escaped as above
//   error N      TerminateWithError(N)
//   overflow     recurses until the stack overflows (SIGSEGV)
//   end          EndProgram(), which also follows the last operation
// A malformed script ends with a message on standard error and status 2 before the console
// starts.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/cursor_shape.h"
#include "terminal/terminal.h"

namespace {

constexpr CursorLines VISIBLE_CURSOR = {5, 7};

struct Operation {
  std::string name;
  std::vector<unsigned> numbers;
  std::string text;
};

struct Syntax {
  std::string_view name;
  size_t numbers;
  unsigned max;
};

constexpr Syntax SYNTAX[] = {
    {"clear", 0, 0},      {"eol", 0, 0},      {"normal", 0, 0}, {"hide", 0, 0},
    {"show", 0, 0},       {"move", 2, 255},   {"fg", 1, 255},   {"bg", 1, 255},
    {"shape", 2, 255},    {"wait", 1, 65535}, {"write", 0, 0},  {"key", 0, 0},
    {"keywaiting", 0, 0}, {"untilkey", 0, 0}, {"line", 0, 0},   {"error", 1, 255},
    {"overflow", 0, 0},   {"end", 0, 0},
};

[[noreturn]] void Malformed(std::string_view piece, std::string_view why) {
  std::fprintf(stderr, "console_script: %.*s: \"%.*s\"\n", static_cast<int>(why.size()), why.data(),
               static_cast<int>(piece.size()), piece.data());
  std::exit(2);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Unescaped(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    char e = i + 1 < text.size() ? text[++i] : '\0';
    switch (e) {
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case '\\': out += '\\'; break;
      case 'x': {
        int high = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
        int low = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
        if (high < 0 || low < 0) Malformed(text, "\\x needs two hex digits");
        out += static_cast<char>(high * 16 + low);
        i += 2;
        break;
      }
      default: Malformed(text, "unknown escape");
    }
  }
  return out;
}

std::string Visible(std::string_view line) {
  std::string out = "<";
  for (unsigned char c : line) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 32 || c >= 127) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + ">";
}

Operation Parse(std::string_view piece) {
  Operation op;
  size_t space = piece.find(' ');
  op.name = piece.substr(0, space);
  std::string_view rest = space == std::string_view::npos ? "" : piece.substr(space + 1);
  const Syntax* syntax = nullptr;
  for (const Syntax& s : SYNTAX) {
    if (s.name == op.name) syntax = &s;
  }
  if (syntax == nullptr) Malformed(piece, "unknown operation");
  if (op.name == "write") {
    op.text = Unescaped(rest);
    return op;
  }
  std::string numbers(rest);
  const char* p = numbers.c_str();
  while (true) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\0') break;
    char* end;
    unsigned long n = std::strtoul(p, &end, 10);
    if (end == p || n > syntax->max) Malformed(piece, "bad number");
    op.numbers.push_back(static_cast<unsigned>(n));
    p = end;
  }
  if (op.numbers.size() != syntax->numbers) Malformed(piece, "wrong number of arguments");
  return op;
}

std::vector<Operation> ParseScript(std::string_view script) {
  std::vector<Operation> ops;
  size_t start = 0;
  while (start <= script.size()) {
    size_t stop = script.find_first_of(";\n", start);
    if (stop == std::string_view::npos) stop = script.size();
    std::string_view piece = script.substr(start, stop - start);
    size_t first = piece.find_first_not_of(" \t");
    if (first != std::string_view::npos) ops.push_back(Parse(piece.substr(first)));
    start = stop + 1;
  }
  return ops;
}

uint8_t Byte(unsigned n) { return static_cast<uint8_t>(n); }

// Each call keeps a frame the compiler cannot fold away, and the depth never runs out first.
unsigned Recurse(unsigned depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth == 0) return static_cast<unsigned>(frame[0]);
  return Recurse(depth - 1) + static_cast<unsigned>(frame[0]);
}

void Run(const Operation& op) {
  const std::string& name = op.name;
  const std::vector<unsigned>& n = op.numbers;
  if (name == "clear") {
    ClearScreen();
  } else if (name == "eol") {
    ClearToEndOfLine();
  } else if (name == "normal") {
    RestoreNormalAttribute();
  } else if (name == "hide") {
    HideCursor();
  } else if (name == "show") {
    ShowCursor();
  } else if (name == "move") {
    MoveCursor(Byte(n[0]), Byte(n[1]));
  } else if (name == "fg") {
    SetForegroundColour(Byte(n[0]));
  } else if (name == "bg") {
    SetBackgroundColour(Byte(n[0]));
  } else if (name == "shape") {
    SetCursorShape(Byte(n[0]), Byte(n[1]));
  } else if (name == "wait") {
    WaitMilliseconds(static_cast<uint16_t>(n[0]));
  } else if (name == "write") {
    WriteText(op.text);
  } else if (name == "key") {
    WriteText("[" + std::to_string(ReadKeyChar()) + "]");
  } else if (name == "keywaiting") {
    WriteText(KeyWaiting() ? "T" : "F");
  } else if (name == "untilkey") {
    while (!KeyWaiting()) WaitMilliseconds(10);
  } else if (name == "line") {
    WriteText(Visible(ReadInputLine()));
  } else if (name == "error") {
    TerminateWithError(Byte(n[0]));
  } else if (name == "overflow") {
    WriteText(std::to_string(Recurse(~0U)));
  } else {
    EndProgram();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: console_script SCRIPT\n");
    return 2;
  }
  std::vector<Operation> ops = ParseScript(argv[1]);
  StartConsole(OpenTerminal(), VISIBLE_CURSOR);
  for (const Operation& op : ops) Run(op);
  EndProgram();
}
