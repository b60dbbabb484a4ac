/*
 * Keeps damage rectangles for one collection. Add joins a new rectangle with every stored
 * rectangle it touches. While the list is over its limit (at least 1), it merges the pair whose
 * bounding box adds the least area. Take hands the list over. Join, Area and Touch add in 64 bits,
 * so x + width cannot overflow int32.
 */
#include "tools/fake_browser/damage_rects.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace zivera::fake_browser {
namespace {

Rect Join(const Rect& a, const Rect& b) {
  const int64_t left = std::min(a.x, b.x);
  const int64_t top = std::min(a.y, b.y);
  const int64_t right =
      std::max<int64_t>(int64_t{a.x} + a.width, int64_t{b.x} + b.width);
  const int64_t bottom =
      std::max<int64_t>(int64_t{a.y} + a.height, int64_t{b.y} + b.height);
  return Rect{static_cast<int32_t>(left), static_cast<int32_t>(top),
              static_cast<int32_t>(right - left),
              static_cast<int32_t>(bottom - top)};
}

int64_t Area(const Rect& r) {
  return int64_t{r.width} * r.height;
}

// Shared edges and corners count as touching: {0,0,4,4} and {4,0,4,4} meet at x 4 and so touch.
bool Touch(const Rect& a, const Rect& b) {
  return int64_t{a.x} <= int64_t{b.x} + b.width &&
         int64_t{b.x} <= int64_t{a.x} + a.width &&
         int64_t{a.y} <= int64_t{b.y} + b.height &&
         int64_t{b.y} <= int64_t{a.y} + a.height;
}

}  // namespace

void DamageRects::Add(const Rect& rect) {
  // Zero or negative sizes add nothing.
  if (rect.width <= 0 || rect.height <= 0)
    return;
  Rect joined = rect;
  // Swallow every rectangle the new one touches, until none is left.
  for (bool grew = true; grew;) {
    grew = false;
    for (auto it = rects_.begin(); it != rects_.end(); ++it) {
      if (Touch(*it, joined)) {
        joined = Join(*it, joined);
        rects_.erase(it);
        grew = true;
        // Erasing invalidates the iterator, so the scan starts over; the grown rectangle may now
        // reach ones it missed before.
        break;
      }
    }
  }
  rects_.push_back(joined);
  // A limit of 0 acts as 1.
  while (rects_.size() > std::max<size_t>(limit_, 1)) {
    size_t best_i = 0, best_j = 1;
    int64_t best_growth = std::numeric_limits<int64_t>::max();
    for (size_t i = 0; i < rects_.size(); ++i) {
      for (size_t j = i + 1; j < rects_.size(); ++j) {
        // For example, {0,0,2,2} with {4,0,2,2} joins into 12 square units, a growth of 12 - 4 - 4
        // = 4. Strict < keeps the first pair found on ties.
        const int64_t growth = Area(Join(rects_[i], rects_[j])) -
                               Area(rects_[i]) - Area(rects_[j]);
        if (growth < best_growth) {
          best_growth = growth;
          best_i = i;
          best_j = j;
        }
      }
    }
    const Rect merged = Join(rects_[best_i], rects_[best_j]);
    // j is always greater than i, so erasing j first leaves index i valid.
    rects_.erase(rects_.begin() + best_j);
    rects_[best_i] = merged;
  }
}

std::vector<Rect> DamageRects::Take() {
  return std::exchange(rects_, {});
}

}  // namespace zivera::fake_browser
