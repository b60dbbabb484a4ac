// Copyright 2026 The ZiveraOS Authors
// An Android process for the bridge tests: it bootstraps through
// IArcBridgeService as a component would and registers the instances it is
// told to. Commands on standard input, events on standard output, a line
// each:
//   request                 a new bootstrap channel ("channel N fds=F
//                           names=M", then "version N V"; or
//                           "empty-channel")
//   register METHOD [N]     call METHOD (e.g. OnAppInstanceReady) on
//                           channel N (default: the latest) with a fresh
//                           instance pipe ("registered METHOD N")
// Other events: "pid P" at start, "host-closed N" when channel N's pipe
// closes, "service-died" when the HAL service dies.

#include <unistd.h>

#include <cstdio>
#include <future>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <vendor/hostlink/bridge/1.0/IArcBridgeService.h>

#include "base/functional/bind.h"
#include "base/location.h"
#include "bridgesupport/MojoProcessSupport.h"
#include "mojo/public/cpp/bindings/interface_ptr.h"
#include "mojo/public/cpp/platform/platform_channel_endpoint.h"
#include "mojo/public/cpp/system/invitation.h"
#include "vendor/arcbridge/ArcBridgeHostMethods.h"

namespace {

using vendor::hostlink::bridge::V1_0::IArcBridgeService;
using vendor::hostlink::bridge::V1_0::MojoBootstrapChannel;

std::mutex output_mutex;

void Emit(const std::string& event) {
  std::lock_guard<std::mutex> lock(output_mutex);
  std::cout << event << std::endl;
}

class DeathRecipient : public android::hardware::hidl_death_recipient {
 public:
  void serviceDied(uint64_t,
                   const android::wp<android::hidl::base::V1_0::IBase>&) override {
    Emit("service-died");
  }
};

// Everything below lives on the Mojo thread.
struct Client {
  std::vector<std::unique_ptr<mojo::InterfacePtr<arc::mojom::ArcBridgeHost>>>
      hosts;
  std::vector<mojo::ScopedMessagePipeHandle> instances;
};

void BindChannel(Client* client, mojo::ScopedMessagePipeHandle pipe) {
  const size_t index = client->hosts.size();
  auto host =
      std::make_unique<mojo::InterfacePtr<arc::mojom::ArcBridgeHost>>();
  host->Bind(mojo::PendingRemote<arc::mojom::ArcBridgeHost>(std::move(pipe), 0));
  host->set_connection_error_handler(base::BindOnce(
      [](size_t i) { Emit("host-closed " + std::to_string(i)); }, index));
  host->QueryVersion(base::BindOnce(
      [](size_t i, uint32_t version) {
        Emit("version " + std::to_string(i) + " " + std::to_string(version));
      },
      index));
  client->hosts.push_back(std::move(host));
}

void Register(Client* client, const std::string& method, size_t index) {
  if (index >= client->hosts.size()) {
    Emit("no-channel " + std::to_string(index));
    return;
  }
  arc::mojom::ArcBridgeHost* host = client->hosts[index]->get();
#define ARC_TEST_CLIENT_REGISTER(name, type, rule)                  \
  if (method == "On" #name "InstanceReady") {                      \
    mojo::InterfacePtr<type> instance;                             \
    client->instances.push_back(                                   \
        mojo::MakeRequest(&instance).PassPipe());                  \
    host->On##name##InstanceReady(std::move(instance));            \
    Emit("registered " + method + " " + std::to_string(index));    \
    return;                                                        \
  }
  ARC_BRIDGE_HOST_METHODS(ARC_TEST_CLIENT_REGISTER)
#undef ARC_TEST_CLIENT_REGISTER
  Emit("unknown-method " + method);
}

// Runs |task| on the Mojo thread and waits for it.
void OnMojoThread(std::function<void()> task) {
  std::promise<void> done;
  arc::MojoProcessSupport::GetInstance()->getThread()->getTaskRunner()->PostTask(
      FROM_HERE, base::BindOnce(
                     [](std::function<void()>* t, std::promise<void>* d) {
                       (*t)();
                       d->set_value();
                     },
                     &task, &done));
  done.get_future().wait();
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t version = arc::kArcBridgeHostVersion;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--version=", 0) == 0) {
      version = static_cast<uint32_t>(std::stoul(arg.substr(10)));
    } else {
      std::cerr << "usage: arcbridge_test_client [--version=N]\n";
      return 64;
    }
  }
  Emit("pid " + std::to_string(getpid()));
  Client client;
  arc::MojoProcessSupport::GetInstance();

  android::sp<IArcBridgeService> service = IArcBridgeService::getService();
  if (!service) {
    Emit("no-service");
    return 1;
  }
  android::sp<DeathRecipient> recipient = new DeathRecipient();
  service->linkToDeath(recipient, 0);
  Emit("ready");

  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "request") {
      MojoBootstrapChannel channel;
      auto status = service->getMojoBootstrapChannel(
          version, [&](const MojoBootstrapChannel& reply) { channel = reply; });
      const native_handle_t* handle = channel.fd.getNativeHandle();
      if (!status.isOk() || !handle || handle->numFds < 1) {
        Emit("empty-channel");
        continue;
      }
      const int fd = dup(handle->data[0]);
      Emit("channel " + std::to_string(client.hosts.size()) +
           " fds=" + std::to_string(handle->numFds) +
           " names=" + std::to_string(channel.pipeNames.size()));
      const uint64_t name = channel.pipeNames.size() ? channel.pipeNames[0] : 0;
      OnMojoThread([&] {
        mojo::IncomingInvitation invitation = mojo::IncomingInvitation::Accept(
            mojo::PlatformChannelEndpoint(
                mojo::PlatformHandle(base::ScopedFD(fd))));
        BindChannel(&client, invitation.ExtractMessagePipe(name));
      });
    } else if (command == "register") {
      std::string method;
      words >> method;
      long index = -1;
      words >> index;
      OnMojoThread([&] {
        Register(&client, method,
                 index < 0 ? client.hosts.size() - 1 : static_cast<size_t>(index));
      });
    } else if (!command.empty()) {
      Emit("bad-command " + line);
    }
  }
  // Mojo objects belong to the Mojo thread.
  OnMojoThread([&] { client = Client(); });
  return 0;
}
