// Copyright 2026 The ZiveraOS Authors

#define LOG_TAG "widevine-CdmBridge"

#include "hardware/drm_widevine/CdmBridge.h"

#include <log/log.h>
#include <sys/random.h>

#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/task/single_thread_task_runner.h"
#include "bridgesupport/MojoProcessSupport.h"
#include "hardware/drm_widevine/CdmMapping.h"

namespace arc {

using ::aidl::android::hardware::drm::EventType;
using ::aidl::android::hardware::drm::IDrmPluginListener;
using ::aidl::android::hardware::drm::KeyStatus;

namespace {

// Key system passed to CreateCdm.
constexpr char kKeySystem[] = "com.widevine.alpha";
// Length in bytes of the random session ids that openSession makes.
constexpr size_t kSessionIdSize = 16;

}  // namespace

// The listener can be replaced or cleared on one thread while event callbacks read it on another,
// so each access takes the slot's mutex.
void ListenerSlot::set(std::shared_ptr<IDrmPluginListener> listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  listener_ = std::move(listener);
}

// Returns a copy of the shared_ptr, so the listener stays alive for the caller's use even if set
// runs meanwhile.
std::shared_ptr<IDrmPluginListener> ListenerSlot::get() {
  std::lock_guard<std::mutex> lock(mutex_);
  return listener_;
}

// Carries what a CDM call can return. Each call fills the fields its callback has and leaves the
// others empty.
struct CdmBridge::Reply {
  mojom::CdmResult result = mojom::CdmResult::kUnknownError;
  std::string session_id;
  std::vector<uint8_t> data;
};

// The answer of one CDM call. The Mojo thread's reply callback holds the
// only references to this object; the caller waits on the shared state,
// which outlives whichever side leaves first. If the callback goes without
// being run (the pipe closed), the caller learns at once that no answer
// will come.
class CdmBridge::PendingReply {
 public:
  // Shared by the waiting caller and the PendingReply. done turns true once, under mutex, and
  // reply is written at that same moment.
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::optional<Reply> reply;  // unset when no reply came
  };

  explicit PendingReply(std::shared_ptr<State> state)
      : state_(std::move(state)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  // Destroying an unanswered reply finishes it with no value. A callback that is dropped therefore
  // wakes the waiter at once instead of at its timeout.
  ~PendingReply() { finish(std::nullopt); }

  void set(Reply reply) { finish(std::move(reply)); }

 private:
  // Only the first finish counts, so set followed by the destructor leaves the reply from set in
  // place. The notify runs after the lock is released, so a woken waiter can take the mutex at
  // once.
  void finish(std::optional<Reply> reply) {
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      if (state_->done)
        return;
      state_->done = true;
      state_->reply = std::move(reply);
    }
    state_->cv.notify_all();
  }

  const std::shared_ptr<State> state_;
};

android::sp<CdmBridge> CdmBridge::getInstance() {
  // The sp sits on the heap and is never deleted, so it keeps one reference for the whole process.
  static android::sp<CdmBridge>* const instance =
      new android::sp<CdmBridge>(new CdmBridge(MojoProcessSupport::GetInstance()));
  return *instance;
}

CdmBridge::CdmBridge(MojoProcessSupport* support) : support_(support) {}

// Bindings and remotes are released on the Mojo thread, in order: CDM, session client, host,
// instance. From any other thread the release is posted there, and the destructor blocks until it
// has run, which keeps the stack mutex, cv and flag that the task references alive.
CdmBridge::~CdmBridge() {
  auto release = [this] {
    cdm_.reset();
    session_client_binding_.Close();
    host_.reset();
    instance_binding_.Close();
  };
  if (onMojoThread()) {
    release();
    return;
  }
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  postToMojoThread([&] {
    release();
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    cv.notify_all();
  });
  std::unique_lock<std::mutex> lock(mutex);
  cv.wait(lock, [&] { return done; });
}

bool CdmBridge::onMojoThread() const {
  return support_->getThread()->isCurrentThread();
}

// The std::function is moved into a OnceCallback and run once on the Mojo thread's task runner.
void CdmBridge::postToMojoThread(std::function<void()> task) {
  support_->getThread()->getTaskRunner()->PostTask(
      FROM_HERE, base::BindOnce([](std::function<void()> run) { run(); },
                                std::move(task)));
}

