// Copyright 2026 The ZiveraOS Authors

#include "daemon/dbus_service.h"

#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/task/single_thread_task_runner.h"
#include "brillo/errors/error_codes.h"
#include "daemon/display_list_json.h"
#include "daemon/pipeline.h"
#include "dbus/bus.h"
#include "dbus/object_path.h"

namespace zivera::vnc::daemon {
namespace {

// Each D-Bus error name is this prefix plus the suffix chosen for the failure.
constexpr char kErrorPrefix[] = "org.zivera.VncManager.Error.";

// Maps the reason string Pipeline::SetCaptureDisplay returns to an error-name suffix; any reason
// not listed becomes "Internal".
std::string ErrorNameForReason(const std::string& reason) {
  if (reason == "not-running")
    return "NotRunning";
  if (reason == "kms-mode")
    return "KmsMode";
  if (reason == "unknown-display")
    return "UnknownDisplay";
  if (reason == "chrome-unavailable")
    return "ChromeUnavailable";
  return "Internal";
}

// Runs `task` on `runner` and hands its result to `reply` on this thread.
template <typename T>
void PostTaskAndReplyWithResult(
    const scoped_refptr<base::SingleThreadTaskRunner>& runner,
    base::OnceCallback<T()> task,
    base::OnceCallback<void(T)> reply) {
  // The result is shared by both closures: the task fills it on the runner's thread and the reply
  // reads it on the posting thread; T must be default-constructible.
  auto result = std::make_shared<T>();
  runner->PostTaskAndReply(
      FROM_HERE,
      base::OnceClosure([task = std::move(task), result]() mutable {
        *result = std::move(task).Run();
      }),
      base::OnceClosure([reply = std::move(reply), result]() mutable {
        std::move(reply).Run(std::move(*result));
      }));
}

}  // namespace

DbusService::DbusService(scoped_refptr<dbus::Bus> bus, Pipeline* pipeline)
    : pipeline_(pipeline),
      dbus_object_(nullptr, bus, dbus::ObjectPath(kVncManagerPath)) {
  // Every handler and callback below uses pipeline_ without checking it.
  CHECK(pipeline_) << "pipeline_ must not be null";
  // The state-file handlers post to this thread's task runner, so it must be running before any
  // method is exported.
  CHECK(state_files_thread_.Start());
}

// Stopping the thread lets the change in progress finish; its answer is
// dropped with the task loop.
DbusService::~DbusService() {
  state_files_thread_.Stop();
}

void DbusService::RegisterAsync(
    brillo::dbus_utils::AsyncEventSequencer* sequencer) {
  using brillo::dbus_utils::DBusInterface;
  DBusInterface* itf = dbus_object_.AddOrGetInterface(kVncManagerInterface);
  // The handlers are bound with Unretained(this); dbus_object_ is a member, so they cannot outlive
  // the service.
  itf->AddSimpleMethodHandler("SetEnabled", base::Unretained(this),
                              &DbusService::SetEnabled);
  itf->NameArguments("SetEnabled", {"enabled"}, {});
  itf->AddSimpleMethodHandler("GetStatus", base::Unretained(this),
                              &DbusService::GetStatus);
  itf->NameArguments("GetStatus", {},
                     {"state", "detail", "fingerprint", "address"});
  itf->AddMethodHandler("RegenerateCertificate", base::Unretained(this),
                        &DbusService::RegenerateCertificate);
  itf->NameArguments("RegenerateCertificate", {}, {"fingerprint"});
  itf->AddMethodHandler("SetPassword", base::Unretained(this),
                        &DbusService::SetPassword);
  itf->NameArguments("SetPassword", {"password"}, {});
  itf->AddMethodHandler("ClearPassword", base::Unretained(this),
                        &DbusService::ClearPassword);
  itf->AddMethodHandler("SetInsecurePassword", base::Unretained(this),
                        &DbusService::SetInsecurePassword);
  itf->NameArguments("SetInsecurePassword", {"password"}, {});
  itf->AddMethodHandler("ClearInsecurePassword", base::Unretained(this),
                        &DbusService::ClearInsecurePassword);
  // Registered with the error variant so a rejected switch can return a named D-Bus error.
  itf->AddSimpleMethodHandlerWithError("SetCaptureDisplay",
                                       base::Unretained(this),
                                       &DbusService::HandleSetCaptureDisplay);
  itf->NameArguments("SetCaptureDisplay", {"display_id"}, {});
  itf->AddSimpleMethodHandler("ListDisplays", base::Unretained(this),
                              &DbusService::ListDisplays);
  itf->NameArguments("ListDisplays", {}, {"json"});
  status_changed_ = itf->RegisterSignal<std::string, std::string>(
      "StatusChanged", {"state", "detail"});

  // The pipeline holds only a weak reference, so status updates arriving after the signal is gone
  // are dropped.
  std::weak_ptr<brillo::dbus_utils::DBusSignal<std::string, std::string>>
      signal = status_changed_;
  pipeline_->SetStatusCallback(base::BindRepeating(
      [](const std::weak_ptr<
             brillo::dbus_utils::DBusSignal<std::string, std::string>>& weak,
         const PipelineStatus& status) {
        if (auto signal = weak.lock())
          signal->Send(PipelineStateName(status.state), status.detail);
      },
      signal));

  // The sequencer reports whether the export succeeded; true makes a failure fatal.
  dbus_object_.RegisterAsync(
      sequencer->GetHandler("Failed to export org.zivera.VncManager", true));
}

void DbusService::SetEnabled(bool enabled) {
  LOG(INFO) << "D-Bus SetEnabled(" << (enabled ? 1 : 0) << ")";
  pipeline_->SetEnabled(enabled);
}

void DbusService::GetStatus(std::string* state,
                            std::string* detail,
                            std::string* fingerprint,
                            std::string* address) {
  // A single snapshot is taken, so the four outputs agree with one another.
  const PipelineStatus status = pipeline_->GetStatus();
  *state = PipelineStateName(status.state);
  *detail = status.detail;
  *fingerprint = status.fingerprint;
  *address = status.address;
}

void DbusService::RegenerateCertificate(
    std::unique_ptr<StringResponse> response) {
  LOG(INFO) << "D-Bus RegenerateCertificate";
  // The file work runs on the state-files thread; the reply is bound to a weak pointer, so once
  // the service is gone the reply and its response are dropped.
  PostTaskAndReplyWithResult(
      state_files_thread_.task_runner(),
      base::OnceCallback<bool()>(
          [dir = pipeline_->state_dir()] { return daemon::RegenerateCertificate(dir); }),
      base::OnceCallback<void(bool)>(base::BindOnce(
          &DbusService::OnCertificateRegenerated, weak_factory_.GetWeakPtr(),
          std::move(response))));
}

void DbusService::OnCertificateRegenerated(
    std::unique_ptr<StringResponse> response,
    bool success) {
  // The old pair is gone either way: the published fingerprint follows.
  pipeline_->OnCertificateRegenerated();
  if (!success) {
    LOG(ERROR) << "RegenerateCertificate failed";
    // Failure is answered with a normal reply carrying an empty string, not a D-Bus error.
    response->Return(std::string());
    return;
  }
  response->Return(pipeline_->GetStatus().fingerprint);
}

void DbusService::SetPassword(std::unique_ptr<EmptyResponse> response,
                              const std::string& password) {
  // Only the password's length is logged.
  LOG(INFO) << "D-Bus SetPassword (length=" << password.size() << ")";
  ChangePasswords(
      "SetPassword",
      base::OnceCallback<StateChange()>(
          [dir = pipeline_->state_dir(), password] {
            return daemon::SetPassword(dir, password);
          }),
      std::move(response));
}

void DbusService::ClearPassword(std::unique_ptr<EmptyResponse> response) {
  LOG(INFO) << "D-Bus ClearPassword";
  ChangePasswords("ClearPassword",
                  base::OnceCallback<StateChange()>(
                      [dir = pipeline_->state_dir()] {
                        return daemon::ClearPassword(dir);
                      }),
                  std::move(response));
}

void DbusService::SetInsecurePassword(std::unique_ptr<EmptyResponse> response,
                                      const std::string& password) {
  LOG(WARNING) << "D-Bus SetInsecurePassword (length=" << password.size()
               << ") \u2014 VncAuth fallback now enabled; RFB traffic from "
                  "VncAuth clients is unencrypted on the LAN.";
  ChangePasswords(
      "SetInsecurePassword",
      base::OnceCallback<StateChange()>(
          [dir = pipeline_->state_dir(), password] {
            return daemon::SetInsecurePassword(dir, password);
          }),
      std::move(response));
}

void DbusService::ClearInsecurePassword(
    std::unique_ptr<EmptyResponse> response) {
  LOG(INFO) << "D-Bus ClearInsecurePassword (VncAuth disabled)";
  ChangePasswords("ClearInsecurePassword",
                  base::OnceCallback<StateChange()>(
                      [dir = pipeline_->state_dir()] {
                        return daemon::ClearInsecurePassword(dir);
                      }),
                  std::move(response));
}

// The shared path for all four password methods; `method` is kept in the bound reply, so callers
// pass string literals.
void DbusService::ChangePasswords(const char* method,
                                  base::OnceCallback<StateChange()> change,
                                  std::unique_ptr<EmptyResponse> response) {
  PostTaskAndReplyWithResult(
      state_files_thread_.task_runner(), std::move(change),
      base::OnceCallback<void(StateChange)>(base::BindOnce(
          &DbusService::OnPasswordsChanged, weak_factory_.GetWeakPtr(),
          method, std::move(response))));
}

void DbusService::OnPasswordsChanged(const char* method,
                                     std::unique_ptr<EmptyResponse> response,
                                     StateChange result) {
  switch (result) {
    case StateChange::kDone:
      // Reloading before replying means the server already uses the new passwords when the caller
      // hears back.
      pipeline_->ReloadPasswords();
      response->Return();
      return;
    case StateChange::kInvalidPassword:
      // An invalid password leaves the files unchanged, so no reload is needed.
      LOG(ERROR) << method << ": the password must be 1 to "
                 << kMaxPasswordBytes << " bytes; nothing changed";
      response->ReplyWithError(
          FROM_HERE, brillo::errors::dbus::kDomain,
          std::string(kErrorPrefix) + "InvalidPassword",
          std::string(method) + " failed: the password must be 1 to " +
              std::to_string(kMaxPasswordBytes) + " bytes");
      return;
    case StateChange::kWriteFailed:
      LOG(ERROR) << method << ": writing the state files failed";
      // Whatever did change must reach the server.
      pipeline_->ReloadPasswords();
      response->ReplyWithError(
          FROM_HERE, brillo::errors::dbus::kDomain,
          std::string(kErrorPrefix) + "WriteFailed",
          std::string(method) + " failed: the state files could not be written");
      return;
  }
}

bool DbusService::HandleSetCaptureDisplay(brillo::ErrorPtr* error,
                                          int64_t display_id) {
  LOG(INFO) << "D-Bus SetCaptureDisplay(" << display_id << ")";
  std::string reason;
  // On failure the pipeline fills `reason`, which picks the error name below.
  if (pipeline_->SetCaptureDisplay(display_id, &reason))
    return true;
  brillo::Error::AddTo(error, FROM_HERE, brillo::errors::dbus::kDomain,
                       kErrorPrefix + ErrorNameForReason(reason),
                       "SetCaptureDisplay failed: " + reason);
  return false;
}

std::string DbusService::ListDisplays() {
  // The display listing is serialised to JSON on each call.
  return DisplayListJson(pipeline_->GetDisplayListing());
}

}  // namespace zivera::vnc::daemon
