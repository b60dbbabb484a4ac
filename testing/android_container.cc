/*
 * Sets up the Android side of a bridge test in two parts. The first is a service directory whose
 * manifest lists the HIDL instances parsed from a VINTF fragment. The second is a holder process
 * in a private mount namespace, which other programs join through nsenter. MakeServiceDirectory
 * and EnterNamespace come first; StartHost and StartHal then launch the browser and arcbridge-hal
 * inside that namespace, with HWSERVICE_DIR naming the directory. Restarting the HAL keeps the
 * output and registration count of earlier runs, so WaitForService and HalTranscript cover every
 * run of arcbridge-hal.
 */
#include "testing/android_container.h"

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

namespace zivera::test {
namespace {

// Bound on each start-up wait: the holder's marker, the browser's "listening" line and the HAL's
// registrations.
constexpr base::TimeDelta kStartBound = base::Seconds(30);
// Matched as a substring of arcbridge-hal's output; counting its lines is how the registrations of
// successive runs are told apart.
constexpr char kRegistered[] = "Registered IArcBridgeService/default";
// The tmpfs hides the host's /run from the programs in the container only.
constexpr char kHolderScript[] =
    "mount -t tmpfs -o mode=0755,size=4m tmpfs /run && "
    "mkdir -p /run/chrome && echo container-ready && exec cat";

// The text between the next <tag> and </tag> at or after |*from|; moves
// |*from| past it. Empty when there is none.
std::string NextElement(const std::string& xml, const std::string& tag,
                        size_t* from) {
  const std::string open = "<" + tag + ">";
  const size_t start = xml.find(open, *from);
  if (start == std::string::npos)
    return std::string();
  const size_t end = xml.find("</" + tag + ">", start);
  if (end == std::string::npos)
    return std::string();
  *from = end;
  // Example: with "<name>IFoo</name>" at 0, start is 0 and end is 10, so the text is the 4
  // characters from 6, "IFoo".
  return xml.substr(start + open.size(), end - start - open.size());
}

// "<package>@<version>::<interface>/<instance>" for each instance of each
// HIDL entry of a VINTF manifest fragment.
std::vector<std::string> ManifestInstances(const std::string& xml) {
  std::vector<std::string> instances;
  size_t hal = 0;
  // Each "<hal" starts one entry, cut off at its "</hal>", and the next search resumes there; with
  // no "</hal>" the entry runs to the end, hal becomes npos and the loop stops.
  while ((hal = xml.find("<hal", hal)) != std::string::npos) {
    const size_t hal_end = xml.find("</hal>", hal);
    const std::string entry = xml.substr(hal, hal_end - hal);
    hal = hal_end;
    size_t at = 0;
    const std::string package = NextElement(entry, "name", &at);
    const std::string version = NextElement(entry, "version", &at);
    const std::string interface = NextElement(entry, "name", &at);
    std::string instance;
    // Stops at the first instance element that is missing or empty.
    while (!(instance = NextElement(entry, "instance", &at)).empty()) {
      instances.push_back(package + "@" + version + "::" + interface + "/" +
                          instance);
    }
  }
  return instances;
}

}  // namespace

AndroidContainer::AndroidContainer(Programs programs)
    : programs_(std::move(programs)) {}

// Stops arcbridge-hal, then the browser, before the holder whose process keeps the namespace and
// the directory members are destroyed.
AndroidContainer::~AndroidContainer() {
  hal_.reset();
  host_.reset();
}

bool AndroidContainer::MakeServiceDirectory(std::string* error) {
  if (!dir_.IsValid()) {
    *error = "cannot create a temporary directory";
    return false;
  }
  // Its parent, the temporary directory, also holds the fixture's control socket.
  service_dir_ = dir_.path() / "hwservices";
  std::filesystem::create_directories(service_dir_);
  std::ifstream fragment(programs_.manifest);
  const std::string xml((std::istreambuf_iterator<char>(fragment)),
                        std::istreambuf_iterator<char>());
  const std::vector<std::string> instances = ManifestInstances(xml);
  // A missing or unreadable fragment reads as empty text and also ends up here.
  if (instances.empty()) {
    *error = "no HIDL instance declared in " + programs_.manifest;
    return false;
  }
  std::ofstream manifest(std::filesystem::path(service_dir_) / "manifest");
  for (const std::string& instance : instances)
    manifest << instance << "\n";
  manifest.close();
  // HWSERVICE_DIR stays set in this process for as long as env_ lives; programs started through
  // Enter get it from Environment().
  env_ = std::make_unique<ScopedEnv>("HWSERVICE_DIR", service_dir_);
  return true;
}

bool AndroidContainer::EnterNamespace(std::string* reason) {
  std::string error;
  // unshare gives sh its own mount namespace with private propagation, so the tmpfs over /run does
  // not reach the host; the script's final exec cat keeps the process alive while its input stays
  // open.
  if (!holder_.Start({"/usr/bin/unshare", "-m", "--propagation", "private",
                      "--", "/bin/sh", "-c", kHolderScript},
                     {}, &error)) {
    *reason = "no mount namespace: " + error;
    return false;
  }
  // The marker is printed only after the mount succeeded; otherwise the transcript carries the
  // error.
  if (!holder_.WaitFor("container-ready", kStartBound)) {
    *reason = "no mount namespace with a tmpfs /run: " + holder_.Transcript();
    return false;
  }
  return true;
}

std::vector<std::string> AndroidContainer::Environment() const {
  return {"HWSERVICE_DIR=" + service_dir_};
}

// Replacing *process destroys any earlier ChildProcess, whose destructor kills that run with
// SIGKILL; the program then runs under nsenter with this container's environment.
bool AndroidContainer::Enter(std::unique_ptr<ChildProcess>* process,
                             const std::vector<std::string>& argv) {
  *process = std::make_unique<ChildProcess>();
  // nsenter joins the mount namespace of the holder's pid, so every program started here sees the
  // same tmpfs /run.
  std::vector<std::string> full = {"/usr/bin/nsenter", "-t",
                                   std::to_string(holder_.pid()), "-m", "--"};
  full.insert(full.end(), argv.begin(), argv.end());
  return (*process)->Start(full, Environment());
}

bool AndroidContainer::StartHost(const std::vector<std::string>& switches) {
  std::vector<std::string> argv = {programs_.host};
  argv.insert(argv.end(), switches.begin(), switches.end());
  // Fails if the browser cannot be spawned or prints no "listening" line within kStartBound.
  return Enter(&host_, argv) && host_->WaitFor("listening", kStartBound);
}

bool AndroidContainer::StartHal() {
  // Before Enter replaces the old run, its output and registration count are added to the totals,
  // so nothing from earlier runs is lost.
  if (hal_) {
    earlier_hal_output_ += hal_->Transcript();
    earlier_registrations_ += hal_->Count(kRegistered, /*substring=*/true);
  }
  return Enter(&hal_, {programs_.hal});
}

bool AndroidContainer::WaitForService(int count) {
  // |count| is over all runs, so the current run only needs the rest; with one earlier
  // registration, count 2 waits for one in this run. False when no HAL was started.
  return hal_ && hal_->WaitFor(kRegistered, kStartBound, /*substring=*/true,
                               count - earlier_registrations_);
}

std::string AndroidContainer::HalTranscript() const {
  return earlier_hal_output_ + (hal_ ? hal_->Transcript() : std::string());
}

}  // namespace zivera::test
