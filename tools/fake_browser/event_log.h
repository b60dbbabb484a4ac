#ifndef TOOLS_FAKE_BROWSER_EVENT_LOG_H_
#define TOOLS_FAKE_BROWSER_EVENT_LOG_H_

#include <string>
#include <vector>

namespace zivera::fake_browser {

// What the daemon did to the browser, one line per event ("key 30 1"), in
// order. Tests read it over D-Bus; each line is also logged.
class EventLog {
 public:
  void Add(const std::string& event);
  const std::vector<std::string>& events() const { return events_; }

 private:
  std::vector<std::string> events_;
};

}  // namespace zivera::fake_browser

#endif  // TOOLS_FAKE_BROWSER_EVENT_LOG_H_
