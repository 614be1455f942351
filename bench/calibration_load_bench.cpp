// Reading "udaj" behind 16 MB of blanks: LoadCalibration against a bare read of the same file in
// the same blocks, so the figure is what the token rules cost on top of the reads.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/calibration.h"

namespace {

constexpr size_t BLANKS = 16 * 1024 * 1024;

// A folder of its own holds the file and is the current one while the bench runs.
class BlankPaddedUdaj {
 public:
  BlankPaddedUdaj() {
    std::string pattern = (std::filesystem::temp_directory_path() / "udaj-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
    std::filesystem::current_path(dir_);
    std::ofstream("udaj", std::ios::binary)
        << std::string(BLANKS, ' ') << "1000\t1100\t1210\t1330\t1460\t1600\t";
  }
  ~BlankPaddedUdaj() { std::filesystem::remove_all(dir_); }

 private:
  std::filesystem::path dir_;
};

void BM_LoadCalibration(benchmark::State& state) {
  for (auto _ : state) {
    LoadCalibration();
    benchmark::DoNotOptimize(Calibration);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BLANKS));
}
BENCHMARK(BM_LoadCalibration)->Unit(benchmark::kMillisecond);

void BM_ReadTheSameFileInBlocks(benchmark::State& state) {
  static char block[64 * 1024];
  for (auto _ : state) {
    const int fd = open("udaj", O_RDONLY | O_CLOEXEC);
    while (read(fd, block, sizeof block) > 0) benchmark::ClobberMemory();
    close(fd);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BLANKS));
}
BENCHMARK(BM_ReadTheSameFileInBlocks)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const BlankPaddedUdaj udaj;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
