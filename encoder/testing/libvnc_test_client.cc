// Copyright 2026 The ZiveraOS Authors

#include "encoder/testing/libvnc_test_client.h"

#include <rfb/rfbclient.h>
#include <string.h>

#include <cstdlib>

namespace zivera::vnc {

namespace {

// Tag for rfbClientSetClientData.
int kClientTag;

char* GetPasswordUnused(rfbClient*) {
  return nullptr;
}

}  // namespace

// libvncclient 0.9.14 never frees its GnuTLS credentials, its copy of the
// server host and cursor shapes; those are the viewer's leaks, not ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libvncclient.so\nleak:libgnutls.so\n";
}

LibVncTestClient::LibVncTestClient(Options options)
    : options_(std::move(options)) {
  thread_ = std::thread(&LibVncTestClient::Run, this);
}

LibVncTestClient::~LibVncTestClient() {
  stopping_ = true;
  if (thread_.joinable())
    thread_.join();
}

LibVncTestClient* LibVncTestClient::FromClient(rfbClient* client) {
  return static_cast<LibVncTestClient*>(
      rfbClientGetClientData(client, &kClientTag));
}

LibVncTestClient::Picture LibVncTestClient::Snapshot() const {
  std::lock_guard<std::mutex> hold(lock_);
  return picture_;
}

std::vector<std::string> LibVncTestClient::cut_texts() const {
  std::lock_guard<std::mutex> hold(lock_);
  return cut_texts_;
}

void LibVncTestClient::Post(std::function<void(rfbClient*)> command) {
  std::lock_guard<std::mutex> hold(lock_);
  commands_.push_back(std::move(command));
}

void LibVncTestClient::SendKey(uint32_t keysym, bool down) {
  Post([keysym, down](rfbClient* c) { SendKeyEvent(c, keysym, down); });
}

void LibVncTestClient::SendPointer(int x, int y, int button_mask) {
  Post([=](rfbClient* c) { SendPointerEvent(c, x, y, button_mask); });
}

void LibVncTestClient::SendCutText(const std::string& latin1) {
  Post([latin1](rfbClient* c) {
    std::string copy = latin1;
    SendClientCutText(c, copy.data(), static_cast<int>(copy.size()));
  });
}

void LibVncTestClient::RequestFullUpdate() {
  Post([](rfbClient* c) {
    SendFramebufferUpdateRequest(c, 0, 0, c->width, c->height, FALSE);
  });
}

// static
void LibVncTestClient::OnFinishedUpdate(rfbClient* client) {
  LibVncTestClient* self = FromClient(client);
  {
    std::lock_guard<std::mutex> hold(self->lock_);
    Picture& picture = self->picture_;
    picture.width = client->width;
    picture.height = client->height;
    const auto* pixels = reinterpret_cast<const uint32_t*>(client->frameBuffer);
    picture.pixels.assign(pixels,
                          pixels + size_t{static_cast<size_t>(client->width)} *
                                       static_cast<size_t>(client->height));
  }
  ++self->updates_;
}

// static
void LibVncTestClient::OnCutText(rfbClient* client,
                                 const char* text,
                                 int length) {
  LibVncTestClient* self = FromClient(client);
  std::lock_guard<std::mutex> hold(self->lock_);
  self->cut_texts_.emplace_back(text, length);
}

void LibVncTestClient::Run() {
  rfbEnableClientLogging = getenv("VNC_TEST_VERBOSE") != nullptr;
  rfbClient* client = rfbGetClient(8, 3, 4);
  if (!client) {
    state_ = State::kFailed;
    return;
  }
  rfbClientSetClientData(client, &kClientTag, this);
  // The server's own layout, so pixels compare as they are.
  client->format.redShift = 16;
  client->format.greenShift = 8;
  client->format.blueShift = 0;
  client->serverHost = strdup(options_.host.c_str());
  client->serverPort = options_.port;
  client->appData.encodingsString = options_.encodings.c_str();
  client->appData.useRemoteCursor = options_.remote_cursor;
  client->FinishedFrameBufferUpdate = &LibVncTestClient::OnFinishedUpdate;
  client->GotXCutText = &LibVncTestClient::OnCutText;
  client->GetPassword = &GetPasswordUnused;
  client->GetCredential = [](rfbClient* c, int type) -> rfbCredential* {
    LibVncTestClient* self = FromClient(c);
    auto* credential =
        static_cast<rfbCredential*>(calloc(1, sizeof(rfbCredential)));
    if (type == rfbCredentialTypeX509) {
      credential->x509Credential.x509CACertFile =
          strdup(self->options_.ca_file.c_str());
      credential->x509Credential.x509CrlVerifyMode = rfbX509CrlVerifyNone;
    } else {
      credential->userCredential.username = strdup(self->options_.user.c_str());
      credential->userCredential.password =
          strdup(self->options_.password.c_str());
    }
    return credential;
  };

  // libvncclient sets up GnuTLS globals in there without a lock; clients
  // of one process connect one at a time. It frees the client on failure.
  static std::mutex* const init_lock = new std::mutex();
  bool initialised;
  {
    std::lock_guard<std::mutex> hold(*init_lock);
    initialised = rfbInitClient(client, nullptr, nullptr);
  }
  if (!initialised) {
    state_ = State::kFailed;
    return;
  }
  state_ = State::kConnected;

  // libvncclient waits with select() alone, blind to bytes GnuTLS has
  // already decrypted: a message that arrived in the same record as the
  // previous one sits there until more comes. When idle, ask for one pixel
  // now and then so that something does.
  constexpr int kIdleWaitsBeforePoke = 20;
  int idle_waits = 0;
  bool alive = true;
  while (alive && !stopping_) {
    std::deque<std::function<void(rfbClient*)>> commands;
    {
      std::lock_guard<std::mutex> hold(lock_);
      commands.swap(commands_);
    }
    for (auto& command : commands)
      command(client);
    const int ready = WaitForMessage(client, 5000);
    if (ready < 0) {
      alive = false;
    } else if (ready > 0) {
      idle_waits = 0;
      alive = HandleRFBServerMessage(client);
    } else if (++idle_waits == kIdleWaitsBeforePoke) {
      idle_waits = 0;
      SendFramebufferUpdateRequest(client, 0, 0, 1, 1, FALSE);
    }
  }
  state_ = State::kClosed;
  free(client->frameBuffer);
  client->frameBuffer = nullptr;
  rfbClientCleanup(client);
}

}  // namespace zivera::vnc
