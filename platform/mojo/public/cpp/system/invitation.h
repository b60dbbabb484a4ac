#ifndef MOJO_PUBLIC_CPP_SYSTEM_INVITATION_H_
#define MOJO_PUBLIC_CPP_SYSTEM_INVITATION_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "mojo/public/c/system/types.h"
#include "mojo/public/cpp/platform/platform_channel_endpoint.h"
#include "mojo/public/cpp/system/message_pipe.h"

namespace mojo {

namespace core {
class Channel;
}

// Pipes named for another process, sent over a platform channel. Names are
// byte strings; a 64-bit name is its 8 raw bytes.
class OutgoingInvitation {
 public:
  OutgoingInvitation();
  ~OutgoingInvitation();
  OutgoingInvitation(OutgoingInvitation&&);
  OutgoingInvitation& operator=(OutgoingInvitation&&);

  // Returns the local end; the other end goes to the invitee under |name|.
  // An already used name yields an invalid handle.
  ScopedMessagePipeHandle AttachMessagePipe(std::string_view name);
  ScopedMessagePipeHandle AttachMessagePipe(uint64_t name);

  // Sends |invitation| over |channel_endpoint| (both consumed). The process
  // handle is unused: the endpoint already leads to the invitee. False when
  // nothing is attached or the endpoint is unusable.
  static bool Send(OutgoingInvitation invitation,
                   int process_handle,
                   PlatformChannelEndpoint channel_endpoint);

 private:
  // name -> the end that will travel.
  std::map<std::string, ScopedMessagePipeHandle> attached_;
};

// The receiving side of an invitation.
class IncomingInvitation {
 public:
  IncomingInvitation();
  ~IncomingInvitation();
  IncomingInvitation(IncomingInvitation&&);
  IncomingInvitation& operator=(IncomingInvitation&&);

  // Starts reading the invitation from |channel_endpoint| (consumed). The
  // flags are accepted for compatibility; none changes the behaviour here.
  static IncomingInvitation Accept(PlatformChannelEndpoint channel_endpoint,
                                   MojoAcceptInvitationFlags flags = 0);

  bool is_valid() const { return channel_ != nullptr; }

  // The pipe attached under |name|. Before the invitation has arrived the
  // pipe connects once it does (or shows its peer closed if the name is not
  // in it); afterwards an unknown name yields an invalid handle.
  ScopedMessagePipeHandle ExtractMessagePipe(std::string_view name);
  ScopedMessagePipeHandle ExtractMessagePipe(uint64_t name);

 private:
  void Release();

  std::shared_ptr<core::Channel> channel_;
};

}  // namespace mojo

#endif  // MOJO_PUBLIC_CPP_SYSTEM_INVITATION_H_
