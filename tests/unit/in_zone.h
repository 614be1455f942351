// A test in a time zone of its own, given as a POSIX TZ rule (so no zone database is needed):
// Central European time unless the test uses another; TZ is restored afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

// Central European time: UTC+1, summer time UTC+2 from the last Sunday of March, 01:00 UTC,
// to the last Sunday of October, 01:00 UTC (2026-03-29 and 2026-10-25).
class InZone : public testing::Test {
 protected:
  void SetUp() override { Use("CET-1CEST,M3.5.0,M10.5.0/3"); }
  void TearDown() override {
    if (before_) {
      setenv("TZ", before_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  void Use(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

 private:
  std::optional<std::string> before_ =
      getenv("TZ") ? std::optional<std::string>(getenv("TZ")) : std::nullopt;
};
