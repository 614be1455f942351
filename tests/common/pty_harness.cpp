/*
 * Runs a program on a pseudo-terminal, types to it and shows a test its screen through the
 * libvterm emulator. The constructor prepares terminal and emulator, then Spawn starts the
 * program. Pump moves data both ways: to_program_ goes to the master, and what the master yields
 * goes to output_ and the emulator, whose callbacks record state on the harness. No thread does
 * this, so the screen is as current as the last call that pumped. CheckEnded reaps the program and
 * has Finish collect the last output and settings. RunWithoutTerminal uses the same Spawn with
 * files and pipes instead.
 */
#include "tests/common/pty_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <system_error>
#include <thread>

#include "tests/common/process_state.h"

extern char** environ;

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often a wait looks whether the program has ended; output wakes it at once.
constexpr milliseconds POLL_SLICE{20};
// How long the output of an ended program may take to arrive. Only a descendant that still
// holds the terminal open makes this run out.
constexpr milliseconds FINAL_DRAIN{5000};

// Reads errno itself, so it has to follow the failed call directly; Spawn first sets errno to the
// error its child reported.
[[noreturn]] void ThrowErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Stops at zero because poll takes a negative time as no limit at all. Less than a millisecond
// left counts as 0.
milliseconds Left(Clock::time_point deadline) {
  return std::max(milliseconds{0},
                  std::chrono::duration_cast<milliseconds>(deadline - Clock::now()));
}

// The waits here do not ask for stopped children, so a status without a signal is that of an exit.
ProcessEnd EndOfStatus(int status) {
  if (WIFSIGNALED(status)) return KilledBy(WTERMSIG(status));
  return Exited(WEXITSTATUS(status));
}

// The mode counts only when flags has O_CREAT. Close-on-exec keeps the original descriptor out of
// the program, which gets copies made by dup2.
int OpenOrThrow(const std::string& path, int flags) {
  int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) ThrowErrno("cannot open " + path);
  return fd;
}

// Closes the descriptors a spawn needed in the parent, on every road out of it.
struct FdList {
  std::vector<int> fds;
  // Takes over fd and hands it back, so an open can be wrapped in the call; the caller must not
  // close it again.
  int Add(int fd) {
    fds.push_back(fd);
    return fd;
  }
  ~FdList() {
    for (int fd : fds) close(fd);
  }
};

// Copies the test's environment without the names that launch sets or unsets, then appends
// launch.env. A name that launch both sets and unsets therefore ends up set.
std::vector<std::string> ChildEnvironment(const Launch& launch) {
  // ncurses would take LINES and COLUMNS over the terminal's real size.
  auto unset = [&](std::string_view name) {
    return std::find(launch.unset_env.begin(), launch.unset_env.end(), name) !=
           launch.unset_env.end();
  };
  auto replaced = [&](std::string_view name) {
    if (name == "TERM" || name == "LINES" || name == "COLUMNS" || unset(name)) return true;
    return std::any_of(launch.env.begin(), launch.env.end(),
                       [&](const auto& var) { return var.first == name; });
  };
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view var(*entry);
    if (!replaced(var.substr(0, var.find('=')))) env.emplace_back(var);
  }
  // The test's own TERM was dropped above. A launch.env with TERM=dumb gives TERM=dumb, a TERM in
  // unset_env alone gives none, and otherwise the program sees xterm-256color.
  if (std::none_of(launch.env.begin(), launch.env.end(),
                   [](const auto& var) { return var.first == "TERM"; }) &&
      !unset("TERM")) {
    env.emplace_back("TERM=xterm-256color");
  }
  for (const auto& [name, value] : launch.env) {
    env.push_back(name);
    env.back().append("=").append(value);
  }
  return env;
}

