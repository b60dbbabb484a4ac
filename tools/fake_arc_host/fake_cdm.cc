// Copyright 2026 The ZiveraOS Authors

#include "tools/fake_arc_host/fake_cdm.h"

#include <algorithm>
#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/task/single_thread_task_runner.h"
#include "base/time/time.h"
#include "tools/fake_arc_host/sample_cipher.h"

namespace arc::fake {

namespace {

constexpr char kWidevine[] = "com.widevine.alpha";
constexpr size_t kLicenseEntry = 33;  // key id, key, status

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace

// One CDM with its sessions.
class FakeCdmHost::Cdm : public mojom::Cdm {
 public:
  // Each Cdm is owned by the host's cdms_ and keeps the raw host pointer, so it relies on the host
  // outliving it; the receiver is bound here so that calls can start arriving as soon as CreateCdm
  // returns.
  Cdm(FakeCdmHost* host,
      mojo::PendingAssociatedRemote<mojom::CdmSessionClient> client,
      mojo::PendingAssociatedReceiver<mojom::Cdm> receiver)
      : host_(host), client_(std::move(client)), receiver_(this) {
    receiver_.Bind(std::move(receiver));
    // On disconnect the Cdm only marks itself closed and asks the host to erase it later, so
    // NewestCdm skips it from now on even though it is still in cdms_ until the posted task runs.
    receiver_.set_disconnect_handler(base::BindOnce(
        [](Cdm* self) {
          self->closed_ = true;
          self->host_->events_("cdm-closed");
          self->host_->ForgetClosedCdms();
        },
        this));
  }

  bool closed() const { return closed_; }
  mojom::CdmSessionClient* client() { return client_.get(); }
  const std::string& newest_session() const { return newest_; }
  void Forget(const std::string& session_id) { sessions_.erase(session_id); }

  // The certificate bytes are logged as text; any non-empty certificate is accepted, and an empty
  // one answers kInvalidArgument.
  void SetServerCertificate(const std::vector<uint8_t>& certificate,
                            SetServerCertificateCallback callback) override {
    host_->events_("cdm-call SetServerCertificate");
    host_->events_("cdm-certificate " +
                   std::string(certificate.begin(), certificate.end()));
    const mojom::CdmResult result = certificate.empty()
                                        ? mojom::CdmResult::kInvalidArgument
                                        : mojom::CdmResult::kSuccess;
    host_->Answer("SetServerCertificate",
                  base::BindOnce(std::move(callback), result));
  }

  // The license request goes out through OnSessionMessage at once, while the reply may be held
  // back by Answer, so with a delay set the client sees the message before it learns the session
  // id.
  void CreateSessionAndGenerateRequest(
      mojom::CdmSessionType session_type,
      const std::string& init_data_type,
      const std::vector<uint8_t>& init_data,
      CreateSessionAndGenerateRequestCallback callback) override {
    host_->events_("cdm-call CreateSessionAndGenerateRequest " +
                   std::to_string(static_cast<int>(session_type)) + " " +
                   init_data_type);
    if (init_data.empty()) {
      host_->Answer("CreateSessionAndGenerateRequest",
                    base::BindOnce(std::move(callback),
                                   mojom::CdmResult::kInvalidArgument,
                                   std::string()));
      return;
    }
    // Ids come from the host-wide counter, so they run "session-1", "session-2" and so on across
    // every CDM of this host and never repeat within it.
    const std::string id = "session-" + std::to_string(host_->next_session_++);
    // A new session starts with no keys and not releasing; it becomes the target of SendRenewal,
    // SendExpiry and CloseNewestSession.
    sessions_[id] = Session{session_type, {}, false};
    newest_ = id;
    std::vector<uint8_t> request = Bytes("license-request:");
    request.insert(request.end(), init_data.begin(), init_data.end());
    client_->OnSessionMessage(id, mojom::CdmMessageType::kLicenseRequest,
                              request);
    host_->Answer("CreateSessionAndGenerateRequest",
                  base::BindOnce(std::move(callback),
                                 mojom::CdmResult::kSuccess, id));
  }

