// Copyright 2026 The ZiveraOS Authors

#ifndef TOOLS_FAKE_ARC_HOST_FAKE_CDM_H_
#define TOOLS_FAKE_ARC_HOST_FAKE_CDM_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "arc/mojom/cdm.mojom.h"
#include "base/memory/weak_ptr.h"
#include "mojo/public/cpp/bindings/associated_receiver.h"
#include "mojo/public/cpp/bindings/associated_remote.h"
#include "mojo/public/cpp/bindings/interface_ptr.h"
#include "mojo/public/cpp/bindings/receiver.h"

namespace arc::fake {

// The browser's CDM as the container's DRM service meets it. Licenses are
// made up here: a license request carries "license-request:" and the init
// data; a license response is a list of 33-byte entries, a 16-byte key id,
// its 16-byte AES key and a CdmKeyStatus byte. Samples are decrypted for
// real with the keys of every open session. Every call is reported before
// it is answered, and each kind of call can be answered late.
// Single-threaded.
class FakeCdmHost : public mojom::CdmHost {
 public:
  using EventSink = std::function<void(const std::string&)>;

  explicit FakeCdmHost(EventSink events);
  FakeCdmHost(const FakeCdmHost&) = delete;
  FakeCdmHost& operator=(const FakeCdmHost&) = delete;
  ~FakeCdmHost() override;

  // Calls Init on a newly registered CdmInstance with a CdmHost of its own.
  void Attach(mojo::InterfacePtr<mojom::CdmInstance> instance);
  // Closes every instance and host pipe, as a browser that went away would.
  void DropAll();

  // What CreateCdm answers from now on (0 success, 1 no such key system...).
  void set_create_result(int32_t result) { create_result_ = result; }
  // Answers calls named |call| (CreateCdm or a Cdm method) |ms| late.
  void set_delay(const std::string& call, int ms) { delays_[call] = ms; }

  // On the newest session of the newest CDM: a license renewal message, an
  // expiry update, or the CDM closing the session by itself. False when
  // there is none.
  bool SendRenewal();
  bool SendExpiry(double seconds);
  bool CloseNewestSession();

  // mojom::CdmHost:
  void CreateCdm(const std::string& key_system,
                 mojo::PendingAssociatedRemote<mojom::CdmSessionClient> client,
                 mojo::PendingAssociatedReceiver<mojom::Cdm> cdm,
                 CreateCdmCallback callback) override;

 private:
  class Cdm;
  struct Key {
    std::vector<uint8_t> id;
    std::vector<uint8_t> key;
  };

  // Runs |reply| after the delay set for |call|.
  void Answer(const std::string& call, base::OnceClosure reply);
  Cdm* NewestCdm();
  void ForgetClosedCdms();

  const EventSink events_;
  int32_t create_result_ = 0;
  std::map<std::string, int> delays_;
  std::vector<mojo::InterfacePtr<mojom::CdmInstance>> instances_;
  std::vector<std::unique_ptr<mojo::Receiver<mojom::CdmHost>>> hosts_;
  std::vector<std::unique_ptr<Cdm>> cdms_;
  // Licenses of persistent sessions, by session id, kept past their
  // sessions for LoadSession.
  std::map<std::string, std::vector<Key>> stored_;
  int next_session_ = 1;
  int renewals_ = 0;  // numbers the renewal messages
  base::WeakPtrFactory<FakeCdmHost> weak_factory_{this};
};

}  // namespace arc::fake

#endif  // TOOLS_FAKE_ARC_HOST_FAKE_CDM_H_