// The pointers lead into the strings' own buffers, so strings must neither change nor go away
// before execve has used them.
std::vector<char*> NullTerminated(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// For the child after fork: sends errno to Spawn in the parent, which throws it there. _exit
// leaves out the exit handlers and the flushing of stdio buffers, which belong to the test
// process.
[[noreturn]] void ChildFails(int report_fd) {
  int err = errno;
  (void)!write(report_fd, &err, sizeof err);
  _exit(127);
}

// Starts the program in a new session. streams[i] becomes its descriptor i; -1 stands for the
// terminal at tty_path, which the child opens as its controlling terminal. Everything the
// child needs is prepared before fork, so the child only makes system calls.
pid_t Spawn(const Launch& launch, const char* tty_path, std::array<int, 3> streams) {
  std::vector<std::string> arg_strings{launch.program};
  arg_strings.insert(arg_strings.end(), launch.args.begin(), launch.args.end());
  std::vector<std::string> env_strings = ChildEnvironment(launch);
  std::vector<char*> argv = NullTerminated(arg_strings);
  std::vector<char*> envp = NullTerminated(env_strings);
  const char* dir = launch.working_dir.empty() ? nullptr : launch.working_dir.c_str();
  const std::vector<int> closed = launch.closed_streams;
  sigset_t pending;
  sigemptyset(&pending);
  for (const int sig : launch.pending_signals) sigaddset(&pending, sig);

  // Tells a started program from a failed one. Both ends are close-on-exec, so a successful execve
  // closes the child's write end and the parent reads 0 bytes; a failing child writes its errno
  // first.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) ThrowErrno("pipe2");
  pid_t pid = fork();
  if (pid < 0) ThrowErrno("fork");
  if (pid == 0) {
    // The test process may ignore or block signals; the program must start as from a shell.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    // The loop also meets SIGKILL and SIGSTOP, whose action cannot be set; the refusal is ignored.
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
    // A session leader without a terminal is what TIOCSCTTY needs. The child also becomes leader
    // of a process group numbered pid, which is what kill(-pid) relies on later.
    if (setsid() < 0) ChildFails(report[1]);
    int tty = -1;
    if (tty_path != nullptr) {
      tty = open(tty_path, O_RDWR | O_CLOEXEC);
      if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) ChildFails(report[1]);
    }
    // Lift every source above 2 first: one of them may itself be a descriptor 0 to 2 when the
    // test process runs with its standard streams closed.
    std::array<int, 3> high{};
    // If streams[1] were descriptor 0, for example, the first dup2 below would overwrite it before
    // the second could copy it. With no tty_path, tty is -1, so the caller must supply all three
    // streams.
    for (int i = 0; i < 3; ++i) {
      high[i] = fcntl(streams[i] >= 0 ? streams[i] : tty, F_DUPFD_CLOEXEC, 3);
      if (high[i] < 0) ChildFails(report[1]);
    }
    // The copies made by dup2 are not close-on-exec, so 0 to 2 survive execve while the lifted
    // sources close.
    for (int i = 0; i < 3; ++i) {
      if (dup2(high[i], i) < 0) ChildFails(report[1]);
    }
    // After the dup2 calls, which would otherwise open these descriptors again.
    for (const int fd : closed) close(fd);
    if (dir != nullptr && chdir(dir) != 0) ChildFails(report[1]);
    // Blocked before they are sent, so the signals stay pending. Mask and pending signals both
    // survive execve, and the program receives them when it unblocks them.
    sigprocmask(SIG_BLOCK, &pending, nullptr);
    for (const int sig : launch.pending_signals) kill(getpid(), sig);
    // Makes no search through PATH, so launch.program has to be a path. It returns only on
    // failure.
    execve(argv[0], argv.data(), envp.data());
    ChildFails(report[1]);
  }
  // With the parent's own write end open, the read below would not see the end of the pipe after a
  // successful start.
  close(report[1]);
  int err = 0;
  ssize_t n;
  do {
    n = read(report[0], &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  // The child is on its way out through ChildFails, so this wait is short; it reaps the child
  // before the error is thrown.
  if (n == sizeof err) {
    waitpid(pid, nullptr, 0);
    errno = err;
    ThrowErrno("cannot start " + launch.program);
  }
  return pid;
}

// Reads what a descriptor has now, without waiting. False at its end (or a hung-up line).
bool ReadAvailable(int fd, std::string& into) {
  // fd must be non-blocking, or the loop would hang in read once the waiting bytes are used up.
  char buf[4096];
  while (true) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      return false;
    } else if (errno != EINTR) {
      // EAGAIN means empty for now. Other errors count as the end; on Linux a master gives EIO
      // once no slave descriptor is open.
      return errno == EAGAIN;
    }
  }
}

