/*
 * Tests RunInNetworkNamespace from both sides of the re-execution. One test runs its body in the
 * child and checks that the child sees exactly loopback and the bridge address. Another steers the
 * child through an environment variable and checks that the parent maps pass, fail and skip to the
 * right outcomes and reasons. A third points the unshare path at a missing file.
 */
#include "testing/network_namespace.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <stdlib.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "testing/scoped_env.h"

namespace zivera::test {
namespace {

// Interface name -> IPv4 addresses, as address selection code sees them.
std::multimap<std::string, std::string> Ipv4Addresses(bool* loopback_up) {
  std::multimap<std::string, std::string> addresses;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0)
    return addresses;
  // Entries with no address, or with a family other than IPv4, are skipped. An interface holding
  // several addresses appears once per address in the multimap.
  for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
      continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
    addresses.emplace(entry->ifa_name, text);
    // Reflects the last loopback IPv4 entry seen and stays false when there is none.
    if (entry->ifa_flags & IFF_LOOPBACK)
      *loopback_up = entry->ifa_flags & IFF_UP;
  }
  freeifaddrs(list);
  return addresses;
}

TEST(NetworkNamespaceTest, ChildSeesOnlyLoopbackAndLanBridge) {
  ZIVERA_RUN_IN_NETWORK_NAMESPACE();
  ASSERT_TRUE(InNetworkNamespaceChild());
  bool loopback_up = false;
  std::multimap<std::string, std::string> addresses =
      Ipv4Addresses(&loopback_up);
  EXPECT_TRUE(loopback_up);
  std::multimap<std::string, std::string> expected = {
      {"lo", "127.0.0.1"}, {kLanInterface, kLanAddress}};
  // Exact equality, so any further interface or address seen in the child fails the test.
  EXPECT_EQ(addresses, expected);
}

TEST(NetworkNamespaceTest, ChildOutcomeReachesParent) {
  // In the child, the variable says what to do.
  if (InNetworkNamespaceChild()) {
    // The parent sets this variable with ScopedEnv before each RunInNetworkNamespace. The child's
    // environment is copied from the parent's, so each case reaches the child.
    const std::string action = getenv("ZIVERA_NETNS_TEST_ACTION");
    if (action == "fail")
      ADD_FAILURE() << "failing inside the namespace";
    if (action == "skip")
      GTEST_SKIP() << "nothing to do here";
    return;
  }
  struct Case {
    const char* action;
    NamespaceRun::Outcome outcome;
    const char* reason_part;
  } cases[] = {
      {"pass", NamespaceRun::kParentPassed, ""},
      {"fail", NamespaceRun::kParentFailed, "failing inside the namespace"},
      {"skip", NamespaceRun::kUnavailable, "nothing to do here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    ScopedEnv env("ZIVERA_NETNS_TEST_ACTION", c.action);
    NamespaceRun run = RunInNetworkNamespace();
    // When this machine cannot make a namespace at all, the whole test skips. Only the "skip" case
    // expects kUnavailable as its outcome.
    if (run.outcome == NamespaceRun::kUnavailable &&
        std::string(c.action) != "skip") {
      GTEST_SKIP() << run.reason;
    }
    EXPECT_EQ(run.outcome, c.outcome);
    EXPECT_NE(run.reason.find(c.reason_part), std::string::npos) << run.reason;
  }
}

// No namespace is needed here: both unshare flag probes fail to spawn, and Describe turns that
// into "could not be started".
TEST(NetworkNamespaceTest, MissingToolMeansUnavailable) {
  ScopedEnv env("ZIVERA_UNSHARE", "/nonexistent/unshare");
  NamespaceRun run = RunInNetworkNamespace();
  EXPECT_EQ(run.outcome, NamespaceRun::kUnavailable);
  EXPECT_NE(run.reason.find("could not be started"), std::string::npos)
      << run.reason;
}

}  // namespace
}  // namespace zivera::test
