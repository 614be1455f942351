/*
 * Runs a Chromium child process and talks to it in JSON messages over two pipes. Call writes a
 * numbered command and reads through NextMessage until the answer with that number comes; what
 * arrives in between goes to events_. Visit is a fixed series of such calls: it opens a tab, loads
 * the page, evaluates, takes the screenshot and then sorts events_ into requests and problems. One
 * command is in flight at a time, so calls must not overlap. The destructor asks the browser to
 * close and kills its process group if it does not.
 */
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

}  // namespace

// Each character adds 6 bits, and a byte is taken from the top as soon as 8 are there. For "TQ==",
// T is 19 and Q is 16: bits is 1232 with count 12, and 1232 >> 4 gives 77, the letter M. The
// padding is skipped and the 4 bits left over are dropped.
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
  // Close-on-exec keeps the four original ends out of the browser; the copies that dup2 makes on 3
  // and 4 do not carry the flag.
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
    // Reached when exec failed. _exit leaves alone the test's exit handlers and unflushed buffers,
    // of which the child has copies.
    _exit(127);
  }
  close(commands[0]);
  // Were the test to keep this writing end, read would never report the end of the pipe after the
  // browser has gone.
  close(answers[1]);
  to_browser_ = commands[1];
  from_browser_ = answers[0];
}

HeadlessChromium::~HeadlessChromium() {
  if (to_browser_ >= 0) {
    // Browser.close has no answer worth waiting for: the browser ends.
    const std::string close_command =
        nlohmann::json{{"id", 0}, {"method", "Browser.close"}}.dump() + '\0';
    (void)!write(to_browser_, close_command.data(), close_command.size());
    close(to_browser_);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      // The negative id addresses the group made by setpgid, so the helpers are killed as well.
      kill(-pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    usleep(20'000);
  }
  close(from_browser_);
}

// Takes one message off the front of buffer_, reading more while no NUL is there. One read may
// bring several messages or part of one; with two whole ones waiting, the second call returns
// without touching the pipe. The deadline is set once on entry, so a trickle of bytes does not
// extend it.
nlohmann::json HeadlessChromium::NextMessage() {
  const auto deadline = std::chrono::steady_clock::now() + ANSWER_TIMEOUT;
  for (;;) {
    const size_t end = buffer_.find('\0');
    if (end != std::string::npos) {
      nlohmann::json message = nlohmann::json::parse(buffer_.substr(0, end));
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

nlohmann::json HeadlessChromium::Call(const std::string& method, const nlohmann::json& params,
                                      const std::string& session) {
  const int id = next_id_++;
  nlohmann::json command = {{"id", id}, {"method", method}, {"params", params}};
  if (!session.empty()) command["sessionId"] = session;
  // dump escapes control characters, so the NUL added here is the only one in the text.
  const std::string text = command.dump() + '\0';
  for (size_t done = 0; done < text.size();) {
    const ssize_t written = write(to_browser_, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) throw std::runtime_error("cannot write to the browser");
    done += static_cast<size_t>(written);
  }
  for (;;) {
    nlohmann::json message = NextMessage();
    // An event has no id and counts as -1, which no command uses, since next_id_ starts at 1.
    if (message.value("id", -1) != id) {
      events_.push_back(std::move(message));
      continue;
    }
    if (!message.contains("result"))
      throw std::runtime_error(method + " failed: " + message.dump());
    return message["result"];
  }
}

PageVisit HeadlessChromium::Visit(const std::string& url, const std::string& expression,
                                  int width) {
  const std::string target =
      Call("Target.createTarget", {{"url", "about:blank"}})["targetId"].get<std::string>();
  const std::string session =
      Call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}})["sessionId"]
          .get<std::string>();
  // The browser reports events for enabled domains, so these come before the navigation; later,
  // the page's first requests would be missing.
  for (const char* domain : {"Page", "Network", "Runtime", "Log"}) {
    Call(std::string(domain) + ".enable", nlohmann::json::object(), session);
  }
  Call("Emulation.setDeviceMetricsOverride",
       {{"width", width}, {"height", 1000}, {"deviceScaleFactor", 1}, {"mobile", width < 600}},
       session);
  // Events of an earlier visit go: a load event among them would end the wait below at once.
  events_.clear();
  Call("Page.navigate", {{"url", url}}, session);
  // The events of the tab's session: its load, its requests and what it logs.
  const auto method_of = [](const nlohmann::json& event) { return event.value("method", ""); };
  // Looks through the whole list, because the load event may already have come while Call waited
  // for the answer to Page.navigate.
  const auto loaded = [&] {
    for (const nlohmann::json& event : events_) {
      if (method_of(event) == "Page.loadEventFired") return true;
    }
    return false;
  };
  while (!loaded()) events_.push_back(NextMessage());

  PageVisit visit;
  const nlohmann::json evaluated =
      Call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, session);
  // A missing value gives "", but one that is not a string makes value() throw: document.title
  // works, 1 + 1 does not.
  visit.value = evaluated["result"].value("value", "");
  const nlohmann::json metrics = Call("Page.getLayoutMetrics", nlohmann::json::object(), session);
  const int height = metrics.contains("cssContentSize")
                         ? static_cast<int>(metrics["cssContentSize"].value("height", 1000.0))
                         : 1000;
  const nlohmann::json clip = {
      {"x", 0}, {"y", 0}, {"width", width}, {"height", height}, {"scale", 1}};
  visit.png = DecodeBase64(
      Call("Page.captureScreenshot",
           {{"format", "png"}, {"captureBeyondViewport", true}, {"clip", clip}}, session)["data"]
          .get<std::string>());

  for (const nlohmann::json& event : events_) {
    const std::string method = method_of(event);
    if (method == "Network.requestWillBeSent") {
      visit.requests.push_back(event["params"]["request"].value("url", ""));
    } else if (method == "Runtime.consoleAPICalled" || method == "Runtime.exceptionThrown" ||
               (method == "Log.entryAdded" &&
                (event["params"]["entry"].value("level", "") == "error" ||
                 event["params"]["entry"].value("level", "") == "warning"))) {
      visit.problems.push_back(event.dump());
    }
  }
  return visit;
}

}  // namespace e2e