// The bytes waiting in a terminal's input queue. In canonical mode a read would only hand out
// whole lines, so the queue is read in non-canonical mode.
std::string TakeInputQueue(int tty) {
  // This alters the terminal's settings and uses up the bytes, so Finish saves the settings first.
  termios raw;
  if (tcgetattr(tty, &raw) != 0) return "";
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  // TCSANOW leaves the unread input in the queue, where TCSAFLUSH would discard it.
  if (tcsetattr(tty, TCSANOW, &raw) != 0) return "";
  std::string bytes;
  ReadAvailable(tty, bytes);
  return bytes;
}

// U+00E9 takes the second branch: 0xE9 >> 6 is 3, giving 0xC3, and 0xE9 & 0x3F is 0x29, giving
// 0xA9.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// c is a copy because the conversion to RGB overwrites it, index included. Default and palette
// number must therefore be read before the conversion.
Colour ColourOf(const VTermScreen* screen, VTermColor c, bool foreground) {
  Colour colour;
  colour.is_default = foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c);
  if (!colour.is_default && VTERM_COLOR_IS_INDEXED(&c)) colour.palette = c.indexed.idx;
  vterm_screen_convert_color_to_rgb(screen, &c);
  colour.red = c.rgb.red;
  colour.green = c.rgb.green;
  colour.blue = c.rgb.blue;
  return colour;
}

// Compares the kind of colour, not its RGB value: a default colour does not match a palette number
// even if both look the same.
bool ShowsColour(const Colour& colour, int wanted) {
  if (wanted == DEFAULT_COLOUR) return colour.is_default;
  return !colour.is_default && colour.palette == wanted;
}

std::string ColourName(int wanted) {
  return wanted == DEFAULT_COLOUR ? "default" : "palette " + std::to_string(wanted);
}

VTermKey VTermKeyOf(Key key) {
  switch (key) {
    case Key::kUp: return VTERM_KEY_UP;
    case Key::kDown: return VTERM_KEY_DOWN;
    case Key::kLeft: return VTERM_KEY_LEFT;
    case Key::kRight: return VTERM_KEY_RIGHT;
    case Key::kHome: return VTERM_KEY_HOME;
    case Key::kEnd: return VTERM_KEY_END;
    case Key::kPageUp: return VTERM_KEY_PAGEUP;
    case Key::kPageDown: return VTERM_KEY_PAGEDOWN;
    case Key::kInsert: return VTERM_KEY_INS;
    case Key::kDelete: return VTERM_KEY_DEL;
    case Key::kEnter: return VTERM_KEY_ENTER;
    case Key::kBackspace: return VTERM_KEY_BACKSPACE;
    case Key::kEscape: return VTERM_KEY_ESCAPE;
    // The function keys, counted by their distance from kF1, so Key must list them in order
    // without gaps: kF1 gives number 1, the entry after it 2.
    default:
      return static_cast<VTermKey>(
          VTERM_KEY_FUNCTION(static_cast<int>(key) - static_cast<int>(Key::kF1) + 1));
  }
}

}  // namespace

// The emulator's callbacks, with access to the harness they report to.
struct VTermEvents {
  static int SetTermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* h = static_cast<PtyHarness*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) h->cursor_visible_ = value->boolean != 0;
    if (prop == VTERM_PROP_ALTSCREEN) h->alternate_screen_ = value->boolean != 0;
    return 1;
  }
  static int Bell(void* user) {
    ++static_cast<PtyHarness*>(user)->bells_;
    return 1;
  }
  // Replies to the program's queries and the bytes of PressKey, as a terminal sends them.
  static void Output(const char* bytes, size_t len, void* user) {
    // Only queues the bytes, as this runs inside emulator calls, some of them made by Pump itself.
    // A later Pump writes them.
    static_cast<PtyHarness*>(user)->to_program_.append(bytes, len);
  }
  static constexpr VTermScreenCallbacks SCREEN_CALLBACKS = {
      .damage = nullptr,
      .moverect = nullptr,
      .movecursor = nullptr,
      .settermprop = SetTermProp,
      .bell = Bell,
      .resize = nullptr,
      .sb_pushline = nullptr,
      .sb_popline = nullptr,
  };
};

