// The module found and loaded by the platform's loader: from the build tree, once, from
// any thread; and the loader's reasons when a module or its entry is not there.
#include "plx/module.h"

#include <gtest/gtest.h>

#include <thread>

#include "video_files.h"

namespace {

TEST(VideoModule, LoadsOnceFromAnyThread) {
  std::vector<const video::Module*> seen(8, nullptr);
  std::vector<std::string> reasons(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] { seen[i] = video::LoadVideoModule(&reasons[i]); });
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < seen.size(); ++i) {
    ASSERT_NE(seen[i], nullptr) << reasons[i];
    EXPECT_EQ(seen[i], seen[0]);
  }
  EXPECT_NE(seen[0]->openReader, nullptr);
  EXPECT_NE(seen[0]->openWriter, nullptr);
  EXPECT_NE(seen[0]->probe, nullptr);
}

TEST(VideoModule, LoaderFindsItBesideTheProgram) {
  // The path from this test's folder to the module, as the installed program's would be.
  std::string reason;
  void* beside =
      plx::LoadModuleSymbol({PLX_VIDEO_FROM_TEST_FOLDER, ""}, "plx_video_module", &reason);
  ASSERT_NE(beside, nullptr) << reason;
  void* built = plx::LoadModuleSymbol({"", PLX_VIDEO_MODULE_FILE}, "plx_video_module", &reason);
  EXPECT_EQ(beside, built);
}

TEST(VideoModule, LoaderSaysWhy) {
  std::string reason;
  EXPECT_EQ(plx::LoadModuleSymbol({"no/such/module.so", "/no/such/module.so"}, "entry", &reason),
            nullptr);
  EXPECT_NE(reason.find(plx::ProgramFolder() + "/no/such/module.so"), std::string::npos) << reason;
  EXPECT_NE(
      reason.find("/no/such/module.so: cannot open shared object file: No such file or directory"),
      std::string::npos)
      << reason;

  reason.clear();
  EXPECT_EQ(plx::LoadModuleSymbol({"", PLX_VIDEO_MODULE_FILE}, "no_such_entry", &reason), nullptr);
  EXPECT_NE(reason.find("undefined symbol: no_such_entry"), std::string::npos) << reason;
  EXPECT_NE(reason.find(PLX_VIDEO_MODULE_FILE), std::string::npos) << reason;

  // The module's other functions are its own: it exports its entry alone.
  reason.clear();
  EXPECT_EQ(plx::LoadModuleSymbol({"", PLX_VIDEO_MODULE_FILE},
                                  "_ZN5video14OpenFileReaderERKNSt7__cxx1112basic_stringIcSt11char_"
                                  "traitsIcESaIcEEEPS5_",
                                  &reason),
            nullptr);
}

}  // namespace
