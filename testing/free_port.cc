/*
 * Asks the kernel for a free TCP port by binding an IPv6 socket to the wildcard address with port
 * 0, then reads the chosen port back with getsockname and returns it in host order. The socket
 * closes on return, so the port is free again but is not reserved.
 */
#include "testing/free_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "base/files/scoped_file.h"

namespace zivera::test {

uint16_t FreeTcpPort() {
  base::ScopedFD fd(socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in6 address = {};
  address.sin6_family = AF_INET6;
  socklen_t length = sizeof(address);
  if (!fd.is_valid() ||
      bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) !=
          0) {
    return 0;
  }
  return ntohs(address.sin6_port);
}

}  // namespace zivera::test
