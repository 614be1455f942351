// sensorreport on archives of one-minute records as sensorlog writes them: a year in one file,
// ten years in one file and ten years in 120 monthly files. For each, the program's wall-clock
// and processor time pinned to one core and its peak resident memory, reading every record (no
// summary cache); then the cost of the page renewed as its timer renews it with its cache, five
// minutes (five records) after the page before. Beside them, in the same
// run and by the same rule, gnuplot drawing the year's temperature from the whole file and from
// its last day (the recipe of examples/temperature.gp). Each figure is the median of five runs,
// so a run that the machine held up does not decide it, and the first pages of the three
// archives are read by turns, so a spell of load falls on each alike; the least and most
// processor time of those runs are said beside the median, and the machine's load before and
// after. Given programs, it runs each of them where it runs the one built, by turns with the
// others, so that a change is measured before and after in one run, under the same load.
//
//   build/bench/sensorreport_bench [SENSORREPORT...]
#include <sched.h>
#include <sys/resource.h>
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
constexpr int64_t YEAR = 525'600;     // minute records
constexpr time_t START = 1483228800;  // 2017-01-01T00:00:00Z

using Clock = std::chrono::steady_clock;

const char HEADER[] =
    "time,port,dsr_count,temperature_c,cts_count,wind_m_s,wind_km_h,status,wind_gust_m_s,gates,"
    "count_check\n";

// Weather as a sensor box on a roof records it: a daily swing around a seasonal mean, gusty
// wind, and now and then an hour without a signal. Record i is minute i after START.
void WriteRecord(std::FILE* out, int64_t i) {
  uint64_t noise = static_cast<uint64_t>(i) * 6364136223846793005u + 1442695040888963407u;
  noise ^= noise >> 29;
  const double jitter = static_cast<double>(noise % 1000) / 1000.0;
  const time_t t = START + static_cast<time_t>(i) * 60;
  tm utc{};
  gmtime_r(&t, &utc);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S.000Z", &utc);
  const double day = static_cast<double>(i % 1440) / 1440.0;
  const double year = static_cast<double>(i) / static_cast<double>(YEAR);
  const double temperature =
      9 - 11 * std::cos(2 * M_PI * year) - 5 * std::cos(2 * M_PI * (day - 0.125)) + jitter;
  const double wind =
      std::max(0.0, 3.5 + 2.5 * std::sin(static_cast<double>(i) / 211.0) + 2 * jitter);
  if (i % 20000 < 60) {
    std::fprintf(out, "%s,COM1,0,,%d,%.1f,%.1f,no-signal,%.1f,60,ok\n", when,
                 static_cast<int>(wind * 2), wind, wind * 3.6, wind * 1.5);
    return;
  }
  std::fprintf(out, "%s,COM1,%d,%.2f,%d,%.1f,%.1f,ok,%.1f,60,ok\n", when,
               static_cast<int>(1000 + temperature * 10), temperature, static_cast<int>(wind * 2),
               wind, wind * 3.6, wind * 1.5);
}

// The month's file name of record i, as sensorlog's --output 'COM1-%Y-%m.csv' gives it.
std::string MonthFile(const std::string& dir, int64_t i) {
  const time_t t = START + static_cast<time_t>(i) * 60;
  tm utc{};
  gmtime_r(&t, &utc);
  char name[32];
  std::strftime(name, sizeof name, "COM1-%Y-%m.csv", &utc);
  return dir + "/" + name;
}

// Records [from, to) appended to one file, or to the month's files in dir; a new file gets the
// header. Returns the file the last record went to.
std::string Append(const std::string& target, bool monthly, int64_t from, int64_t to) {
  std::string path;
  std::FILE* out = nullptr;
  for (int64_t i = from; i < to; ++i) {
    const std::string want = monthly ? MonthFile(target, i) : target;
    if (want != path) {
      if (out != nullptr) std::fclose(out);
      const bool fresh = !std::filesystem::exists(want);
      path = want;
      out = std::fopen(path.c_str(), "a");
      if (out == nullptr) std::exit(1);
      if (fresh) std::fputs(HEADER, out);
    }
    WriteRecord(out, i);
  }
  if (out != nullptr) std::fclose(out);
  return path;
}

struct Run {
  double wall = 0;
  double processor = 0;
  long peak_kb = 0;
};

// argv run in a child pinned to one core; its time, its processor time and peak memory with
// those of the children it waited for (a shell's pipeline).
Run RunPinned(int core, const std::vector<std::string>& argv) {
  const Clock::time_point started = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    sched_setaffinity(0, sizeof one, &one);
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed (status %d)\n", argv[0].c_str(), status);
    std::exit(1);
  }
  Run run;
  run.wall = std::chrono::duration<double>(Clock::now() - started).count();
  run.processor = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.peak_kb = usage.ru_maxrss;
  return run;
}

