// sensorreport on a month and on a year of one-minute records (43,200 and 525,600 rows, one
// file each, written by sensorlog's rules): the program's wall-clock and processor time pinned to
// one core, its peak resident memory and the page's size, against a bare read of the same file
// in the same blocks, timed by the same clock in the same run. Each figure is the median of five
// runs, so a run that the machine held up does not decide it.
//
//   build/bench/sensorreport_bench
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int RUNS = 5;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A year of weather as a sensor box on a roof records it: a daily swing around a seasonal mean,
// gusty wind, and now and then an hour without a signal.
void WriteRecords(const std::string& path, int64_t rows) {
  std::FILE* out = std::fopen(path.c_str(), "w");
  if (out == nullptr) std::exit(1);
  std::fputs(
      "time,port,dsr_count,temperature_c,cts_count,wind_m_s,wind_km_h,status,wind_gust_m_s,gates,"
      "count_check\n",
      out);
  const time_t start = 1767225600;  // 2026-01-01T00:00:00Z
  uint64_t noise = 88172645463325252u;
  for (int64_t i = 0; i < rows; ++i) {
    noise ^= noise << 13;
    noise ^= noise >> 7;
    noise ^= noise << 17;
    const double jitter = static_cast<double>(noise % 1000) / 1000.0;
    const time_t t = start + i * 60;
    tm utc{};
    gmtime_r(&t, &utc);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S.000Z", &utc);
    const double day = static_cast<double>(i % 1440) / 1440.0;
    const double year = static_cast<double>(i) / 525600.0;
    const double temperature =
        9 - 11 * std::cos(2 * M_PI * year) - 5 * std::cos(2 * M_PI * (day - 0.125)) + jitter;
    const double wind =
        std::max(0.0, 3.5 + 2.5 * std::sin(static_cast<double>(i) / 211.0) + 2 * jitter);
    if (i % 20000 < 60) {
      std::fprintf(out, "%s,COM1,0,,%d,%.1f,%.1f,no-signal,%.1f,60,ok\n", when,
                   static_cast<int>(wind * 2), wind, wind * 3.6, wind * 1.5);
      continue;
    }
    std::fprintf(out, "%s,COM1,%d,%.2f,%d,%.1f,%.1f,ok,%.1f,60,ok\n", when,
                 static_cast<int>(1000 + temperature * 10), temperature, static_cast<int>(wind * 2),
                 wind, wind * 3.6, wind * 1.5);
  }
  std::fclose(out);
}

struct Run {
  double wall = 0;
  double processor = 0;
  long peak_kb = 0;
};

// fork(), the child pinned to one core so that the runs compare.
pid_t ForkPinned(int core) {
  const pid_t pid = fork();
  if (pid == 0) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    sched_setaffinity(0, sizeof one, &one);
  }
  return pid;
}

// sensorreport in a child pinned to one core; its time, processor time and peak memory.
Run RunReport(const std::string& csv, const std::string& page, int core) {
  const Clock::time_point started = Clock::now();
  const pid_t pid = ForkPinned(core);
  if (pid == 0) {
    execl(KIT_SENSORREPORT, "sensorreport", "--output", page.c_str(), csv.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Run run;
  run.wall = Seconds(Clock::now() - started);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "sensorreport failed on %s\n", csv.c_str());
    std::exit(1);
  }
  run.processor = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.peak_kb = usage.ru_maxrss;
  return run;
}

// The same file read in the same 64 KiB blocks, by a child pinned to the same core.
double BareRead(const std::string& csv, int core) {
  const Clock::time_point started = Clock::now();
  const pid_t pid = ForkPinned(core);
  if (pid == 0) {
    const int fd = open(csv.c_str(), O_RDONLY);
    std::vector<char> block(1 << 16);
    uint64_t newlines = 0;
    for (ssize_t got; (got = read(fd, block.data(), block.size())) > 0;) {
      newlines += static_cast<uint64_t>(std::count(block.data(), block.data() + got, '\n'));
    }
    _exit(newlines > 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return Seconds(Clock::now() - started);
}

template <typename T>
T Median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  cpu_set_t allowed;
  sched_getaffinity(0, sizeof allowed, &allowed);
  int core = 0;
  while (!CPU_ISSET(core, &allowed)) ++core;
  char pattern[] = "/tmp/sensorreport-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string dir = pattern;

  std::printf(
      "| records | file | sensorreport: time | processor time | peak memory | page | bare read of "
      "the file |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  for (const int64_t rows : {int64_t{43'200}, int64_t{525'600}}) {
    const std::string csv = dir + "/COM1.csv";
    const std::string page = dir + "/weather.html";
    WriteRecords(csv, rows);
    std::vector<double> walls, processors, bare;
    std::vector<long> peaks;
    for (int i = 0; i < RUNS; ++i) {
      // Turn about, so that neither side always finds the file warmer in the cache.
      bare.push_back(BareRead(csv, core));
      const Run run = RunReport(csv, page, core);
      walls.push_back(run.wall);
      processors.push_back(run.processor);
      peaks.push_back(run.peak_kb);
    }
    std::printf("| %lld | %.1f MB | %.3f s | %.3f s | %ld kB | %.1f kB | %.3f s |\n",
                static_cast<long long>(rows),
                static_cast<double>(std::filesystem::file_size(csv)) / 1e6, Median(walls),
                Median(processors), Median(peaks),
                static_cast<double>(std::filesystem::file_size(page)) / 1e3, Median(bare));
  }
  std::filesystem::remove_all(dir);
  return 0;
}