std::ostream& operator<<(std::ostream& os, const ProcessEnd& end) {
  switch (end.kind) {
    case ProcessEnd::kExited: return os << "exit status " << end.value;
    case ProcessEnd::kSignalled:
      return os << "killed by signal " << end.value << " (" << strsignal(end.value) << ")";
    case ProcessEnd::kTimedOut: break;
  }
  return os << "not ended within the wait";
}

std::ostream& operator<<(std::ostream& os, const Position& pos) {
  return os << "(" << pos.column << ", " << pos.row << ")";
}

std::ostream& operator<<(std::ostream& os, const Colour& colour) {
  if (colour.is_default) {
    os << "default";
  } else if (colour.palette >= 0) {
    os << "palette " << colour.palette;
  } else {
    os << "direct";
  }
  // A stream of its own keeps hex and the fill character from sticking to os. The int{} prints
  // numbers instead of characters, and setw is repeated because it holds for one output: 0, 10,
  // 255 gives 000aff.
  std::ostringstream rgb;
  rgb << std::hex << std::setfill('0') << std::setw(2) << int{colour.red} << std::setw(2)
      << int{colour.green} << std::setw(2) << int{colour.blue};
  return os << " #" << rgb.str();
}

// Judges by default or palette number; the RGB values appear only in the failure message.
testing::AssertionResult HasColours(const Cell& cell, int foreground, int background) {
  std::string ch;
  AppendUtf8(ch, cell.character);
  if (ShowsColour(cell.pen.foreground, foreground) &&
      ShowsColour(cell.pen.background, background)) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure()
         << "cell '" << ch << "' shows " << cell.pen.foreground << " on " << cell.pen.background
         << ", expected " << ColourName(foreground) << " on " << ColourName(background);
}

PtyHarness::PtyHarness(const Launch& launch) {
  try {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) ThrowErrno("posix_openpt");
    char name[128];
    if (grantpt(master_) != 0 || unlockpt(master_) != 0 ||
        ptsname_r(master_, name, sizeof name) != 0) {
      ThrowErrno("cannot prepare the pseudo-terminal");
    }
    winsize size{};
    size.ws_row = static_cast<unsigned short>(launch.rows);
    size.ws_col = static_cast<unsigned short>(launch.columns);
    // Set before the program starts, so it finds the right size from its first query.
    if (ioctl(master_, TIOCSWINSZ, &size) != 0) ThrowErrno("TIOCSWINSZ");
    // Held until Finish, so the terminal's settings and unread input can still be read after the
    // program has closed its own descriptors.
    slave_ = OpenOrThrow(name, O_RDWR | O_NOCTTY | O_NONBLOCK);  // never hang reading it
    // The state before the program runs, against which TerminalModeChanges compares.
    if (tcgetattr(slave_, &modes_before_) != 0) ThrowErrno("tcgetattr");
    if (fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK) != 0) ThrowErrno("fcntl");

    vterm_ = vterm_new(launch.rows, launch.columns);
    vterm_set_utf8(vterm_, 1);
    // The emulator keeps this pointer, as it does for the screen callbacks below, so the harness
    // must stay at its address.
    vterm_output_set_callback(vterm_, VTermEvents::Output, this);
    screen_ = vterm_obtain_screen(vterm_);
    vterm_screen_enable_altscreen(screen_, 1);
    // Registered before the reset, so that property changes reported by the reset are recorded
    // too.
    vterm_screen_set_callbacks(screen_, &VTermEvents::SCREEN_CALLBACKS, this);
    vterm_screen_reset(screen_, 1);

    // Lives until Spawn has returned: the child has its copies by then and the parent's are
    // closed.
    FdList redirects;
    std::array<int, 3> streams{-1, -1, -1};
    if (!launch.stdin_path.empty()) {
      streams[0] = redirects.Add(OpenOrThrow(launch.stdin_path, O_RDONLY));
    }
    if (!launch.stdout_path.empty()) {
      streams[1] = redirects.Add(OpenOrThrow(launch.stdout_path, O_WRONLY | O_CREAT | O_TRUNC));
    } else if (launch.stdout_closed_pipe) {
      int p[2];
      if (pipe2(p, O_CLOEXEC) != 0) ThrowErrno("pipe2");
      // With no reader left, the program's first write to standard output raises SIGPIPE, or fails
      // with EPIPE if it ignores the signal.
      close(p[0]);
      streams[1] = redirects.Add(p[1]);
    }
    if (!launch.stderr_path.empty()) {
      streams[2] = redirects.Add(OpenOrThrow(launch.stderr_path, O_WRONLY | O_CREAT | O_TRUNC));
    }
    pid_ = Spawn(launch, name, streams);
  } catch (...) {
    // The destructor does not run for a constructor that throws, so what was acquired so far is
    // released here.
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
    if (vterm_ != nullptr) vterm_free(vterm_);
    throw;
  }
}