// The medians of runs.
Run MedianOf(const std::vector<Run>& runs) {
  const auto median = [&runs](auto field) {
    std::vector<decltype(field(runs[0]))> values;
    values.reserve(runs.size());
    for (const Run& run : runs) values.push_back(field(run));
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  return {median([](const Run& r) { return r.wall; }),
          median([](const Run& r) { return r.processor; }),
          median([](const Run& r) { return r.peak_kb; })};
}

// The medians of RUNS runs; before each, prepare() (may be empty).
template <typename Prepare>
Run Median(int core, const std::vector<std::string>& argv, Prepare prepare) {
  std::vector<Run> runs;
  for (int i = 0; i < RUNS; ++i) {
    prepare();
    runs.push_back(RunPinned(core, argv));
  }
  return MedianOf(runs);
}

// "0.412 s (0.401-0.815)": the median's processor time and the least and most of the runs.
std::string ProcessorTimes(const std::vector<Run>& runs) {
  const auto [least, most] =
      std::minmax_element(runs.begin(), runs.end(),
                          [](const Run& a, const Run& b) { return a.processor < b.processor; });
  char text[64];
  std::snprintf(text, sizeof text, "%.3f s (%.3f-%.3f)", MedianOf(runs).processor, least->processor,
                most->processor);
  return text;
}

// The machine's load (1, 5 and 15 minutes), as the figures are read beside it.
std::string LoadAverage() {
  char text[64] = "?";
  if (std::FILE* const load = std::fopen("/proc/loadavg", "r")) {
    double one = 0;
    double five = 0;
    double fifteen = 0;
    if (std::fscanf(load, "%lf %lf %lf", &one, &five, &fifteen) == 3) {
      std::snprintf(text, sizeof text, "%.1f %.1f %.1f", one, five, fifteen);
    }
    std::fclose(load);
  }
  return text;
}

double SizeMb(const std::string& path) {
  uintmax_t bytes = 0;
  if (std::filesystem::is_directory(path)) {
    for (const auto& entry : std::filesystem::directory_iterator(path)) bytes += entry.file_size();
  } else {
    bytes = std::filesystem::file_size(path);
  }
  return static_cast<double>(bytes) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> programs(argv + 1, argv + argc);
  if (programs.empty()) programs.push_back(KIT_SENSORREPORT);
  cpu_set_t allowed;
  sched_getaffinity(0, sizeof allowed, &allowed);
  int core = 0;
  while (!CPU_ISSET(core, &allowed)) ++core;
  char pattern[] = "/tmp/sensorreport-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string dir = pattern;
  const std::string page = dir + "/weather.html";

  struct Archive {
    const char* name;
    std::string target;
    bool monthly;
    int64_t records;
    std::vector<std::string> arguments;     // the program's, after its name
    std::vector<std::vector<Run>> whole{};  // of each program, the first pages, read with no cache
  };
  std::filesystem::create_directory(dir + "/months");
  std::vector<Archive> archives = {
      {"a year, one file", dir + "/year.csv", false, YEAR, {}},
      {"ten years, one file", dir + "/ten.csv", false, 10 * YEAR, {}},
      {"ten years, 120 monthly files", dir + "/months", true, 10 * YEAR, {}}};
  for (Archive& archive : archives) {
    Append(archive.target, archive.monthly, 0, archive.records);
    const std::string input = archive.monthly ? archive.target + "/" : archive.target;
    archive.arguments = {"--output", page, input};
    archive.whole.resize(programs.size());
  }
  const auto command = [](const std::string& program, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), program);
    return arguments;
  };
  std::printf("load average at the start: %s\n\n", LoadAverage().c_str());
  // The archives and the programs take turns, so that a spell of load on this shared machine
  // falls on each alike.
  for (int run = 0; run < RUNS; ++run) {
    for (Archive& archive : archives) {
      for (size_t p = 0; p < programs.size(); ++p) {
        archive.whole[p].push_back(RunPinned(core, command(programs[p], archive.arguments)));
      }
    }
  }
  for (size_t p = 0; p < programs.size(); ++p) {
    std::printf("%s\n\n", programs[p].c_str());
    std::printf(
        "| archive | records | size | sensorreport: time | processor time (least-most) | peak "
        "memory | renewed 5 min later, with --cache: time | processor time | peak memory |\n"
        "|---|---|---|---|---|---|---|---|---|\n");
    for (Archive& archive : archives) {
      const Run whole = MedianOf(archive.whole[p]);
      const std::string cache = dir + "/summaries.cache";
      std::filesystem::remove(cache);
      std::vector<std::string> cached = command(programs[p], archive.arguments);
      cached.insert(cached.begin() + 1, {"--cache", cache});
      RunPinned(core, cached);
      const Run renewed = Median(core, cached, [&archive] {
        Append(archive.target, archive.monthly, archive.records, archive.records + 5);
        archive.records += 5;
      });
      std::printf("| %s | %lld | %.0f MB | %.3f s | %s | %ld kB | %.3f s | %.3f s | %ld kB |\n",
                  archive.name, static_cast<long long>(archive.records), SizeMb(archive.target),
                  whole.wall, ProcessorTimes(archive.whole[p]).c_str(), whole.peak_kb, renewed.wall,
                  renewed.processor, renewed.peak_kb);
    }
    std::printf("\n");
  }

  // gnuplot on the year, by the same rule: the whole file, and the recipe's last day.
  std::printf(
      "| gnuplot on a year, one file | time | processor time | peak memory |\n"
      "|---|---|---|---|\n");
  const std::string year = dir + "/year.csv";
  const std::string settings = "set terminal pngcairo size 1200,600; set output '" + dir +
                               "/year.png'; set datafile separator ','; set xdata time; set "
                               "timefmt '%Y-%m-%dT%H:%M:%S';";
  for (const auto& [name, source] :
       {std::pair<const char*, std::string>{"the whole file", "'" + year + "'"},
        {"its last day (tail -n 1440)", "'< grep -v ^time " + year + " | tail -n 1440'"}}) {
    std::string command = "gnuplot -e \"" + settings;
    command += " plot " + source + " using 1:4 with lines title 'temperature'\"";
    const Run run = Median(core, {"/bin/sh", "-c", command}, [] {});
    std::printf("| %s | %.3f s | %.3f s | %ld kB |\n", name, run.wall, run.processor, run.peak_kb);
  }
  std::printf("\nload average at the end: %s\n", LoadAverage().c_str());
  std::filesystem::remove_all(dir);
  return 0;
}
