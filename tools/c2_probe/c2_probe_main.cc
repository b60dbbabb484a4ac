// Copyright 2026 The ZiveraOS Authors
// Loads the Codec2 store as the media service does and runs its components
// by hand: lists them, writes toy streams and decodes them into NV12.

#include <dlfcn.h>

#include <C2Component.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "C2PlatformSupport.h"
#include "tools/fake_arc_host/toy_video.h"

namespace {

// Printed for --help and after every usage error.
constexpr char kUsage[] = R"(Usage: c2_probe [--store=PATH] COMMAND [ARG]...

Loads a Codec2 component store library (default libosmer_c2_mojo.so next to
this program, else through the loader path) the way the media service does.

Commands:
  list                         the store's name and components
  make-stream FILE [--frames=N] [--size=WxH]
                               writes N (default 10) toy frames of the
                               stand-in browser's bitstream, WxH (default
                               320x180)
  decode IN OUT [--component=NAME]
                               decodes the toy stream IN with NAME (default
                               c2.v4l2.avc.decoder) and writes each picture's
                               visible NV12 bytes to OUT, in order

Decoding needs the browser's IArcVideoBridgeService: run the stand-in
browser with the same HWSERVICE_DIR, for example
  HWSERVICE_DIR=/tmp/hw fake_arc_host --socket=/tmp/arc.sock &
  HWSERVICE_DIR=/tmp/hw c2_probe decode in.toy out.nv12

Exit status: 0 done, 64 usage, 65 bad input, 69 no store or browser,
70 the component failed, 74 I/O error.
)";

// The exit codes use the values of sysexits.h.
constexpr int kUsageError = 64;
constexpr int kDataError = 65;
constexpr int kUnavailable = 69;
constexpr int kSoftware = 70;
constexpr int kIoError = 74;
// How long Listener::Wait waits for all queued work before it gives up.
constexpr auto kBound = std::chrono::seconds(30);

// Collects finished work.
class Listener : public C2Component::Listener {
 public:
  // The component calls this for finished work, which may happen on another thread, so the items
  // are appended under the lock and Wait is woken.
  void onWorkDone_nb(std::weak_ptr<C2Component>,
                     std::list<std::unique_ptr<C2Work>> items) override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& work : items)
      done_.push_back(std::move(work));
    changed_.notify_all();
  }
  void onTripped_nb(std::weak_ptr<C2Component>,
                    std::vector<std::shared_ptr<C2SettingResult>>) override {}
  // Any nonzero error makes the next or current Wait return nullopt. An error of 0 would go
  // unnoticed.
  void onError_nb(std::weak_ptr<C2Component>, uint32_t error) override {
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = error;
    changed_.notify_all();
  }
  // The finished work once |count| are done; nullopt on an error or when
  // the bound passes.
  std::optional<std::vector<std::unique_ptr<C2Work>>> Wait(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    // wait_for returns false on timeout. error_ is checked again because the predicate also
    // becomes true on an error.
    if (!changed_.wait_for(lock, kBound,
                           [&] { return error_ || done_.size() >= count; }) ||
        error_) {
      return std::nullopt;
    }
    // Hands over all the work collected so far, which may be more than |count|.
    return std::move(done_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<C2Work>> done_;
  uint32_t error_ = 0;
};

// Prefers the library in the program's own directory. For example, "bin/c2_probe" gives
// "bin/libosmer_c2_mojo.so" and a bare "c2_probe" gives "./libosmer_c2_mojo.so". If that file does
// not exist, the bare name is returned so that dlopen searches the loader path.
std::string DefaultStorePath(const char* argv0) {
  std::string self = argv0;
  const size_t slash = self.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : self.substr(0, slash);
  const std::string beside = dir + "/libosmer_c2_mojo.so";
  if (FILE* f = fopen(beside.c_str(), "r")) {
    fclose(f);
    return beside;
  }
  return "libosmer_c2_mojo.so";
}

std::shared_ptr<C2ComponentStore> LoadStore(const std::string& path) {
  // RTLD_NOW resolves every symbol at load time, so a library with unresolved symbols fails here
  // and not during a later call.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::cerr << "c2_probe: cannot load " << path << ": " << dlerror() << "\n";
    return nullptr;
  }
  auto create = reinterpret_cast<CreateCodec2ComponentStoreFunc>(
      dlsym(library, kCreateCodec2ComponentStoreSymbol));
  if (!create) {
    std::cerr << "c2_probe: " << path << " has no "
              << kCreateCodec2ComponentStoreSymbol << "\n";
    return nullptr;
  }
  std::shared_ptr<C2ComponentStore> store;
  // The factory fills |store|. If it leaves it null, main reports the store as unavailable.
  create(&store);
  return store;
}

int List(C2ComponentStore* store) {
  std::cout << store->getName() << "\n";
  for (const auto& traits : store->listComponents()) {
    std::cout << "  " << traits->name << "  "
              << (traits->kind == C2Config::KIND_ENCODER ? "encoder" : "decoder")
              << "  " << traits->mediaType << "  rank " << traits->rank << "\n";
  }
  return 0;
}