void CdmBridge::start() {
  bridge_support_ = std::make_unique<ArcBridgeSupport>(support_);
  // The request holds the bridge only by weak pointer, so a pending bootstrap keeps no strong
  // reference to it.
  bridge_support_->requestArcBridgeProxyAsync(android::wp<ArcService>(this),
                                              kArcBridgeHostVersion);
  ALOGI("CdmBridge: ARC bridge bootstrap requested");
}

void CdmBridge::ready(mojo::InterfacePtr<mojom::ArcBridgeHost>* host) {
  ALOGI("CdmBridge: ARC bridge ready, registering CdmInstance");
  // After a restart of the bridge HAL the old instance pipe is dead; a
  // binding is bound once at a time.
  instance_binding_.Close();
  // The new pipe is bound to this object here, and its remote end is handed to the host.
  mojo::InterfacePtr<mojom::CdmInstance> instance;
  instance_binding_.Bind(mojo::MakeRequest(&instance));
  instance_binding_.set_connection_error_handler(base::BindOnce(
      [] { ALOGE("CdmBridge: CdmInstance binding lost"); }));
  (*host)->OnCdmInstanceReady(std::move(instance));
}

// Only logs; no CDM state changes here.
void CdmBridge::versionMismatch(uint32_t version) {
  ALOGE("CdmBridge: Chrome's ArcBridgeHost is v%u, OnCdmInstanceReady needs "
        "v%d \u2014 no Widevine.",
        version, static_cast<int>(kArcBridgeHostVersion));
}

// Rebinds the host and resets CDM state under state_mutex_. Bumping create_attempt_ makes any
// result of the old create stale. The notify then wakes ensureCdm waiters, which see
// create_in_flight_ false and cdm_ready_ false and return last_error_ (busy).
void CdmBridge::Init(mojo::PendingRemote<mojom::CdmHost> host_remote,
                     InitCallback callback) {
  ALOGI("CdmBridge: CdmHost connected");
  // A CDM of the previous host is gone with it; the next operation creates
  // one on this host.
  dropCdmOnMojoThread();
  host_.reset();
  host_.Bind(std::move(host_remote));
  host_.set_connection_error_handler(
      base::BindOnce([] { ALOGE("CdmBridge: CdmHost connection lost"); }));
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    no_widevine_ = false;
    host_connected_ = true;
    cdm_ready_ = false;
    if (create_in_flight_) {
      // Its answer would come from the old host, which is gone.
      create_in_flight_ = false;
      ++create_attempt_;
    }
  }
  state_cv_.notify_all();
  std::move(callback).Run();
}

bool CdmBridge::hostConnected() {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return host_connected_;
}

bool CdmBridge::noWidevine() {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return no_widevine_;
}

// Returns at once when a CDM is ready, or with busy when no host is connected. Otherwise it starts
// a create only if none is in flight, so concurrent callers share one attempt. All of them wait,
// with the lock released, up to kCreateCdmWait for its result.
Status CdmBridge::ensureCdm() {
  std::unique_lock<std::mutex> lock(state_mutex_);
  if (cdm_ready_)
    return Status::OK;
  if (!host_connected_)
    return Status::ERROR_DRM_RESOURCE_BUSY;
  if (!create_in_flight_) {
    create_in_flight_ = true;
    // Preset, so that an attempt which ends without a CDM result reports busy.
    last_error_ = Status::ERROR_DRM_RESOURCE_BUSY;
    const uint64_t attempt = ++create_attempt_;
    android::sp<CdmBridge> self = this;
    postToMojoThread([self, attempt] { self->createCdmOnMojoThread(attempt); });
  }
  if (!state_cv_.wait_for(lock, kCreateCdmWait,
                          [this] { return !create_in_flight_; })) {
    ALOGE("CdmBridge: CreateCdm timed out; will retry on the next request");
    // create_attempt_ is left unchanged here, so a late onCreateCdm for this attempt still
    // applies. The next ensureCdm starts a new numbered attempt.
    create_in_flight_ = false;
    return Status::ERROR_DRM_RESOURCE_BUSY;
  }
  return cdm_ready_ ? Status::OK : last_error_;
}

