/*
 * Logs each event with a FakeBrowser prefix and keeps it, in order.
 */
#include "tools/fake_browser/event_log.h"

#include "base/logging.h"

namespace zivera::fake_browser {

void EventLog::Add(const std::string& event) {
  LOG(INFO) << "FakeBrowser: " << event;
  events_.push_back(event);
}

}  // namespace zivera::fake_browser
