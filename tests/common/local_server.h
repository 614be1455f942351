// What the tests need to run a real server of their own on 127.0.0.1: an installed tool's path,
// a free port, whether something listens on it, and a plain HTTP GET of a page.
#pragma once

#include <cstdint>
#include <string>

namespace e2e {

// The tool in the system's folders; throws std::runtime_error when it is not installed.
std::string ToolPath(const std::string& name);
// A port that nothing listens on now; the server takes it a moment later.
uint16_t FreePort();
bool Accepts(uint16_t port);
// The body of http://127.0.0.1:port/path, or "" when the server gave no answer of status 200.
std::string HttpGet(uint16_t port, const std::string& path);

}  // namespace e2e