// Runs on the Mojo thread for one numbered attempt. With no host bound, it ends the attempt as
// busy, unless a newer attempt has already replaced it.
void CdmBridge::createCdmOnMojoThread(uint64_t attempt) {
  // A new attempt starts clean: an earlier one that timed out may have left
  // a pointer and a bound session client behind.
  dropCdmOnMojoThread();
  if (!host_.is_bound()) {
    {
      std::lock_guard<std::mutex> lock(state_mutex_);
      if (attempt != create_attempt_)
        return;
      last_error_ = Status::ERROR_DRM_RESOURCE_BUSY;
      create_in_flight_ = false;
    }
    state_cv_.notify_all();
    return;
  }
  mojo::PendingAssociatedRemote<mojom::CdmSessionClient> client;
  // A fresh client endpoint is bound for each attempt. dropCdmOnMojoThread has just closed the
  // binding, so this Bind never meets one that is still bound.
  session_client_binding_.Bind(client.InitWithNewEndpointAndPassReceiver());
  host_->CreateCdm(kKeySystem, std::move(client), mojo::MakeRequest(&cdm_),
                   base::BindOnce(
                       // Weak: host_, which holds this callback, is ours.
                       [](android::wp<CdmBridge> weak, uint64_t attempt,
                          int32_t result) {
                         // If the bridge is already gone, the result is dropped.
                         if (android::sp<CdmBridge> self = weak.promote())
                           self->onCreateCdm(attempt, result);
                       },
                       android::wp<CdmBridge>(this), attempt));
}

// A result for a superseded attempt is ignored. Otherwise 0 marks the CDM ready, and any other
// value drops the CDM pipes, with 1 also setting no_widevine_. In every case last_error_ comes
// from StatusFromCdmResult and the waiters are woken.
void CdmBridge::onCreateCdm(uint64_t attempt, int32_t result) {
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (attempt != create_attempt_) {
      ALOGW("CdmBridge: ignoring CreateCdm result %d of an attempt given up",
            result);
      return;
    }
  }
  ALOGI("CdmBridge: CreateCdm returned %d", result);
  if (result != 0)
    dropCdmOnMojoThread();
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    last_error_ = StatusFromCdmResult(result);
    cdm_ready_ = result == 0;
    no_widevine_ = result == 1;
    create_in_flight_ = false;
  }
  state_cv_.notify_all();
}

// Mojo-thread only. It runs before each create and after a failed one.
void CdmBridge::dropCdmOnMojoThread() {
  cdm_.reset();
  session_client_binding_.Close();
}

// Posts call to the Mojo thread together with the only PendingReply, then waits up to wait. The
// result is a Reply if the callback answered. It is nullopt, logged as gone, if the CDM was not
// connected or the callback was dropped. It is also nullopt on timeout.
std::optional<CdmBridge::Reply> CdmBridge::callCdm(
    const char* name,
    std::chrono::milliseconds wait,
    CdmCall call) {
  auto state = std::make_shared<PendingReply::State>();
  auto reply = std::make_shared<PendingReply>(state);
  android::sp<CdmBridge> self = this;
  postToMojoThread([self, call = std::move(call), reply]() mutable {
    if (self->cdm_.is_bound() && self->cdm_.is_connected())
      call(self->cdm_.get(), std::move(reply));
  });
  reply.reset();  // The Mojo thread holds the only references now.

  std::unique_lock<std::mutex> lock(state->mutex);
  // On timeout the callback still holds state, so a late answer lands there and is discarded with
  // the last reference.
  if (!state->cv.wait_for(lock, wait, [&] { return state->done; })) {
    ALOGE("CdmBridge: %s timed out", name);
    return std::nullopt;
  }
  if (!state->reply)
    ALOGE("CdmBridge: %s: the CDM is gone, no answer will come", name);
  return std::move(state->reply);
}

// Adapts a (result, id) callback into a Reply that carries session_id.
std::optional<CdmBridge::Reply> CdmBridge::callForSession(const char* name,
                                                          SessionCall call) {
  return callCdm(
      name, kSessionCallWait,
      [call](mojom::Cdm* cdm, std::shared_ptr<PendingReply> pending) {
        call(cdm, base::BindOnce(
                      [](std::shared_ptr<PendingReply> pending,
                         mojom::CdmResult result, const std::string& id) {
                        pending->set(Reply{result, id, {}});
                      },
                      std::move(pending)));
      });
}