PtyHarness::~PtyHarness() {
  // Without end_ the program has not been reaped, so pid_ still belongs to it. Once reaped, the
  // number could be another process's and must not be signalled.
  if (!end_) {
    kill(-pid_, SIGKILL);  // its whole process group: a shell's children too
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
  vterm_free(vterm_);
}

int PtyHarness::Columns() const {
  int rows, columns;
  vterm_get_size(vterm_, &rows, &columns);
  return columns;
}

int PtyHarness::Rows() const {
  int rows, columns;
  vterm_get_size(vterm_, &rows, &columns);
  return rows;
}

// Rows count from 1 here and from 0 in the emulator; a row outside the screen gives an empty
// string.
std::string PtyHarness::Row(int row) const {
  std::string text;
  if (row < 1 || row > Rows()) return text;
  for (int col = 0; col < Columns(); ++col) {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col}, &cell);
    if (cell.chars[0] == 0) {
      text += ' ';
    } else {
      // A cell may hold a base character with combining ones. A full cell has no terminating 0,
      // hence the bound.
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
        AppendUtf8(text, cell.chars[i]);
      }
    }
    // A wide character covers two cells and the second is passed over, so after one an index in
    // the text no longer equals the column.
    if (cell.width == 2) ++col;
  }
  // In a blank row nothing is found, npos + 1 wraps to 0 and the whole text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Outside the screen the result is a Cell with its initial values; an empty cell inside keeps the
// initial character but gets its real colours.
Cell PtyHarness::CellAt(int column, int row) const {
  Cell cell;
  if (column < 1 || column > Columns() || row < 1 || row > Rows()) return cell;
  VTermScreenCell vcell;
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &vcell);
  if (vcell.chars[0] != 0) cell.character = vcell.chars[0];
  cell.pen.foreground = ColourOf(screen_, vcell.fg, true);
  cell.pen.background = ColourOf(screen_, vcell.bg, false);
  cell.pen.blink = vcell.attrs.blink != 0;
  return cell;
}

Position PtyHarness::Cursor() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return {pos.col + 1, pos.row + 1};
}

bool PtyHarness::CursorVisible() const { return cursor_visible_; }

bool PtyHarness::AlternateScreen() const { return alternate_screen_; }

int PtyHarness::BellCount() const { return bells_; }

// The colours and blink that the program's next output would take, whatever the cells on the
// screen show.
Pen PtyHarness::CurrentPen() const {
  VTermState* state = vterm_obtain_state(vterm_);
  VTermValue fg, bg, blink;
  vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &fg);
  vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &bg);
  vterm_state_get_penattr(state, VTERM_ATTR_BLINK, &blink);
  return {ColourOf(screen_, fg.color, true), ColourOf(screen_, bg.color, false),
          blink.boolean != 0};
}

const std::string& PtyHarness::Output() const { return output_; }

std::string PtyHarness::Dump() const {
  std::ostringstream out;
  out << "screen " << Columns() << "x" << Rows() << ", cursor " << Cursor()
      << (cursor_visible_ ? " visible" : " hidden")
      << (alternate_screen_ ? ", alternate screen" : "") << ", " << bells_ << " bell(s), ";
  if (end_) {
    out << "program ended: " << *end_ << "\n";
  } else {
    out << "program running\n";
  }
  out << "   ";
  for (int col = 1; col <= Columns(); ++col) {
    // Builds a ruler such as "....+....1....+....2": tens show their digit, so column 100 shows 0.
    // The three blanks before it match the row number and bar below.
    out << (col % 10 == 0 ? static_cast<char>('0' + col / 10 % 10) : col % 5 == 0 ? '+' : '.');
  }
  out << "\n";
  for (int row = 1; row <= Rows(); ++row) {
    out << std::setw(2) << row << "|" << Row(row) << "\n";
  }
  return out.str();
}

