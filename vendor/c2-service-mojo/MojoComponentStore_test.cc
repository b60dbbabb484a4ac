// Copyright 2026 The ZiveraOS Authors
// The store as the media service uses it: loaded with dlopen(), its
// components made by name and run against the stand-in browser.

#include <dlfcn.h>

#include <C2Component.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "android/testing/log_capture.h"
#include "gtest/gtest.h"
#include "vendor/c2-service-mojo/testing/toy_stream.h"
#include "vendor/c2-service-mojo/testing/video_browser.h"
#include "vendor/c2-service-mojo/testing/work_listener.h"

namespace android {
namespace {

using testing::ScopedAndroidLogCapture;
using testing::ToyWork;
using testing::VideoBrowser;
using testing::WorkListener;

// The store library, opened as the media service opens it.
class StoreLibrary {
 public:
  // RTLD_NOW resolves every symbol at load, so an unresolved symbol makes dlopen fail and ok()
  // return false. RTLD_LOCAL keeps the library's symbols out of later lookups. If dlopen fails,
  // create_ stays null.
  StoreLibrary() : handle_(dlopen(LIBOSMER_C2_MOJO_PATH, RTLD_NOW | RTLD_LOCAL)) {
    if (handle_) {
      create_ = reinterpret_cast<CreateCodec2ComponentStoreFunc>(
          dlsym(handle_, kCreateCodec2ComponentStoreSymbol));
    }
  }
  // Left loaded: its Mojo objects live as long as the process.
  bool ok() const { return create_ != nullptr; }
  // This must only be called when ok() is true, because create_ is called without a check.
  std::shared_ptr<C2ComponentStore> Create() const {
    std::shared_ptr<C2ComponentStore> store;
    create_(&store);
    return store;
  }

 private:
  void* const handle_;
  CreateCodec2ComponentStoreFunc create_ = nullptr;
};

class MojoComponentStoreTest : public ::testing::Test {
 protected:
  // If the library cannot be loaded, the test stops here, and dlerror() gives the loader's
  // message.
  void SetUp() override { ASSERT_TRUE(library_.ok()) << dlerror(); }

