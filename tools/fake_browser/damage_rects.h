#ifndef TOOLS_FAKE_BROWSER_DAMAGE_RECTS_H_
#define TOOLS_FAKE_BROWSER_DAMAGE_RECTS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zivera::fake_browser {

struct Rect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;

  friend bool operator==(const Rect&, const Rect&) = default;
};

// Collects changed rectangles into at most `limit` rectangles that cover
// them all: overlapping or touching ones are joined, and past the limit the
// two whose join adds the least area.
class DamageRects {
 public:
  explicit DamageRects(size_t limit) : limit_(limit) {}

  void Add(const Rect& rect);
  bool empty() const { return rects_.empty(); }
  // The rectangles so far; the collection starts afresh.
  std::vector<Rect> Take();

 private:
  size_t limit_;
  std::vector<Rect> rects_;
};

}  // namespace zivera::fake_browser

#endif  // TOOLS_FAKE_BROWSER_DAMAGE_RECTS_H_