// Writes cdm_session_id only on full success. An empty id, even with kSuccess, is reported as an
// unknown error.
Status CdmBridge::createSession(mojom::CdmSessionType type,
                                const std::string& init_data_type,
                                const std::vector<uint8_t>& init_data,
                                std::string* cdm_session_id) {
  if (Status status = ensureCdm(); status != Status::OK)
    return status;
  auto reply = callForSession(
      "CreateSessionAndGenerateRequest",
      [type, init_data_type, init_data](mojom::Cdm* cdm, SessionCallback done) {
        cdm->CreateSessionAndGenerateRequest(type, init_data_type, init_data,
                                             std::move(done));
      });
  if (!reply)
    return Status::ERROR_DRM_UNKNOWN;
  if (reply->result != mojom::CdmResult::kSuccess)
    return StatusFromCdmResult(reply->result);
  if (reply->session_id.empty()) {
    ALOGE("CdmBridge: CDM returned an empty session id");
    return Status::ERROR_DRM_UNKNOWN;
  }
  *cdm_session_id = reply->session_id;
  return Status::OK;
}

Status CdmBridge::loadSession(mojom::CdmSessionType type,
                              const std::string& cdm_session_id) {
  if (Status status = ensureCdm(); status != Status::OK)
    return status;
  auto reply = callForSession(
      "LoadSession", [type, cdm_session_id](mojom::Cdm* cdm, SessionCallback done) {
        cdm->LoadSession(type, cdm_session_id, std::move(done));
      });
  return reply ? StatusFromCdmResult(reply->result) : Status::ERROR_DRM_UNKNOWN;
}

// Shared path for calls whose callback returns only a result. A missing reply maps to
// ERROR_DRM_UNKNOWN.
Status CdmBridge::callForResult(const char* name, ResultCall call) {
  if (Status status = ensureCdm(); status != Status::OK)
    return status;
  auto reply = callCdm(
      name, kSessionCallWait,
      [call](mojom::Cdm* cdm, std::shared_ptr<PendingReply> pending) {
        call(cdm, base::BindOnce(
                      [](std::shared_ptr<PendingReply> pending,
                         mojom::CdmResult result) {
                        pending->set(Reply{result, {}, {}});
                      },
                      std::move(pending)));
      });
  return reply ? StatusFromCdmResult(reply->result) : Status::ERROR_DRM_UNKNOWN;
}

Status CdmBridge::updateSession(const std::string& cdm_session_id,
                                const std::vector<uint8_t>& response) {
  return callForResult("UpdateSession",
                       [cdm_session_id, response](mojom::Cdm* cdm, ResultCallback done) {
                         cdm->UpdateSession(cdm_session_id, response, std::move(done));
                       });
}

Status CdmBridge::removeSession(const std::string& cdm_session_id) {
  return callForResult("RemoveSession",
                       [cdm_session_id](mojom::Cdm* cdm, ResultCallback done) {
                         cdm->RemoveSession(cdm_session_id, std::move(done));
                       });
}

Status CdmBridge::setServerCertificate(const std::vector<uint8_t>& certificate) {
  return callForResult("SetServerCertificate",
                       [certificate](mojom::Cdm* cdm, ResultCallback done) {
                         cdm->SetServerCertificate(certificate, std::move(done));
                       });
}

Status CdmBridge::decrypt(const std::string& cdm_session_id,
                          const std::vector<uint8_t>& key_id,
                          const std::vector<uint8_t>& iv,
                          mojom::CdmEncryptionMode mode,
                          uint32_t crypt_blocks,
                          uint32_t skip_blocks,
                          std::vector<mojom::CdmSubsamplePtr> subsamples,
                          std::vector<uint8_t> data,
                          std::vector<uint8_t>* decrypted) {
  if (Status status = ensureCdm(); status != Status::OK)
    return status;
  // The call may run more than once in principle (std::function copies), so
  // the move-only parts travel behind a shared pointer.
  auto shared_subsamples =
      std::make_shared<std::vector<mojom::CdmSubsamplePtr>>(
          std::move(subsamples));
  // data is moved into the lambda, and the other arguments are copied by [=]. The first run moves
  // the subsample list out of shared_subsamples, so a later run would get it moved-from. Decrypt
  // uses kDecryptWait, not kSessionCallWait.
  auto reply = callCdm(
      "Decrypt", kDecryptWait,
      [=, data = std::move(data)](mojom::Cdm* cdm,
                                  std::shared_ptr<PendingReply> pending) {
        cdm->Decrypt(
            cdm_session_id, key_id, iv, mode,
            mojom::CdmEncryptionPattern::New(crypt_blocks, skip_blocks),
            std::move(*shared_subsamples), data,
            base::BindOnce(
                [](std::shared_ptr<PendingReply> pending,
                   mojom::CdmResult result, const std::vector<uint8_t>& out) {
                  pending->set(Reply{result, {}, out});
                },
                std::move(pending)));
      });
  if (!reply)
    return Status::ERROR_DRM_UNKNOWN;
  if (reply->result != mojom::CdmResult::kSuccess)
    return StatusFromCdmResult(reply->result);
  *decrypted = std::move(reply->data);
  return Status::OK;
}