  StoreLibrary library_;
  // The log capture lets tests count log lines, such as the factory-failure message.
  ScopedAndroidLogCapture log_;
};

TEST_F(MojoComponentStoreTest, ListsTheNineVideoComponentsInOrder) {
  struct Expected {
    const char* name;
    C2Config::kind_t kind;
    const char* media_type;
  };
  // The expected order matches the store's fixed name list, and each codec's two decoders share
  // one media type.
  const Expected kExpected[] = {
      {"c2.v4l2.avc.encoder", C2Config::KIND_ENCODER, "video/avc"},
      {"c2.v4l2.avc.decoder", C2Config::KIND_DECODER, "video/avc"},
      {"c2.v4l2.avc.decoder.secure", C2Config::KIND_DECODER, "video/avc"},
      {"c2.v4l2.vp8.decoder", C2Config::KIND_DECODER, "video/x-vnd.on2.vp8"},
      {"c2.v4l2.vp8.decoder.secure", C2Config::KIND_DECODER, "video/x-vnd.on2.vp8"},
      {"c2.v4l2.vp9.decoder", C2Config::KIND_DECODER, "video/x-vnd.on2.vp9"},
      {"c2.v4l2.vp9.decoder.secure", C2Config::KIND_DECODER, "video/x-vnd.on2.vp9"},
      {"c2.v4l2.hevc.decoder", C2Config::KIND_DECODER, "video/hevc"},
      {"c2.v4l2.hevc.decoder.secure", C2Config::KIND_DECODER, "video/hevc"},
  };
  std::shared_ptr<C2ComponentStore> store = library_.Create();
  EXPECT_EQ(store->getName(), "android.componentStore.mojo");
  const auto traits = store->listComponents();
  ASSERT_EQ(traits.size(), std::size(kExpected));
  for (size_t i = 0; i < traits.size(); ++i) {
    SCOPED_TRACE(kExpected[i].name);
    EXPECT_EQ(traits[i]->name, kExpected[i].name);
    EXPECT_EQ(traits[i]->domain, C2Config::DOMAIN_VIDEO);
    EXPECT_EQ(traits[i]->kind, kExpected[i].kind);
    // 128 is MojoComponentStore::kComponentRank.
    EXPECT_EQ(traits[i]->rank, 128u);
    EXPECT_EQ(traits[i]->mediaType, kExpected[i].media_type);
    EXPECT_TRUE(traits[i]->aliases.empty());
  }
  // Built once per name.
  EXPECT_EQ(store->listComponents()[3], traits[3]);
}

TEST_F(MojoComponentStoreTest, OneStoreWhileHeldAndANewOneAfterwards) {
  std::shared_ptr<C2ComponentStore> first = library_.Create();
  // While the first store is held, Create returns that same pointer.
  EXPECT_EQ(library_.Create(), first);
  std::weak_ptr<C2ComponentStore> gone = first;
  // The test's pointer is the only strong reference, so releasing it expires the store. The next
  // Create must then build a new store that still lists all nine components.
  first.reset();
  EXPECT_TRUE(gone.expired());
  std::shared_ptr<C2ComponentStore> second = library_.Create();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->listComponents().size(), 9u);
}

TEST_F(MojoComponentStoreTest, UnknownNamesAreNotFoundWithoutAFactory) {
  std::shared_ptr<C2ComponentStore> store = library_.Create();
  std::shared_ptr<C2Component> component;
  std::shared_ptr<C2ComponentInterface> interface;
  // Both names give C2_NOT_FOUND. The zero count of "Failed to create factory" shows that neither
  // one reached factory creation.
  EXPECT_EQ(store->createComponent("c2.v4l2.av1.decoder", &component),
            C2_NOT_FOUND);
  EXPECT_EQ(store->createInterface("c2.android.avc.decoder", &interface),
            C2_NOT_FOUND);
  EXPECT_FALSE(component);
  EXPECT_FALSE(interface);
  EXPECT_EQ(log_.Count("Failed to create factory"), 0u);

  // A valid name still works after the rejected ones.
  ASSERT_EQ(store->createInterface("c2.v4l2.vp9.decoder", &interface), C2_OK);
  EXPECT_EQ(interface->getName(), "c2.v4l2.vp9.decoder");
}

// A store-made decoder of each codec decodes the toy stream; stopping it
// closes its accelerator, and after a reset it starts afresh.
TEST_F(MojoComponentStoreTest, DecodersOfEveryCodecDecodeThroughTheBrowser) {
  VideoBrowser browser;
  std::string reason;
  // A non-empty reason means the environment cannot run the browser, so the test is skipped. An
  // empty reason is treated as a real failure.
  if (!browser.Start(&reason)) {
    if (!reason.empty())
      GTEST_SKIP() << reason;
    FAIL() << "the browser did not come up:\n" << browser.Transcript();
  }
  struct Case {
    const char* name;
    int profile;
  };
  // These are the profile numbers the browser is expected to log when each decoder initializes.
  const Case kCases[] = {{"c2.v4l2.avc.decoder", 1},
                         {"c2.v4l2.vp8.decoder", 11},
                         {"c2.v4l2.vp9.decoder", 12},
                         {"c2.v4l2.hevc.decoder", 16}};
  std::shared_ptr<C2ComponentStore> store = library_.Create();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<C2Component> component;
    ASSERT_EQ(store->createComponent(c.name, &component), C2_OK);
    auto listener = std::make_shared<WorkListener>();
    ASSERT_EQ(component->setListener_vb(listener, C2_MAY_BLOCK), C2_OK);
    ASSERT_EQ(component->start(), C2_OK) << browser.Transcript();
    EXPECT_TRUE(browser.Sees("vda-initialize profile=" + std::to_string(c.profile)));

    std::list<std::unique_ptr<C2Work>> items;
    items.push_back(ToyWork(0, 0, false));
    items.push_back(ToyWork(1, 1, false));
    // The third work carries the end-of-stream flag. Its completed work is checked for
    // FLAG_END_OF_STREAM below.
    items.push_back(ToyWork(2, -1, true));
    ASSERT_EQ(component->queue_nb(&items), C2_OK);
    // TakeWorks(3) collects three completed works. The size check catches the case where fewer
    // arrive.
    std::vector<std::unique_ptr<C2Work>> done = listener->TakeWorks(3);
    ASSERT_EQ(done.size(), 3u) << browser.Transcript();
    // Only the first two works produce pictures. Each must be 64x36 and show toy frame i.
    for (uint32_t i = 0; i < 2; ++i) {
      const C2Work& work = *done[i];
      EXPECT_EQ(work.input.ordinal.frameIndex, i);
      ASSERT_EQ(work.worklets.size(), 1u);
      ASSERT_EQ(work.worklets.front()->output.buffers.size(), 1u);
      const C2ConstGraphicBlock& picture =
          work.worklets.front()->output.buffers.front()->data().graphicBlocks.at(0);
      EXPECT_EQ(picture.crop().width, 64u);
      EXPECT_EQ(picture.crop().height, 36u);
      EXPECT_TRUE(testing::ShowsToyFrame(picture, i));
    }
    EXPECT_EQ(done[2]->worklets.front()->output.flags,
              C2FrameData::FLAG_END_OF_STREAM);
    EXPECT_TRUE(listener->errors().empty());

    // The "vda-closed" count carries over from earlier codecs in the loop. Reading it before stop
    // lets the check after stop look for exactly one more.
    const int closed = browser.Count("vda-closed");
    ASSERT_EQ(component->stop(), C2_OK);
    EXPECT_TRUE(browser.Sees("vda-closed", closed + 1));
    // After reset and a fresh start, a new work with index 3 must decode on its own. This shows
    // the component starts afresh rather than resuming its earlier stream.
    ASSERT_EQ(component->reset(), C2_OK);
    ASSERT_EQ(component->start(), C2_OK);
    items.push_back(ToyWork(3, 3, true));
    ASSERT_EQ(component->queue_nb(&items), C2_OK);
    done = listener->TakeWorks(1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_TRUE(testing::ShowsToyFrame(
        done[0]->worklets.front()->output.buffers.at(0)->data().graphicBlocks.at(0),
        3));
    EXPECT_EQ(component->release(), C2_OK);
  }
  // All four decoders and their restarts share exactly one "video-bootstrap" event in the
  // browser's log.
  EXPECT_EQ(browser.Count("video-bootstrap", /*substring=*/true), 1);
}

}  // namespace
}  // namespace android
