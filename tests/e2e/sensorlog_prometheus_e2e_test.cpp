// sensorlog's Prometheus file as the node exporter's textfile collector serves it: the readings
// while the recorder runs, and none that look current once a stop has ended it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/common/background_run.h"
#include "tests/common/kit_programs.h"
#include "tests/common/local_server.h"
#include "tests/common/pty_harness.h"
#include "tests/e2e/measuring_steps.h"

namespace e2e {
namespace {

using testing::HasSubstr;
using testing::Not;

constexpr Timeout RUN_TIMEOUT{90000};

// Debian's node exporter on a free port of 127.0.0.1 with the textfile collector alone, over
// folder; stopped by its PID when the test ends.
class NodeExporter {
 public:
  explicit NodeExporter(const std::string& folder) : port_(FreePort()) {
    Launch launch(
        ToolPath("prometheus-node-exporter"),
        {"--web.listen-address=127.0.0.1:" + std::to_string(port_), "--collector.disable-defaults",
         "--collector.textfile", "--collector.textfile.directory=" + folder});
    launch.stdout_path = folder + "/../node-exporter.out";
    launch.stderr_path = folder + "/../node-exporter.err";
    process_ = std::make_unique<BackgroundRun>(launch);
    EXPECT_TRUE(PollUntil([this] { return Accepts(port_); }, RUN_TIMEOUT));
  }
  ~NodeExporter() { process_->Signal(SIGTERM); }
  NodeExporter(const NodeExporter&) = delete;
  NodeExporter& operator=(const NodeExporter&) = delete;

  std::string Scrape() const { return HttpGet(port_, "/metrics"); }

 private:
  uint16_t port_;
  std::unique_ptr<BackgroundRun> process_;
};

TEST(SensorlogPrometheus, AfterAStopTheExporterServesNoReadingButTheRecorderDown) {
  const std::string udaj = SampleUdaj();
  KitRun run("sensorlog", "dsr=" + HertzCounting(1050) + " cts=" + HertzCounting(11), &udaj);
  const std::string folder = run.dir().File("textfile");
  std::filesystem::create_directory(folder);
  NodeExporter exporter(folder);
  Launch& launch = run.launch();
  launch.args = {"--port",       "1",
                 "--interval",   "0",
                 "--csv",        run.dir().File("COM1.csv"),
                 "--prometheus", folder + "/sensorkit.prom"};
  launch.stdout_path = run.dir().File("stdout");
  launch.stderr_path = run.dir().File("stderr");
  BackgroundRun program(launch);
  const std::string reading = "sensorkit_temperature_celsius{port=\"COM1\"} 5\n";
  ASSERT_TRUE(
      PollUntil([&] { return exporter.Scrape().find(reading) != std::string::npos; }, RUN_TIMEOUT))
      << exporter.Scrape();
  EXPECT_THAT(exporter.Scrape(), HasSubstr("sensorkit_up{port=\"COM1\"} 1\n"));
  program.Signal(SIGTERM);
  ASSERT_EQ(program.WaitForExit(RUN_TIMEOUT), Exited(0));
  const std::string after = exporter.Scrape();
  EXPECT_THAT(after, HasSubstr("sensorkit_up{port=\"COM1\"} 0\n"));
  for (const char* stale : {"sensorkit_temperature_celsius{", "sensorkit_wind_speed_meters",
                            "sensorkit_reading_status{", "sensorkit_measurement_timestamp"}) {
    EXPECT_THAT(after, Not(HasSubstr(stale))) << after;
  }
  // The exporter read the file whole: no error of its collector.
  EXPECT_THAT(after, HasSubstr("node_textfile_scrape_error 0\n"));
}

}  // namespace
}  // namespace e2e