void PtyHarness::SendKeys(std::string_view bytes) {
  to_program_.append(bytes);
  FlushToProgram(DEFAULT_TIMEOUT);
}

// The emulator picks the bytes by the modes the program has set, so Up may be sent as ESC [ A or
// ESC O A. They reach to_program_ through the Output callback.
void PtyHarness::PressKey(Key key) {
  vterm_keyboard_key(vterm_, VTermKeyOf(key), VTERM_MOD_NONE);
  FlushToProgram(DEFAULT_TIMEOUT);
}

void PtyHarness::SendSignal(int signal) {
  // Asked first because it reaps an ended program, after which pid_ may no longer be signalled.
  if (CheckEnded()) {
    ADD_FAILURE() << "signal " << signal << " sent after the program ended (" << *end_ << ")";
    return;
  }
  kill(pid_, signal);
}

ProcessEnd PtyHarness::SignalUntilExit(const std::vector<int>& signals,
                                       std::chrono::microseconds interval, Timeout timeout) {
  Clock::time_point deadline = Clock::now() + timeout;
  // Takes the signals in turn, starting over after the last: with two, the order is first, second,
  // first. signals must not be empty, as its size is the divisor.
  for (size_t sent = 0; !CheckEnded(); ++sent) {
    if (Clock::now() >= deadline) return ProcessEnd{};
    // Not reaped yet, so the process id is still the program's, at worst a zombie's.
    kill(pid_, signals[sent % signals.size()]);
    // Keeps the output flowing, so a program blocked on a full terminal can go on to its end.
    Pump(milliseconds{0});
    std::this_thread::sleep_for(interval);
  }
  return *end_;
}

// Pump then leaves the output in the kernel, and the program's writes block once the terminal's
// buffer is full. Finish reads the rest regardless.
void PtyHarness::StopReading() { reading_ = false; }

void PtyHarness::ResumeReading() { reading_ = true; }

// The :: reaches the function of process_state.h, which the member of the same name hides.
long PtyHarness::ResidentKilobytes() const { return ::ResidentKilobytes(pid_); }

testing::AssertionResult PtyHarness::WaitUntilAsleep(Timeout timeout) {
  return WaitUntil([this] { return AsleepInAWait(pid_); }, "the program asleep in a wait", timeout);
}

void PtyHarness::Resize(int columns, int rows) {
  if (master_ < 0) {
    ADD_FAILURE() << "resize after the terminal is gone";
    return;
  }
  // Output already written for the old size must reach the emulator before its size changes.
  if (reading_) Pump(milliseconds{0});
  vterm_set_size(vterm_, rows, columns);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  // A changed size makes the kernel send SIGWINCH to the terminal's foreground process group.
  if (ioctl(master_, TIOCSWINSZ, &size) != 0) ADD_FAILURE() << "TIOCSWINSZ: " << strerror(errno);
}

void PtyHarness::CloseTerminal() {
  // Takes the last output while there is still a master to read; closing it hangs up the program's
  // terminal.
  Pump(milliseconds{0});
  if (master_ >= 0) close(master_);
  master_ = -1;
}

// Row cuts trailing blanks, so a text ending in a blank is not found at the end of a row: "Name: "
// fails where Row gives "Name:".
testing::AssertionResult PtyHarness::WaitForText(int row, std::string_view text, Timeout timeout) {
  std::ostringstream what;
  what << "row " << row << " showing \"" << text << "\"";
  return WaitUntil([&] { return Row(row).find(text) != std::string::npos; }, what.str(), timeout);
}

// Looks at one row at a time, so a text that wraps into the next row is not found.
testing::AssertionResult PtyHarness::WaitForText(std::string_view text, Timeout timeout) {
  std::ostringstream what;
  what << "the screen showing \"" << text << "\"";
  return WaitUntil(
      [&] {
        for (int row = 1; row <= Rows(); ++row) {
          if (Row(row).find(text) != std::string::npos) return true;
        }
        return false;
      },
      what.str(), timeout);
}

