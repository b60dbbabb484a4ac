#ifndef TESTING_NETWORK_NAMESPACE_H_
#define TESTING_NETWORK_NAMESPACE_H_

#include <string>

namespace zivera::test {

// The LAN-class address and interface that exist inside the namespace.
inline constexpr char kLanInterface[] = "lan0";
inline constexpr char kLanAddress[] = "192.168.77.2";

struct NamespaceRun {
  enum Outcome {
    // This process is the re-executed test inside the namespace: run the
    // test body.
    kInChild,
    // The test ran inside the namespace and passed.
    kParentPassed,
    // The test ran inside the namespace and failed; |reason| says how.
    kParentFailed,
    // No namespace could be made (or the test skipped inside it); |reason|
    // says why.
    kUnavailable,
  };
  Outcome outcome;
  std::string reason;
};

// Runs the current GoogleTest test again in a fresh network namespace whose
// only links are loopback and a bridge lan0 holding 192.168.77.2/24. The
// test binary re-executes itself (same test, through --gtest_filter) under
// `unshare -n`. Call it first thing in the test body, before threads or
// fixtures that should live inside the namespace are started; the test's
// fixture SetUp() runs again in the child (a DBusDaemonTest child gets a
// bus of its own). Most tests want the macro below.
NamespaceRun RunInNetworkNamespace();

// True in the re-executed child.
bool InNetworkNamespaceChild();

}  // namespace zivera::test

// In a TEST body: continue inside the namespace, report the child's result
// in the parent, or skip with the reason when no namespace is available.
#define ZIVERA_RUN_IN_NETWORK_NAMESPACE()                                  \
  do {                                                                     \
    const ::zivera::test::NamespaceRun zivera_netns_run =                  \
        ::zivera::test::RunInNetworkNamespace();                           \
    switch (zivera_netns_run.outcome) {                                    \
      case ::zivera::test::NamespaceRun::kInChild:                         \
        break;                                                             \
      case ::zivera::test::NamespaceRun::kParentPassed:                    \
        return;                                                            \
      case ::zivera::test::NamespaceRun::kParentFailed:                    \
        FAIL() << "in the network namespace: " << zivera_netns_run.reason; \
      case ::zivera::test::NamespaceRun::kUnavailable:                     \
        GTEST_SKIP() << zivera_netns_run.reason;                           \
    }                                                                      \
  } while (0)

#endif  // TESTING_NETWORK_NAMESPACE_H_
