// Taking the terminal and giving it back: /dev/tty opened and described, its modes set for keys
// one by one, and at the end its modes, colours and cursor as the user's shell expects them.
#include <fcntl.h>
#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/exit_status.h"
#include "core/quoted_text.h"
#include "terminal/terminal.h"
#include "terminal/terminfo.h"
#include "terminal/tty_terminal.h"

namespace {

[[noreturn]] void NoTerminal(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
  std::exit(EXIT_NOT_DONE);
}

// /dev/tty, also when standard input and output are redirected.
void OpenTty(const std::string& program) {
  tty::fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (tty::fd < 0) {
    NoTerminal("there is no terminal to show the screen on: run " + program +
               " in a terminal window");
  }
}

// The terminal's description for TERM, which must at least place the cursor.
void LoadDescription(const std::string& program) {
  const char* type = std::getenv("TERM");
  if (type == nullptr || *type == '\0') {
    NoTerminal("TERM is not set: set it to the terminal's type, for example TERM=xterm");
  }
  const std::string quoted = QuotedText(type, '"');
  switch (LoadTerminalDescription(tty::fd)) {
    case TerminalDescription::kLoaded: break;
    case TerminalDescription::kUnknownType:
      NoTerminal("the terminal type " + quoted +
                 " in TERM is not known here: set TERM to the terminal's type");
    case TerminalDescription::kNoDescriptions:
      NoTerminal("no terminal descriptions are installed, not even for " + quoted +
                 " in TERM: install them (ncurses-base) and start " + program + " again");
  }
  if (!HasCapability("cup")) {
    NoTerminal("the terminal type " + quoted +
               " in TERM cannot show the 80 x 25 screen: it cannot place its cursor; run " +
               program + " in a terminal window and set TERM to its type");
  }
}

// The modes as found, for every road out, and the wake-up pipe that the waits watch.
void SaveModesAndOpenWakeUps() {
  if (tcgetattr(tty::fd, &tty::saved_modes) != 0) {
    NoTerminal(std::string("the terminal cannot be used: ") + std::strerror(errno));
  }
  if (!OpenWakeUpPipe(tty::wake_up)) {
    NoTerminal(std::string("the terminal cannot be watched: ") + std::strerror(errno));
  }
}

}  // namespace

TtyTerminal::TtyTerminal() {
  const std::string program = program_invocation_short_name;
  OpenTty(program);
  LoadDescription(program);
  SaveModesAndOpenWakeUps();
  ReadCapabilities();
  ReadSize();
  // The console's own handlers replace the early ones before the terminal is touched.
  tty::HandleTerminalSignals();
  TakeModes();
}

void TtyTerminal::ReadCapabilities() {
  std::setlocale(LC_CTYPE, "");
  utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  decoder_ = KeyDecoder(utf8_);
  colours_ = NumericCapability("colors");
  skip_last_cell_ = FlagCapability("am") && !FlagCapability("xenl");
  tty::reset_text = Capability("sgr0") + Capability("cnorm");
}

void TtyTerminal::TakeModes() {
  struct termios modes = tty::saved_modes;
  // Keys one by one, no echo; Ctrl-C stays the interrupt key (Ctrl-Break); Ctrl-Z, Ctrl-\,
  // Ctrl-S and Ctrl-Q arrive as characters; Enter as 13.
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  modes.c_lflag |= ISIG;
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP);
  modes.c_cc[VINTR] = 3;
  modes.c_cc[VQUIT] = _POSIX_VDISABLE;
  modes.c_cc[VSUSP] = _POSIX_VDISABLE;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  tcsetattr(tty::fd, TCSANOW, &modes);
}

void TtyTerminal::Release() {
  // The program has started to end: from now on a signal only cuts short a wait for output,
  // and the status stays the one this road chose.
  tty::HandleLateSignals();
  // A report that follows stands in the current attribute, as the screen's own text does.
  PutAttribute(last_.attribute);
  Flush();
  tcsetattr(tty::fd, TCSANOW, &tty::saved_modes);
}

void TtyTerminal::Exit(int status) {
  // After the program's last byte: the terminal's own colours and a visible cursor again, the
  // cells as they are.
  attribute_.reset();
  PutAttribute(NORMAL_ATTRIBUTE);
  if (cursor_shown_ != true) Put(Capability("cnorm"));
  Flush();
  std::exit(status);
}

TerminalPort& OpenTerminal() {
  static TerminalPort* const open_terminal = new TtyTerminal();
  return *open_terminal;
}