testing::AssertionResult PtyHarness::WaitUntil(const std::function<bool()>& done,
                                               std::string_view what, Timeout timeout) {
  Clock::time_point deadline = Clock::now() + timeout;
  while (true) {
    // Asked before the clock, so a condition that already holds succeeds even with a zero
    // time-out. done may run many times.
    if (done()) return testing::AssertionSuccess();
    if (CheckEnded()) {
      // CheckEnded has just fed the program's last output to the emulator, which may have
      // fulfilled the condition.
      if (done()) return testing::AssertionSuccess();
      return testing::AssertionFailure()
             << "waited for " << what << ", but the program ended (" << *end_ << ")\n"
             << Dump();
    }
    if (Clock::now() >= deadline) {
      return testing::AssertionFailure()
             << "waited " << timeout.count() << " ms for " << what << "\n"
             << Dump();
    }
    Pump(std::min(Left(deadline), POLL_SLICE));
  }
}

ProcessEnd PtyHarness::WaitForExit(Timeout timeout) {
  Clock::time_point deadline = Clock::now() + timeout;
  while (!CheckEnded()) {
    // The program keeps running after a time-out, so a later call can wait for it again.
    if (Clock::now() >= deadline) return ProcessEnd{};
    Pump(std::min(Left(deadline), POLL_SLICE));
  }
  return *end_;
}

// An empty string means that the settings are unchanged. With only bit 0x8 cleared, c_lflag gives
// "c_lflag 0x8a3b -> 0x8a33 (bits 0x8); ".
std::string PtyHarness::TerminalModeChanges() const {
  if (!modes_after_) {
    return end_ ? "the terminal was closed, its settings are gone" : "the program has not ended";
  }
  const termios& before = modes_before_;
  const termios& after = *modes_after_;
  std::ostringstream out;
  out << std::hex;
  auto flags = [&](const char* name, tcflag_t was, tcflag_t is) {
    if (was != is)
      out << name << " 0x" << was << " -> 0x" << is << " (bits 0x" << (was ^ is) << "); ";
  };
  flags("c_iflag", before.c_iflag, after.c_iflag);
  flags("c_oflag", before.c_oflag, after.c_oflag);
  flags("c_cflag", before.c_cflag, after.c_cflag);
  flags("c_lflag", before.c_lflag, after.c_lflag);
  for (int i = 0; i < NCCS; ++i) {
    if (before.c_cc[i] != after.c_cc[i]) {
      // The index is printed in decimal, then the stream returns to hex for the values.
      out << "c_cc[" << std::dec << i << "] 0x" << std::hex << int{before.c_cc[i]} << " -> 0x"
          << int{after.c_cc[i]} << "; ";
    }
  }
  if (cfgetispeed(&before) != cfgetispeed(&after) || cfgetospeed(&before) != cfgetospeed(&after)) {
    out << "speed changed; ";
  }
  return out.str();
}

const std::string& PtyHarness::PendingInput() const { return pending_input_; }

// One round of traffic: waits up to wait for output, or for room if input is queued, then moves
// what it can. Callers loop around it.
void PtyHarness::Pump(Timeout wait) {
  if (master_ < 0) {
    // Sleeping in place of poll keeps the callers' loops from spinning once the terminal is gone.
    std::this_thread::sleep_for(wait);
    return;
  }
  const short events =
      static_cast<short>((reading_ ? POLLIN : 0) | (to_program_.empty() ? 0 : POLLOUT));
  pollfd p{master_, events, 0};
  if (poll(&p, 1, static_cast<int>(wait.count())) < 0) return;  // EINTR: the caller loops
  if (p.revents & POLLOUT) {
    ssize_t n = write(master_, to_program_.data(), to_program_.size());
    // The terminal may accept just a part; the rest stays queued for the next round.
    if (n > 0) to_program_.erase(0, static_cast<size_t>(n));
  }
  if (!reading_) return;
  // output_ keeps everything, so the emulator is given only the bytes added after this mark.
  size_t seen = output_.size();
  ReadAvailable(master_, output_);
  if (output_.size() > seen) {
    vterm_input_write(vterm_, output_.data() + seen, output_.size() - seen);
  }
}