  // Only licenses kept in stored_ can be loaded; stored_ gets an entry only when UpdateSession
  // succeeds on a persistent-license session, and keys the same session id.
  void LoadSession(mojom::CdmSessionType session_type,
                   const std::string& session_id,
                   LoadSessionCallback callback) override {
    host_->events_("cdm-call LoadSession " + session_id);
    auto stored = host_->stored_.find(session_id);
    if (stored == host_->stored_.end()) {
      host_->Answer("LoadSession",
                    base::BindOnce(std::move(callback),
                                   mojom::CdmResult::kSessionNotFound,
                                   std::string()));
      return;
    }
    // The loaded session takes the requested type, not the stored one, and copies the stored keys,
    // so the stored license stays in place after loading.
    sessions_[session_id] = Session{session_type, stored->second, false};
    newest_ = session_id;
    // Stored keys were only ever kept when usable, so reporting them all as kUsable matches how
    // they were saved; with an empty stored list the client is told there is no usable key.
    ReportKeys(session_id, mojom::CdmKeyStatus::kUsable);
    host_->Answer("LoadSession", base::BindOnce(std::move(callback),
                                                mojom::CdmResult::kSuccess,
                                                session_id));
  }

  void UpdateSession(const std::string& session_id,
                     const std::vector<uint8_t>& response,
                     UpdateSessionCallback callback) override {
    host_->events_("cdm-call UpdateSession " + session_id);
    // Update runs before Answer, so the key change notification and the stored license take effect
    // at once even when the reply itself is delayed.
    host_->Answer("UpdateSession",
                  base::BindOnce(std::move(callback),
                                 Update(session_id, response)));
  }

  void CloseSession(const std::string& session_id,
                    CloseSessionCallback callback) override {
    host_->events_("cdm-call CloseSession " + session_id);
    // Closing drops the session and its keys from this CDM but leaves any stored license, so a
    // persistent session can still be loaded afterwards.
    const bool known = sessions_.erase(session_id) > 0;
    host_->Answer("CloseSession",
                  base::BindOnce(std::move(callback),
                                 known ? mojom::CdmResult::kSuccess
                                       : mojom::CdmResult::kSessionNotFound));
  }

  // The license release message, answered by an UpdateSession that then
  // forgets the stored license.
  void RemoveSession(const std::string& session_id,
                     RemoveSessionCallback callback) override {
    host_->events_("cdm-call RemoveSession " + session_id);
    auto session = sessions_.find(session_id);
    if (session == sessions_.end()) {
      host_->Answer("RemoveSession",
                    base::BindOnce(std::move(callback),
                                   mojom::CdmResult::kSessionNotFound));
      return;
    }
    // The flag makes the next UpdateSession for this id act as the release acknowledgement instead
    // of parsing keys.
    session->second.releasing = true;
    client_->OnSessionMessage(session_id,
                              mojom::CdmMessageType::kLicenseRelease,
                              Bytes("license-release:" + session_id));
    host_->Answer("RemoveSession", base::BindOnce(std::move(callback),
                                                  mojom::CdmResult::kSuccess));
  }

  void Decrypt(const std::string& session_id,
               const std::vector<uint8_t>& key_id,
               const std::vector<uint8_t>& iv,
               mojom::CdmEncryptionMode mode,
               mojom::CdmEncryptionPatternPtr pattern,
               std::vector<mojom::CdmSubsamplePtr> subsamples,
               const std::vector<uint8_t>& data,
               DecryptCallback callback) override {
    // Keys are looked up across every session of this CDM, not only |session_id|, which is only
    // logged.
    host_->events_("cdm-call Decrypt " + session_id);
    SampleCipherArgs args;
    // Every mode other than kAesCbc maps to kAesCtr; kUnencrypted reaches this mapping too but
    // never reaches DecryptSample.
    args.mode = mode == mojom::CdmEncryptionMode::kAesCbc ? SampleMode::kAesCbc
                                                          : SampleMode::kAesCtr;
    args.iv = iv;
    // Without a pattern, crypt_blocks and skip_blocks stay at the SampleCipherArgs defaults.
    if (pattern) {
      args.crypt_blocks = pattern->crypt_byte_block;
      args.skip_blocks = pattern->skip_byte_block;
    }
    for (const auto& subsample : subsamples) {
      args.subsamples.push_back(
          Subsample{subsample->clear_bytes, subsample->cipher_bytes});
    }
    std::optional<std::vector<uint8_t>> clear;
    // Even unencrypted data is returned only when |key_id| matches a held key; with no match, or
    // when DecryptSample yields nothing, the reply is kDecryptError with empty data.
    if (const Key* key = FindKey(key_id)) {
      args.key = key->key;
      clear = mode == mojom::CdmEncryptionMode::kUnencrypted
                  ? std::optional<std::vector<uint8_t>>(data)
                  : DecryptSample(args, data);
    }
    host_->Answer(
        "Decrypt",
        base::BindOnce(std::move(callback),
                       clear ? mojom::CdmResult::kSuccess
                             : mojom::CdmResult::kDecryptError,
                       clear ? std::move(*clear) : std::vector<uint8_t>()));
  }