std::vector<uint8_t> CdmBridge::openSession(
    std::shared_ptr<ListenerSlot> listener) {
  std::lock_guard<std::mutex> lock(sessions_mutex_);
  // Draws 16 random bytes under sessions_mutex_ and repeats until the id is unused. A getrandom
  // return of 0 or less just loops again. The session has an empty CDM session id until
  // bindSession sets one.
  std::vector<uint8_t> id(kSessionIdSize);
  do {
    size_t filled = 0;
    while (filled < id.size()) {
      const ssize_t n = getrandom(id.data() + filled, id.size() - filled, 0);
      if (n > 0)
        filled += static_cast<size_t>(n);
    }
  } while (sessions_.count(id));
  sessions_[id] = Session{std::string(), std::move(listener)};
  return id;
}

// Returns false for an unknown id. Otherwise it removes the session and its queued messages under
// the lock. Only a session bound to a CDM session then gets CloseSession posted to the Mojo
// thread, outside the lock.
bool CdmBridge::closeSession(const std::vector<uint8_t>& session_id) {
  std::string cdm_session_id;
  {
    std::lock_guard<std::mutex> lock(sessions_mutex_);
    auto it = sessions_.find(session_id);
    if (it == sessions_.end())
      return false;
    cdm_session_id = it->second.cdm_session_id;
    sessions_.erase(it);
    if (!cdm_session_id.empty())
      pending_messages_.erase(cdm_session_id);
  }
  if (!cdm_session_id.empty()) {
    android::sp<CdmBridge> self = this;
    postToMojoThread(
        [self, cdm_session_id] { self->closeCdmSessionOnMojoThread(cdm_session_id); });
  }
  return true;
}

// Does nothing when no CDM pipe is bound; the CloseSession result is only logged.
void CdmBridge::closeCdmSessionOnMojoThread(const std::string& cdm_session_id) {
  if (!cdm_.is_bound())
    return;
  cdm_->CloseSession(cdm_session_id,
                     base::BindOnce([](mojom::CdmResult result) {
                       ALOGI("CdmBridge: CloseSession returned %d",
                             static_cast<int>(result));
                     }));
}

size_t CdmBridge::openSessionCount() {
  std::lock_guard<std::mutex> lock(sessions_mutex_);
  return sessions_.size();
}

// Returns nullopt for an unknown id, and an empty string for a session not yet bound to a CDM
// session.
std::optional<std::string> CdmBridge::cdmSessionOf(
    const std::vector<uint8_t>& session_id) {
  std::lock_guard<std::mutex> lock(sessions_mutex_);
  auto it = sessions_.find(session_id);
  if (it == sessions_.end())
    return std::nullopt;
  return it->second.cdm_session_id;
}

// Links an open session to a CDM session id, which boundSession later searches for and
// closeSession uses.
bool CdmBridge::bindSession(const std::vector<uint8_t>& session_id,
                            const std::string& cdm_session_id) {
  std::lock_guard<std::mutex> lock(sessions_mutex_);
  auto it = sessions_.find(session_id);
  if (it == sessions_.end())
    return false;
  it->second.cdm_session_id = cdm_session_id;
  return true;
}

std::optional<CdmMessage> CdmBridge::takeMessage(
    const std::string& cdm_session_id) {
  // A zero timeout makes wait_for test the predicate once without blocking.
  return waitForMessage(cdm_session_id, std::chrono::milliseconds(0));
}

