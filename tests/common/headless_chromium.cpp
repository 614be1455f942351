#include "tests/common/headless_chromium.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace e2e {
namespace {

// A cold start of the browser on a loaded machine takes a few seconds; this is far beyond.
constexpr std::chrono::seconds ANSWER_TIMEOUT{90};

void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// A JSON text's string from just after its opening quote.
std::string JsonStringAt(const std::string& json, size_t at) {
  std::string value;
  while (at < json.size() && json[at] != '"') {
    if (json[at] != '\\') {
      value += json[at++];
      continue;
    }
    const char escape = json[at + 1];
    at += 2;
    switch (escape) {
      case 'n': value += '\n'; break;
      case 't': value += '\t'; break;
      case 'r': value += '\r'; break;
      case 'b': value += '\b'; break;
      case 'f': value += '\f'; break;
      case 'u': {
        uint32_t code = std::stoul(json.substr(at, 4), nullptr, 16);
        at += 4;
        if (code >= 0xD800 && code < 0xDC00 && json.compare(at, 2, "\\u") == 0) {
          const uint32_t low = std::stoul(json.substr(at + 2, 4), nullptr, 16);
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          at += 6;
        }
        AppendUtf8(value, code);
        break;
      }
      default: value += escape;  // \" \\ \/
    }
  }
  return value;
}

std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    if (c == '\n') {
      quoted += "\\n";
      continue;
    }
    quoted += c;
  }
  return quoted + "\"";
}

bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

}  // namespace

std::string JsonStringField(const std::string& json, const std::string& key) {
  const std::string pattern = "\"" + key + "\":\"";
  const size_t at = json.find(pattern);
  return at == std::string::npos ? "" : JsonStringAt(json, at + pattern.size());
}

std::string DecodeBase64(const std::string& text) {
  std::string bytes;
  uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    int value = -1;
    if (c >= 'A' && c <= 'Z') value = c - 'A';
    if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
    if (c >= '0' && c <= '9') value = c - '0' + 52;
    if (c == '+') value = 62;
    if (c == '/') value = 63;
    if (value < 0) continue;
    bits = bits << 6 | static_cast<uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes += static_cast<char>(bits >> count & 0xFF);
    }
  }
  return bytes;
}