 private:
  struct Session {
    mojom::CdmSessionType type;
    std::vector<Key> keys;
    bool releasing;
  };

  // Parses a license response into keys for the session and reports every entry to the client, but
  // keeps only the usable ones.
  mojom::CdmResult Update(const std::string& session_id,
                          const std::vector<uint8_t>& response) {
    auto session = sessions_.find(session_id);
    if (session == sessions_.end())
      return mojom::CdmResult::kSessionNotFound;
    // In a release, any response, even an empty one, succeeds; it erases the stored license and
    // the session's keys, but the session itself stays in sessions_.
    if (session->second.releasing) {
      host_->stored_.erase(session_id);
      session->second.keys.clear();
      return mojom::CdmResult::kSuccess;
    }
    // Example: 66 bytes hold two entries starting at offsets 0 and 33, while 34 bytes leave one
    // byte over and are rejected before any key changes.
    if (response.empty() || response.size() % kLicenseEntry != 0)
      return mojom::CdmResult::kInvalidArgument;
    std::vector<mojom::CdmKeyInformationPtr> keys;
    bool usable = false;
    for (size_t at = 0; at < response.size(); at += kLicenseEntry) {
      // Within an entry, bytes 0 to 15 are the key id, 16 to 31 the key and byte 32 the status.
      Key key{{response.begin() + at, response.begin() + at + 16},
              {response.begin() + at + 16, response.begin() + at + 32}};
      const auto status = static_cast<mojom::CdmKeyStatus>(response[at + 32]);
      usable = usable || status == mojom::CdmKeyStatus::kUsable;
      keys.push_back(mojom::CdmKeyInformation::New(key.id, status));
      // Keys are appended, so a second update adds to the keys of the first rather than replacing
      // them.
      if (status == mojom::CdmKeyStatus::kUsable)
        session->second.keys.push_back(std::move(key));
    }
    // For persistent sessions the stored license is overwritten with all keys collected so far,
    // not just this response's.
    if (session->second.type == mojom::CdmSessionType::kPersistentLicense)
      host_->stored_[session_id] = session->second.keys;
    // The usable flag is true when any entry, even one also reported in an earlier update, carries
    // kUsable.
    client_->OnSessionKeysChange(session_id, usable, std::move(keys));
    return mojom::CdmResult::kSuccess;
  }

  void ReportKeys(const std::string& session_id, mojom::CdmKeyStatus status) {
    std::vector<mojom::CdmKeyInformationPtr> keys;
    for (const Key& key : sessions_[session_id].keys)
      keys.push_back(mojom::CdmKeyInformation::New(key.id, status));
    // The flag given to the client is simply whether the session holds any key.
    client_->OnSessionKeysChange(session_id, !keys.empty(), std::move(keys));
  }

  // Returns the first match in session-id order; the pointer stays valid only while that session's
  // key list is left unchanged.
  const Key* FindKey(const std::vector<uint8_t>& key_id) const {
    for (const auto& [id, session] : sessions_) {
      for (const Key& key : session.keys) {
        if (key.id == key_id)
          return &key;
      }
    }
    return nullptr;
  }