std::optional<CdmMessage> CdmBridge::waitForMessage(
    const std::string& cdm_session_id,
    std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(sessions_mutex_);
  auto has_message = [&] {
    auto it = pending_messages_.find(cdm_session_id);
    return it != pending_messages_.end() && !it->second.empty();
  };
  // Waits, with the lock released, for a non-empty queue for this CDM session. It takes the oldest
  // message and erases an emptied queue, so pending_messages_ keeps only sessions that have
  // messages.
  if (!messages_cv_.wait_for(lock, timeout, has_message))
    return std::nullopt;
  std::deque<CdmMessage>& queue = pending_messages_[cdm_session_id];
  CdmMessage message = std::move(queue.front());
  queue.pop_front();
  if (queue.empty())
    pending_messages_.erase(cdm_session_id);
  return message;
}

// Scans linearly for the first session bound to this CDM id. It returns nothing when none is found
// or its slot holds no listener. The listener is read after sessions_mutex_ is released, so
// callers invoke it without holding that lock.
std::optional<std::pair<std::vector<uint8_t>, std::shared_ptr<IDrmPluginListener>>>
CdmBridge::boundSession(const std::string& cdm_session_id) {
  std::shared_ptr<ListenerSlot> slot;
  std::vector<uint8_t> session_id;
  {
    std::lock_guard<std::mutex> lock(sessions_mutex_);
    for (const auto& [id, session] : sessions_) {
      if (session.cdm_session_id == cdm_session_id) {
        session_id = id;
        slot = session.listener;
        break;
      }
    }
  }
  if (!slot)
    return std::nullopt;
  std::shared_ptr<IDrmPluginListener> listener = slot->get();
  if (!listener)
    return std::nullopt;
  return std::make_pair(std::move(session_id), std::move(listener));
}

void CdmBridge::OnSessionMessage(const std::string& session_id,
                                 mojom::CdmMessageType message_type,
                                 const std::vector<uint8_t>& message_bytes) {
  {
    // Every message is queued for waitForMessage. A license request goes only there, while other
    // types also raise KEY_NEEDED, with empty data, on the bound listener.
    std::lock_guard<std::mutex> lock(sessions_mutex_);
    // A queue: a renewal may come before the request before it was read.
    pending_messages_[session_id].push_back(
        CdmMessage{message_type, message_bytes});
  }
  messages_cv_.notify_all();
  if (message_type == mojom::CdmMessageType::kLicenseRequest)
    return;
  if (auto bound = boundSession(session_id))
    bound->second->onEvent(EventType::KEY_NEEDED, bound->first, {});
}

void CdmBridge::OnSessionKeysChange(
    const std::string& session_id,
    bool has_additional_usable_key,
    std::vector<mojom::CdmKeyInformationPtr> keys_info) {
  auto bound = boundSession(session_id);
  if (!bound)
    return;
  // Each key's CDM status is mapped through KeyStatusFromCdm. Nothing is sent when no listener is
  // bound.
  std::vector<KeyStatus> keys;
  for (const auto& key : keys_info)
    keys.push_back(KeyStatus{key->key_id, KeyStatusFromCdm(key->status)});
  bound->second->onKeysChange(bound->first, keys, has_additional_usable_key);
}

void CdmBridge::OnSessionExpirationUpdate(const std::string& session_id,
                                          double new_expiry_time_sec) {
  auto bound = boundSession(session_id);
  if (!bound)
    return;
  // A non-positive expiry becomes 0, and others are truncated to milliseconds, so 1.5 s becomes
  // 1500.
  const int64_t expiry_ms =
      new_expiry_time_sec > 0 ? static_cast<int64_t>(new_expiry_time_sec * 1000)
                              : 0;
  bound->second->onExpirationUpdate(bound->first, expiry_ms);
}

void CdmBridge::OnSessionClosed(const std::string& session_id) {
  {
    std::lock_guard<std::mutex> lock(sessions_mutex_);
    // Queued messages are dropped before the listener hears of the lost state. The session itself
    // stays in sessions_ until closeSession.
    pending_messages_.erase(session_id);
  }
  if (auto bound = boundSession(session_id))
    bound->second->onSessionLostState(bound->first);
}

}  // namespace arc
