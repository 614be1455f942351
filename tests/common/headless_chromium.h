// Headless Chromium driven through the DevTools protocol over a pipe (--remote-debugging-pipe:
// the browser reads commands on its descriptor 3 and writes answers and events on 4, each a
// JSON text ended by a NUL byte), so a test sees what a user's browser makes of a page: its
// DOM, every request it makes, every message it logs, and a screenshot.
//
//   e2e::HeadlessChromium browser(profile_dir, stderr_path);
//   const e2e::PageVisit visit = browser.Visit("file:///tmp/page.html", "document.title");
#pragma once

#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace e2e {

struct PageVisit {
  std::string value;                  // what the expression evaluated to, as a string
  std::vector<std::string> requests;  // the URL of every request the page made
  std::vector<std::string> problems;  // console messages, exceptions, log entries of errors
  std::string png;                    // a screenshot of the whole page
};

class HeadlessChromium {
 public:
  // Starts `chromium --headless --no-sandbox` with a profile directory of its own; its own
  // logging goes to stderr_path. Throws std::runtime_error when it cannot be started.
  HeadlessChromium(const std::string& profile_dir, const std::string& stderr_path);
  ~HeadlessChromium();
  HeadlessChromium(const HeadlessChromium&) = delete;
  HeadlessChromium& operator=(const HeadlessChromium&) = delete;

  // Opens url in a new tab of width CSS pixels (below 600 as a phone's), waits for its load
  // event, evaluates expression (JavaScript that gives a string) and takes a screenshot.
  // Throws std::runtime_error when the browser does not answer in time.
  PageVisit Visit(const std::string& url, const std::string& expression, int width = 900);

 private:
  // Sends a command and waits for its answer; events that come meanwhile are collected.
  // Its result; throws std::runtime_error for an error.
  nlohmann::json Call(const std::string& method, const nlohmann::json& params,
                      const std::string& session = "");
  nlohmann::json NextMessage();

  pid_t pid_ = -1;
  int to_browser_ = -1;
  int from_browser_ = -1;
  int next_id_ = 1;
  std::string buffer_;
  std::vector<nlohmann::json> events_;
};

// The bytes of a base64 text, as the DevTools protocol sends a screenshot.
std::string DecodeBase64(const std::string& text);

}  // namespace e2e