  FakeCdmHost* const host_;
  mojo::AssociatedRemote<mojom::CdmSessionClient> client_;
  mojo::AssociatedReceiver<mojom::Cdm> receiver_;
  std::map<std::string, Session> sessions_;
  std::string newest_;
  bool closed_ = false;
};

FakeCdmHost::FakeCdmHost(EventSink events) : events_(std::move(events)) {}

FakeCdmHost::~FakeCdmHost() = default;

// Each instance gets a CdmHost pipe of its own bound to this object; both ends are kept in hosts_
// and instances_ so the pipes stay open until DropAll.
void FakeCdmHost::Attach(mojo::InterfacePtr<mojom::CdmInstance> instance) {
  auto host = std::make_unique<mojo::Receiver<mojom::CdmHost>>(this);
  mojo::PendingRemote<mojom::CdmHost> remote;
  host->Bind(remote.InitWithNewPipeAndPassReceiver());
  hosts_.push_back(std::move(host));
  instance->Init(std::move(remote),
                 base::BindOnce([](FakeCdmHost* self) { self->events_("cdm-init"); },
                                this));
  instances_.push_back(std::move(instance));
}

// Clearing cdms_ destroys every Cdm and its pipes directly, so their disconnect handlers do not
// run for these.
void FakeCdmHost::DropAll() {
  cdms_.clear();
  hosts_.clear();
  instances_.clear();
}

// The counter is incremented first, so the first message ends in ":1", e.g.
// "license-renewal:session-3:1", and numbering continues across sessions and CDMs.
bool FakeCdmHost::SendRenewal() {
  Cdm* cdm = NewestCdm();
  if (!cdm || cdm->newest_session().empty())
    return false;
  cdm->client()->OnSessionMessage(
      cdm->newest_session(), mojom::CdmMessageType::kLicenseRenewal,
      Bytes("license-renewal:" + cdm->newest_session() + ":" +
            std::to_string(++renewals_)));
  return true;
}

bool FakeCdmHost::SendExpiry(double seconds) {
  Cdm* cdm = NewestCdm();
  if (!cdm || cdm->newest_session().empty())
    return false;
  cdm->client()->OnSessionExpirationUpdate(cdm->newest_session(), seconds);
  return true;
}

// The session's keys are dropped before the client hears of the close, and the client is told the
// session ended without having asked for it.
bool FakeCdmHost::CloseNewestSession() {
  Cdm* cdm = NewestCdm();
  if (!cdm || cdm->newest_session().empty())
    return false;
  const std::string id = cdm->newest_session();
  cdm->Forget(id);
  cdm->client()->OnSessionClosed(id);
  return true;
}

void FakeCdmHost::CreateCdm(
    const std::string& key_system,
    mojo::PendingAssociatedRemote<mojom::CdmSessionClient> client,
    mojo::PendingAssociatedReceiver<mojom::Cdm> cdm,
    CreateCdmCallback callback) {
  events_("cdm-call CreateCdm " + key_system);
  // A non-zero create_result_ is answered as-is, even for Widevine; only while it is 0 does
  // another key system get kNotSupported.
  int32_t result = create_result_;
  if (key_system != kWidevine && result == 0)
    result = static_cast<int32_t>(mojom::CdmResult::kNotSupported);
  // A Cdm exists only on success; on failure the pending endpoints are simply released when this
  // call returns.
  if (result == 0)
    cdms_.push_back(std::make_unique<Cdm>(this, std::move(client), std::move(cdm)));
  Answer("CreateCdm", base::BindOnce(std::move(callback), result));
}

void FakeCdmHost::Answer(const std::string& call, base::OnceClosure reply) {
  auto delay = delays_.find(call);
  // A missing entry or a delay of zero or less answers synchronously, inside the call being
  // answered.
  if (delay == delays_.end() || delay->second <= 0) {
    std::move(reply).Run();
    return;
  }
  base::SingleThreadTaskRunner::GetCurrentDefault()->PostDelayedTask(
      FROM_HERE,
      base::BindOnce(
          [](base::WeakPtr<FakeCdmHost> self, std::string call,
             base::OnceClosure reply) {
            // The weak pointer drops the reply unrun if the host is gone by the time the delay
            // ends.
            if (!self)
              return;
            self->events_("cdm-late-reply " + call);
            std::move(reply).Run();
          },
          weak_factory_.GetWeakPtr(), call, std::move(reply)),
      base::Milliseconds(delay->second));
}

FakeCdmHost::Cdm* FakeCdmHost::NewestCdm() {
  // Scans from the back so the most recently created CDM that is still open wins.
  for (auto it = cdms_.rbegin(); it != cdms_.rend(); ++it) {
    if (!(*it)->closed())
      return it->get();
  }
  return nullptr;
}

void FakeCdmHost::ForgetClosedCdms() {
  // Not from inside the closed receiver's own handler.
  base::SingleThreadTaskRunner::GetCurrentDefault()->PostTask(
      FROM_HERE, base::BindOnce(
                     [](base::WeakPtr<FakeCdmHost> self) {
                       // The host may be destroyed before the posted task runs, in which case
                       // there is nothing to erase.
                       if (!self)
                         return;
                       std::erase_if(self->cdms_, [](const auto& cdm) {
                         return cdm->closed();
                       });
                     },
                     weak_factory_.GetWeakPtr()));
}

}  // namespace arc::fake