// The %c only matches when text follows the height. That gives 3 conversions, so "320x180" is
// accepted while "320x180p" is rejected. Each side must be from 1 to 4096.
std::optional<std::pair<uint32_t, uint32_t>> ParseSize(const std::string& text) {
  unsigned width = 0, height = 0;
  char tail = 0;
  if (sscanf(text.c_str(), "%ux%u%c", &width, &height, &tail) != 2 ||
      width == 0 || height == 0 || width > 4096 || height > 4096) {
    return std::nullopt;
  }
  return std::make_pair(width, height);
}

int MakeStream(const std::string& path, uint32_t frames, uint32_t width,
               uint32_t height) {
  // A file that cannot be opened leaves the stream failed, and the check after close reports it as
  // an I/O error.
  std::ofstream out(path, std::ios::binary);
  for (uint32_t i = 0; i < frames; ++i) {
    const std::vector<uint8_t> frame =
        arc::fake::toy::EncodeToyFrame({width, height, i});
    out.write(reinterpret_cast<const char*>(frame.data()),
              static_cast<std::streamsize>(frame.size()));
  }
  out.close();
  if (!out) {
    std::cerr << "c2_probe: cannot write " << path << "\n";
    return kIoError;
  }
  std::cout << "wrote " << frames << " frames of " << width << "x" << height
            << " to " << path << "\n";
  return 0;
}

// Builds one work item with the frame index, an optional end-of-stream flag and one empty worklet
// for the component to fill with output. A size of 0 adds no buffer. Otherwise the data is copied
// into a block from the basic linear pool. Returns null if no block can be fetched or mapped.
std::unique_ptr<C2Work> InputWork(uint64_t index,
                                  const uint8_t* data,
                                  size_t size,
                                  bool eos) {
  auto work = std::make_unique<C2Work>();
  work->input.ordinal.frameIndex = index;
  if (eos)
    work->input.flags = C2FrameData::FLAG_END_OF_STREAM;
  work->worklets.push_back(std::make_unique<C2Worklet>());
  if (!size)
    return work;
  std::shared_ptr<C2BlockPool> pool;
  std::shared_ptr<C2LinearBlock> block;
  if (android::GetCodec2BlockPool(C2BlockPool::BASIC_LINEAR, nullptr, &pool) !=
          C2_OK ||
      pool->fetchLinearBlock(static_cast<uint32_t>(size),
                             C2MemoryUsage(C2MemoryUsage::CPU_READ,
                                           C2MemoryUsage::CPU_WRITE),
                             &block) != C2_OK) {
    return nullptr;
  }
  C2WriteView view = block->map();
  if (view.error() != C2_OK)
    return nullptr;
  memcpy(view.data(), data, size);
  // The shared range covers the whole block, from offset 0 to |size|.
  work->input.buffers.push_back(
      C2Buffer::CreateLinearBuffer(block->share(0, static_cast<uint32_t>(size))));
  return work;
}

// Appends the visible NV12 bytes of |picture|.
bool WritePicture(const C2ConstGraphicBlock& picture, std::ofstream* out) {
  // Only the crop's width and height are used. Rows are read from the Y and UV offsets in steps of
  // the stride, so the padding at the end of each row is skipped.
  C2GraphicView view = picture.map();
  if (view.error() != C2_OK)
    return false;
  const C2Rect& crop = picture.crop();
  const uint32_t stride = view.layout().stride;
  for (uint32_t y = 0; y < crop.height; ++y) {
    out->write(reinterpret_cast<const char*>(view.base() + view.layout().yOffset +
                                             size_t{y} * stride),
               crop.width);
  }
  // The interleaved UV plane has half the rows and an even byte width, both rounded up. A 320x180
  // crop gives 90 rows of 320 bytes, and a 321x181 crop gives 91 rows of 322 bytes. The rows are
  // stepped by the Y stride.
  for (uint32_t y = 0; y < (crop.height + 1) / 2; ++y) {
    out->write(reinterpret_cast<const char*>(view.base() + view.layout().uvOffset +
                                             size_t{y} * stride),
               (crop.width + 1) / 2 * 2);
  }
  return static_cast<bool>(*out);
}

