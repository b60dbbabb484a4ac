// Copyright 2026 The ZiveraOS Authors
// Two plug-ins linking libbridgesupport in one process share its Mojo
// thread and runtime.

#include <dlfcn.h>

#include <string>

#include "bridgesupport/testing/test_plugin.h"
#include "bridgesupport/testing/thread_count.h"
#include "gtest/gtest.h"

namespace {

using arc::test::CountThreadsNamed;

// Never unloaded: the Mojo thread may run a plug-in's code until exit.
class Plugin {
 public:
  explicit Plugin(const char* path)
      : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
  bool loaded() const { return handle_ != nullptr; }
  template <typename F>
  F Get(const char* name) const {
    return reinterpret_cast<F>(dlsym(handle_, name));
  }

 private:
  void* const handle_;
};

TEST(TwoPluginsTest, ShareOneMojoThreadAndRuntime) {
  Plugin a(TEST_PLUGIN_A_PATH);
  Plugin b(TEST_PLUGIN_B_PATH);
  ASSERT_TRUE(a.loaded()) << dlerror();
  ASSERT_TRUE(b.loaded()) << dlerror();

  auto support_a =
      a.Get<PluginMojoProcessSupportFunction>("PluginMojoProcessSupport");
  auto support_b =
      b.Get<PluginMojoProcessSupportFunction>("PluginMojoProcessSupport");
  ASSERT_TRUE(support_a && support_b);
  EXPECT_EQ(support_a(), support_b());
  EXPECT_EQ(CountThreadsNamed("ArcMojoThread"), 1);

  MojoHandle end0 = 0;
  MojoHandle end1 = 0;
  a.Get<PluginMakePipeFunction>("PluginMakePipe")(&end0, &end1);
  ASSERT_NE(end0, 0u);
  EXPECT_EQ(b.Get<PluginWriteTextFunction>("PluginWriteText")(end0, "hello"),
            MOJO_RESULT_OK);
  char text[16] = {};
  EXPECT_EQ(
      a.Get<PluginReadTextFunction>("PluginReadText")(end1, text, sizeof(text)),
      MOJO_RESULT_OK);
  EXPECT_STREQ(text, "hello");
}

}  // namespace