HeadlessChromium::HeadlessChromium(const std::string& profile_dir, const std::string& stderr_path) {
  int commands[2];
  int answers[2];
  if (pipe2(commands, O_CLOEXEC) != 0 || pipe2(answers, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe2 failed");
  }
  const std::string profile = "--user-data-dir=" + profile_dir;
  // A browser that has gone away is an error of the write, not the end of the test.
  signal(SIGPIPE, SIG_IGN);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // A process group of its own, so the browser's helpers end with it.
    setpgid(0, 0);
    // The pipe's ends first out of the way of 0 to 4, where they go.
    const int commands_end = fcntl(commands[0], F_DUPFD, 10);
    const int answers_end = fcntl(answers[1], F_DUPFD, 10);
    const int null = open("/dev/null", O_RDONLY);
    const int log = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (commands_end < 0 || answers_end < 0 || null < 0 || log < 0 || dup2(null, 0) < 0 ||
        dup2(log, 1) < 0 || dup2(log, 2) < 0 || dup2(commands_end, 3) < 0 ||
        dup2(answers_end, 4) < 0) {
      _exit(127);
    }
    execlp("chromium", "chromium", "--headless", "--no-sandbox", "--remote-debugging-pipe",
           profile.c_str(), "--enable-logging=stderr", "--v=0", "--no-first-run",
           "--hide-scrollbars", "--window-size=900,1000", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(commands[0]);
  close(answers[1]);
  to_browser_ = commands[1];
  from_browser_ = answers[0];
}

HeadlessChromium::~HeadlessChromium() {
  if (to_browser_ >= 0) {
    // Browser.close has no answer worth waiting for: the browser ends.
    const std::string close_command = "{\"id\":0,\"method\":\"Browser.close\"}";
    (void)!write(to_browser_, close_command.c_str(), close_command.size() + 1);
    close(to_browser_);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    usleep(20'000);
  }
  close(from_browser_);
}

std::string HeadlessChromium::NextMessage() {
  const auto deadline = std::chrono::steady_clock::now() + ANSWER_TIMEOUT;
  for (;;) {
    const size_t end = buffer_.find('\0');
    if (end != std::string::npos) {
      std::string message = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return message;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw std::runtime_error("the browser did not answer in time");
    pollfd watched{from_browser_, POLLIN, 0};
    const int ready = poll(&watched, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char block[65536];
    const ssize_t got = read(from_browser_, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw std::runtime_error("the browser closed its pipe (see its log)");
    buffer_.append(block, static_cast<size_t>(got));
  }
}

void HeadlessChromium::NoteEvent(const std::string& message) { events_.push_back(message); }

std::string HeadlessChromium::Call(const std::string& method, const std::string& params,
                                   const std::string& session) {
  const int id = next_id_++;
  std::string command =
      "{\"id\":" + std::to_string(id) + ",\"method\":\"" + method + "\",\"params\":" + params;
  if (!session.empty()) command += ",\"sessionId\":\"" + session + "\"";
  command += "}";
  command += '\0';
  for (size_t done = 0; done < command.size();) {
    const ssize_t written = write(to_browser_, command.data() + done, command.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) throw std::runtime_error("cannot write to the browser");
    done += static_cast<size_t>(written);
  }
  const std::string answer_start = "{\"id\":" + std::to_string(id) + ",";
  for (;;) {
    std::string message = NextMessage();
    if (StartsWith(message, answer_start)) {
      if (message.find("\"error\":{") != std::string::npos &&
          message.find("\"result\":") == std::string::npos) {
        throw std::runtime_error(method + " failed: " + message);
      }
      return message;
    }
    NoteEvent(message);
  }
}

PageVisit HeadlessChromium::Visit(const std::string& url, const std::string& expression,
                                  int width) {
  const std::string target =
      JsonStringField(Call("Target.createTarget", "{\"url\":\"about:blank\"}"), "targetId");
  const std::string session = JsonStringField(
      Call("Target.attachToTarget", "{\"targetId\":\"" + target + "\",\"flatten\":true}"),
      "sessionId");
  for (const char* domain : {"Page", "Network", "Runtime", "Log"}) {
    Call(std::string(domain) + ".enable", "{}", session);
  }
  Call("Emulation.setDeviceMetricsOverride",
       "{\"width\":" + std::to_string(width) +
           ",\"height\":1000,\"deviceScaleFactor\":1,\"mobile\":" +
           (width < 600 ? "true" : "false") + "}",
       session);
  events_.clear();
  Call("Page.navigate", "{\"url\":" + Quoted(url) + "}", session);
  // The events of the tab's session: its load, its requests and what it logs.
  const auto loaded = [this] {
    for (const std::string& event : events_) {
      if (StartsWith(event, "{\"method\":\"Page.loadEventFired\"")) return true;
    }
    return false;
  };
  while (!loaded()) NoteEvent(NextMessage());

  PageVisit visit;
  visit.value = JsonStringField(
      Call("Runtime.evaluate", "{\"expression\":" + Quoted(expression) + ",\"returnByValue\":true}",
           session),
      "value");
  const std::string metrics = Call("Page.getLayoutMetrics", "{}", session);
  const size_t content = metrics.find("\"cssContentSize\":");
  const size_t height_at = metrics.find("\"height\":", content);
  const std::string height = content == std::string::npos || height_at == std::string::npos
                                 ? "1000"
                                 : std::to_string(std::stol(metrics.substr(height_at + 9)));
  visit.png = DecodeBase64(JsonStringField(
      Call("Page.captureScreenshot",
           "{\"format\":\"png\",\"captureBeyondViewport\":true,\"clip\":{\"x\":0,\"y\":0,"
           "\"width\":" +
               std::to_string(width) + ",\"height\":" + height + ",\"scale\":1}}",
           session),
      "data"));

  for (const std::string& event : events_) {
    if (StartsWith(event, "{\"method\":\"Network.requestWillBeSent\"")) {
      const size_t request = event.find("\"request\":{");
      visit.requests.push_back(
          JsonStringField(request == std::string::npos ? event : event.substr(request), "url"));
    } else if (StartsWith(event, "{\"method\":\"Runtime.consoleAPICalled\"") ||
               StartsWith(event, "{\"method\":\"Runtime.exceptionThrown\"") ||
               (StartsWith(event, "{\"method\":\"Log.entryAdded\"") &&
                (event.find("\"level\":\"error\"") != std::string::npos ||
                 event.find("\"level\":\"warning\"") != std::string::npos))) {
      visit.problems.push_back(event);
    }
  }
  return visit;
}

}  // namespace e2e
