// The memory figures a batch plans with, against what the process really maps.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "child.h"
#include "plx/system.h"

namespace {

TEST(Memory, AvailableIsSomeOfTheMachinesMemory) {
  struct sysinfo info;
  ASSERT_EQ(sysinfo(&info), 0);
  const uint64_t total = static_cast<uint64_t>(info.totalram) * info.mem_unit;
  const uint64_t available = plx::AvailableMemory();
  EXPECT_GT(available, 16u << 20);  // this very test runs in more than that
  EXPECT_LE(available, total);
}

// Mapped bytes of this process by the kernel's count, or 0.
uint64_t MappedNow() {
  unsigned long long pages = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  const int fields = std::fscanf(f, "%llu", &pages);
  std::fclose(f);
  return fields == 1 ? pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}

TEST(Memory, AddressSpaceRoomFollowsTheLimitAndWhatIsMapped) {
  struct rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_AS, &limit), 0);
  if (limit.rlim_cur == RLIM_INFINITY) {
    EXPECT_EQ(plx::AddressSpaceRoom(), UINT64_MAX);
  }
  // In a child, under a limit 1 GiB above what it maps; then with 256 MiB more mapped but
  // never touched (the limit counts it; the resident size would not).
  const int result = systest::RunInChild([] {
    constexpr uint64_t kGiB = 1ull << 30, kSlack = 32ull << 20, kMap = 256ull << 20;
    struct rlimit limit;
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = MappedNow() + kGiB;
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 10;
    const uint64_t before = plx::AddressSpaceRoom();
    if (before > kGiB || before < kGiB - kSlack) return 11;
    void* block = mmap(nullptr, kMap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return 12;
    const uint64_t after = plx::AddressSpaceRoom();
    if (after + kMap > before || after + kMap + kSlack < before) return 13;
    return 0;
  });
  EXPECT_EQ(result, 0) << "10: no limit set, 11: room before, 12: no map, 13: room after";
}

}  // namespace
