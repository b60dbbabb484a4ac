// Copyright 2026 The ZiveraOS Authors

#ifndef HARDWARE_DRM_WIDEVINE_CDMBRIDGE_H_
#define HARDWARE_DRM_WIDEVINE_CDMBRIDGE_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <aidl/android/hardware/drm/IDrmPluginListener.h>
#include <aidl/android/hardware/drm/Status.h>
#include <utils/RefBase.h>
#include <utils/StrongPointer.h>

#include "arc/mojom/bridge.mojom.h"
#include "arc/mojom/cdm.mojom.h"
#include "bridgesupport/ArcBridgeSupport.h"
#include "mojo/public/cpp/bindings/associated_receiver.h"
#include "mojo/public/cpp/bindings/associated_remote.h"
#include "mojo/public/cpp/bindings/binding.h"
#include "mojo/public/cpp/bindings/interface_ptr.h"

namespace arc {

using ::aidl::android::hardware::drm::Status;

// The listener a DRM plugin was given, shared with the sessions it opened.
class ListenerSlot {
 public:
  void set(std::shared_ptr<::aidl::android::hardware::drm::IDrmPluginListener>
               listener);
  std::shared_ptr<::aidl::android::hardware::drm::IDrmPluginListener> get();

 private:
  std::mutex mutex_;
  std::shared_ptr<::aidl::android::hardware::drm::IDrmPluginListener>
      listener_;
};

// A license message of a CDM session, not yet handed to Android.
struct CdmMessage {
  mojom::CdmMessageType type = mojom::CdmMessageType::kLicenseRequest;
  std::vector<uint8_t> bytes;
};

// The process's link to the browser's CDM: it registers a CdmInstance with
// the browser's bridge host, receives the CdmHost, creates the Widevine CDM
// on the first operation that needs it, maps Android DRM sessions onto CDM
// sessions and relays the CDM's session events to the plugins' listeners.
//
// Mojo objects live on the Mojo thread. The plugins call the blocking
// operations from binder threads: each posts its call to the Mojo thread
// and waits a bounded time for the answer, which it shares with the Mojo
// thread, so an answer that comes after the caller gave up is harmless.
class CdmBridge : public ArcService,
                  public mojom::CdmInstance,
                  public mojom::CdmSessionClient {
 public:
  static constexpr uint32_t kArcBridgeHostVersion = 71;
  static constexpr std::chrono::seconds kCreateCdmWait{10};
  static constexpr std::chrono::seconds kSessionCallWait{5};
  static constexpr std::chrono::seconds kDecryptWait{2};
  static constexpr std::chrono::milliseconds kLicenseMessageWait{5000};

  // The process's bridge, made on first use and kept until exit.
  static android::sp<CdmBridge> getInstance();

  explicit CdmBridge(MojoProcessSupport* support);
  CdmBridge(const CdmBridge&) = delete;
  CdmBridge& operator=(const CdmBridge&) = delete;

  // Asks for the bridge to the browser; ready() follows on the Mojo thread,
  // and again whenever the bridge HAL has restarted. Once.
  void start();

  // ArcService: the bridge to the browser is up (Mojo thread): registers a
  // CdmInstance through |host|, closing the one registered before.
  void ready(mojo::InterfacePtr<mojom::ArcBridgeHost>* host) override;
  void versionMismatch(uint32_t version) override;

  bool hostConnected();
  // CreateCdm answered that the browser has no Widevine.
  bool noWidevine();

  // Android sessions. |listener| is where the session's events go.
  std::vector<uint8_t> openSession(std::shared_ptr<ListenerSlot> listener);
  // False for an unknown id. A bound CDM session is closed without waiting.
  bool closeSession(const std::vector<uint8_t>& session_id);
  size_t openSessionCount();
  // nullopt for an unknown id; empty while the session is unbound.
  std::optional<std::string> cdmSessionOf(
      const std::vector<uint8_t>& session_id);
  bool bindSession(const std::vector<uint8_t>& session_id,
                   const std::string& cdm_session_id);

  // License messages of a CDM session, oldest first.
  std::optional<CdmMessage> takeMessage(const std::string& cdm_session_id);
  std::optional<CdmMessage> waitForMessage(const std::string& cdm_session_id,
                                           std::chrono::milliseconds timeout);

  // CDM operations, from any thread but the Mojo thread; each makes sure
  // there is a CDM first. A wait that runs out gives ERROR_DRM_UNKNOWN.
  Status ensureCdm();
  Status createSession(mojom::CdmSessionType type,
                       const std::string& init_data_type,
                       const std::vector<uint8_t>& init_data,
                       std::string* cdm_session_id);
  Status loadSession(mojom::CdmSessionType type,
                     const std::string& cdm_session_id);
  Status updateSession(const std::string& cdm_session_id,
                       const std::vector<uint8_t>& response);
  Status removeSession(const std::string& cdm_session_id);
  Status setServerCertificate(const std::vector<uint8_t>& certificate);
  Status decrypt(const std::string& cdm_session_id,
                 const std::vector<uint8_t>& key_id,
                 const std::vector<uint8_t>& iv,
                 mojom::CdmEncryptionMode mode,
                 uint32_t crypt_blocks,
                 uint32_t skip_blocks,
                 std::vector<mojom::CdmSubsamplePtr> subsamples,
                 std::vector<uint8_t> data,
                 std::vector<uint8_t>* decrypted);

  // mojom::CdmInstance:
  void Init(mojo::PendingRemote<mojom::CdmHost> host_remote,
            InitCallback callback) override;

  // mojom::CdmSessionClient:
  void OnSessionMessage(const std::string& session_id,
                        mojom::CdmMessageType message_type,
                        const std::vector<uint8_t>& message_bytes) override;
  void OnSessionKeysChange(
      const std::string& session_id,
      bool has_additional_usable_key,
      std::vector<mojom::CdmKeyInformationPtr> keys_info) override;
  void OnSessionExpirationUpdate(const std::string& session_id,
                                 double new_expiry_time_sec) override;
  void OnSessionClosed(const std::string& session_id) override;

 protected:
  // Drops the Mojo objects on the Mojo thread, waiting for it when called
  // from another thread.
  ~CdmBridge() override;

 private:
  class PendingReply;
  struct Reply;
  struct Session {
    std::string cdm_session_id;  // empty while unbound
    std::shared_ptr<ListenerSlot> listener;
  };
  using CdmCall =
      std::function<void(mojom::Cdm* cdm, std::shared_ptr<PendingReply> reply)>;
  using ResultCallback = base::OnceCallback<void(mojom::CdmResult)>;
  using ResultCall = std::function<void(mojom::Cdm* cdm, ResultCallback done)>;
  using SessionCallback =
      base::OnceCallback<void(mojom::CdmResult, const std::string&)>;
  using SessionCall = std::function<void(mojom::Cdm* cdm, SessionCallback done)>;

  // Posts |call| to the Mojo thread and waits up to |wait| for its reply;
  // nullopt, logged, when the wait runs out or no reply can come.
  std::optional<Reply> callCdm(const char* name,
                               std::chrono::milliseconds wait,
                               CdmCall call);
  // A call answered with a result and a session id.
  std::optional<Reply> callForSession(const char* name, SessionCall call);
  // A session call whose answer is only a result, after ensureCdm().
  Status callForResult(const char* name, ResultCall call);
  void createCdmOnMojoThread(uint64_t attempt);
  void onCreateCdm(uint64_t attempt, int32_t result);
  // Forgets the CDM and its session-client binding (Mojo thread).
  void dropCdmOnMojoThread();
  void closeCdmSessionOnMojoThread(const std::string& cdm_session_id);
  // The Android session bound to |cdm_session_id| and its listener.
  std::optional<std::pair<std::vector<uint8_t>,
                          std::shared_ptr<::aidl::android::hardware::drm::
                                              IDrmPluginListener>>>
  boundSession(const std::string& cdm_session_id);
  bool onMojoThread() const;
  void postToMojoThread(std::function<void()> task);

  MojoProcessSupport* const support_;
  std::unique_ptr<ArcBridgeSupport> bridge_support_;

  // Mojo thread only.
  mojo::Binding<mojom::CdmInstance> instance_binding_{this};
  mojo::AssociatedBinding<mojom::CdmSessionClient> session_client_binding_{
      this};
  mojo::InterfacePtr<mojom::CdmHost> host_;
  mojo::AssociatedInterfacePtr<mojom::Cdm> cdm_;

  std::mutex state_mutex_;
  std::condition_variable state_cv_;
  bool host_connected_ = false;
  bool cdm_ready_ = false;
  bool no_widevine_ = false;
  bool create_in_flight_ = false;
  Status last_error_ = Status::ERROR_DRM_RESOURCE_BUSY;
  // Numbers CreateCdm attempts; an answer to an older one is ignored.
  uint64_t create_attempt_ = 0;

  std::mutex sessions_mutex_;
  std::condition_variable messages_cv_;
  std::map<std::vector<uint8_t>, Session> sessions_;
  std::map<std::string, std::deque<CdmMessage>> pending_messages_;
};

}  // namespace arc

#endif  // HARDWARE_DRM_WIDEVINE_CDMBRIDGE_H_