int Decode(C2ComponentStore* store,
           const std::string& in_path,
           const std::string& out_path,
           const std::string& name) {
  std::ifstream in(in_path, std::ios::binary);
  if (!in) {
    std::cerr << "c2_probe: cannot read " << in_path << "\n";
    return kIoError;
  }
  // Reads the whole input into memory. Its length then decides the frame count.
  const std::vector<uint8_t> stream((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
  const size_t frames = stream.size() / arc::fake::toy::kToyFrameSize;
  if (stream.empty() || stream.size() % arc::fake::toy::kToyFrameSize) {
    std::cerr << "c2_probe: " << in_path << " is not a toy stream (a whole "
              << "number of 16-byte frames)\n";
    return kDataError;
  }

  std::shared_ptr<C2Component> component;
  // A missing component is reported as a usage error, because the name comes from --component.
  if (store->createComponent(name, &component) != C2_OK) {
    std::cerr << "c2_probe: the store has no component " << name << "\n";
    return kUsageError;
  }
  auto listener = std::make_shared<Listener>();
  // The listener is set before start, so no finished work or error can be lost.
  component->setListener_vb(listener, C2_MAY_BLOCK);
  if (component->start() != C2_OK) {
    std::cerr << "c2_probe: " << name << " did not start (is the browser's "
              << "IArcVideoBridgeService in $HWSERVICE_DIR?)\n";
    return kUnavailable;
  }
  // Queues frames + 1 items: one per frame, then an empty end-of-stream item. Ten frames give
  // indices 0 to 10, with item 10 carrying no buffer.
  std::list<std::unique_ptr<C2Work>> items;
  for (size_t i = 0; i <= frames; ++i) {
    const bool eos = i == frames;
    // Each frame's 16 bytes start at offset i * 16.
    auto work = InputWork(i, eos ? nullptr : &stream[i * 16], eos ? 0 : 16, eos);
    if (!work) {
      std::cerr << "c2_probe: cannot allocate input\n";
      return kSoftware;
    }
    items.push_back(std::move(work));
  }
  component->queue_nb(&items);
  // Waits for every item, including the end-of-stream one, to come back.
  auto done = listener->Wait(frames + 1);
  // The component is released whether or not the wait succeeded.
  component->release();
  if (!done) {
    std::cerr << "c2_probe: " << name << " failed or stalled\n";
    return kSoftware;
  }
  // Keyed by input frame index, so pictures are written in stream order whatever order the work
  // finished in. emplace keeps the first picture for an index.
  std::map<uint64_t, C2ConstGraphicBlock> pictures;
  for (const auto& work : *done) {
    // Only the first worklet, its first buffer and that buffer's first graphic block are used.
    // Work without them, such as the end-of-stream item, adds nothing.
    if (!work->worklets.empty() && !work->worklets.front()->output.buffers.empty()) {
      const auto& blocks =
          work->worklets.front()->output.buffers.front()->data().graphicBlocks;
      if (!blocks.empty())
        pictures.emplace(work->input.ordinal.frameIndex, blocks.front());
    }
  }
  std::ofstream out(out_path, std::ios::binary);
  for (const auto& [index, picture] : pictures) {
    if (!WritePicture(picture, &out)) {
      std::cerr << "c2_probe: cannot write " << out_path << "\n";
      return kIoError;
    }
  }
  std::cout << "decoded " << pictures.size() << " of " << frames
            << " frames into " << out_path << "\n";
  // Succeeds only if every input frame produced a picture.
  return pictures.size() == frames ? 0 : kSoftware;
}

}  // namespace

// Options may appear anywhere among the positional arguments. Each option's value is the text
// after its prefix: 8, 12, 7 and 9 are the lengths of "--store=", "--component=", "--size=" and
// "--frames=".
int main(int argc, char** argv) {
  std::string store_path;
  std::string component = "c2.v4l2.avc.decoder";
  std::string size_text = "320x180";
  long frames = 10;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::cout << kUsage;
      return 0;
    }
    if (arg.rfind("--store=", 0) == 0) {
      store_path = arg.substr(8);
    } else if (arg.rfind("--component=", 0) == 0) {
      component = arg.substr(12);
    } else if (arg.rfind("--size=", 0) == 0) {
      size_text = arg.substr(7);
    } else if (arg.rfind("--frames=", 0) == 0) {
      // Text that is not a number gives 0, which the range check below rejects.
      frames = strtol(arg.c_str() + 9, nullptr, 10);
    } else if (arg.rfind("--", 0) == 0) {
      std::cerr << "c2_probe: unknown option " << arg << "\n" << kUsage;
      return kUsageError;
    } else {
      args.push_back(arg);
    }
  }
  const auto size = ParseSize(size_text);
  // --size and --frames are checked for every command, including list and decode.
  if (args.empty() || !size || frames < 1 || frames > 100000) {
    std::cerr << kUsage;
    return kUsageError;
  }
  const std::string& command = args[0];
  // make-stream takes exactly one file and runs without loading any store.
  if (command == "make-stream" && args.size() == 2)
    return MakeStream(args[1], static_cast<uint32_t>(frames), size->first,
                      size->second);
  // Apart from make-stream, only "list" with no arguments or "decode IN OUT" gets past this check.
  if ((command != "list" || args.size() != 1) &&
      (command != "decode" || args.size() != 3)) {
    std::cerr << kUsage;
    return kUsageError;
  }
  std::shared_ptr<C2ComponentStore> store =
      LoadStore(store_path.empty() ? DefaultStorePath(argv[0]) : store_path);
  if (!store)
    return kUnavailable;
  if (command == "list")
    return List(store.get());
  return Decode(store.get(), args[1], args[2], component);
}