// Done once the terminal has accepted the bytes, which does not mean that the program has read
// them.
void PtyHarness::FlushToProgram(Timeout timeout) {
  Clock::time_point deadline = Clock::now() + timeout;
  while (!to_program_.empty()) {
    if (master_ < 0 || end_ || Clock::now() >= deadline) {
      ADD_FAILURE() << "could not send " << to_program_.size() << " byte(s) to the program"
                    << (end_ ? ": it has ended" : "") << "\n"
                    << Dump();
      // Dropped so that the next SendKeys does not send these leftovers ahead of its own bytes.
      to_program_.clear();
      return;
    }
    Pump(std::min(Left(deadline), POLL_SLICE));
  }
}

// Reaps the program once and answers from end_ afterwards. The call that finds the end also runs
// Finish, so final screen and settings are in place when it returns true.
bool PtyHarness::CheckEnded() {
  if (end_) return true;
  int status;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
  Finish(EndOfStatus(status));
  return true;
}

// Takes the terminal's state at the end, then lets go of the slave side: once no slave
// descriptor is left, a read of the master reports the end of the output only after the
// kernel has handed over every byte, which no wait for silence can promise.
void PtyHarness::Finish(ProcessEnd end) {
  end_ = end;
  if (slave_ >= 0) {
    termios after;
    // Fails after CloseTerminal has hung up the line; modes_after_ then stays empty, which
    // TerminalModeChanges reports.
    if (tcgetattr(slave_, &after) == 0) modes_after_ = after;
    pending_input_ = TakeInputQueue(slave_);
    close(slave_);
    slave_ = -1;
  }
  // CloseTerminal has already closed the master, so there is no output left to collect.
  if (master_ < 0) return;
  Clock::time_point deadline = Clock::now() + FINAL_DRAIN;
  while (Clock::now() < deadline) {
    pollfd p{master_, POLLIN, 0};
    poll(&p, 1, static_cast<int>(Left(deadline).count()));
    size_t seen = output_.size();
    bool more = ReadAvailable(master_, output_);
    vterm_input_write(vterm_, output_.data() + seen, output_.size() - seen);
    if (!more) break;
  }
  close(master_);
  master_ = -1;
}

// Spawn gets no terminal path, so the program has a session without a controlling terminal.
// Streams without a file are captured through pipes, and an empty stdin_path means /dev/null.
DetachedRun RunWithoutTerminal(const Launch& launch, Timeout timeout) {
  FdList ours;
  std::array<int, 2> capture{-1, -1};  // read ends for standard output and error
  pid_t pid;
  {
    FdList childs;  // closed once the child has them, so the pipes end with the program
    std::array<int, 3> streams{};
    streams[0] = childs.Add(
        OpenOrThrow(launch.stdin_path.empty() ? "/dev/null" : launch.stdin_path, O_RDONLY));
    const std::string* paths[2] = {&launch.stdout_path, &launch.stderr_path};
    for (int i = 0; i < 2; ++i) {
      if (!paths[i]->empty()) {
        streams[i + 1] = childs.Add(OpenOrThrow(*paths[i], O_WRONLY | O_CREAT | O_TRUNC));
        continue;
      }
      int p[2];
      if (pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) ThrowErrno("pipe2");
      capture[i] = ours.Add(p[0]);
      streams[i + 1] = childs.Add(p[1]);
    }
    pid = Spawn(launch, nullptr, streams);
  }

  DetachedRun run;
  std::string* into[2] = {&run.out, &run.err};
  Clock::time_point deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    std::vector<pollfd> open_pipes;
    for (int fd : capture) {
      if (fd >= 0) open_pipes.push_back({fd, POLLIN, 0});
    }
    // Both outputs have ended or went to files, so there is nothing to poll and the process itself
    // is checked at intervals.
    if (open_pipes.empty()) {
      int status;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        run.end = EndOfStatus(status);
        return run;
      }
      std::this_thread::sleep_for(std::min(Left(deadline), POLL_SLICE));
      continue;
    }
    poll(open_pipes.data(), open_pipes.size(), static_cast<int>(Left(deadline).count()));
    for (int i = 0; i < 2; ++i) {
      // -1 takes an ended pipe out of the next poll; ours holds its own copy of the number and
      // closes it on return.
      if (capture[i] >= 0 && !ReadAvailable(capture[i], *into[i])) capture[i] = -1;
    }
  }
  // Time is up: the whole process group is killed, run.end keeps its initial value, and out and
  // err hold what arrived until then.
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return run;
}

}  // namespace e2e
