/*
 * Tests binding and callbacks: partial application, move-only bound and unbound values, method
 * receivers given as a raw pointer, Unretained or a refcounted pointer, and dropped calls through
 * invalidated WeakPtrs. They also cover Owned lifetime, null callbacks and conversions, and a
 * repeating callback that destroys itself while it runs.
 */
#include "base/functional/bind.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/functional/callback.h"
#include "base/functional/callback_helpers.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"

namespace base {
namespace {

int Add(int a, int b) {
  return a + b;
}

// Counter's own WeakPtrFactory hands out weak pointers that InvalidateWeakPtrs and its destruction
// invalidate.
class Counter {
 public:
  void Increment(int by) { count_ += by; }
  int Get() const { return count_; }
  WeakPtr<Counter> GetWeakPtr() { return weak_factory_.GetWeakPtr(); }
  void InvalidateWeakPtrs() { weak_factory_.InvalidateWeakPtrs(); }

 private:
  int count_ = 0;
  WeakPtrFactory<Counter> weak_factory_{this};
};

TEST(BindTest, PartialApplication) {
  OnceCallback<int(int)> add_two = BindOnce(&Add, 2);
  EXPECT_EQ(std::move(add_two).Run(3), 5);
  // Run() moves the callable out, so the callback is null afterwards.
  EXPECT_TRUE(add_two.is_null());

  RepeatingCallback<int()> five = BindRepeating(&Add, 2, 3);
  EXPECT_EQ(five.Run(), 5);
  EXPECT_EQ(five.Run(), 5);

  auto lambda = BindRepeating(
      [](const std::string& a, int b) { return a + std::to_string(b); },
      std::string("x"));
  EXPECT_EQ(lambda.Run(1), "x1");
}

TEST(BindTest, MoveOnlyBoundValueIsMovedIntoTheCall) {
  auto take = [](std::unique_ptr<int> p, int extra) { return *p + extra; };
  // The unique_ptr moves into the lambda at Run(), and 40 + 2 gives 42.
  OnceCallback<int(int)> cb = BindOnce(take, std::make_unique<int>(40));
  EXPECT_EQ(std::move(cb).Run(2), 42);

  // Move-only values given at Run() too.
  OnceCallback<int(std::unique_ptr<int>)> unbound =
      BindOnce([](std::unique_ptr<int> p) { return *p; });
  EXPECT_EQ(std::move(unbound).Run(std::make_unique<int>(7)), 7);
}

TEST(BindTest, MethodReceivers) {
  Counter counter;
  // The three runs add 1 and 2 to |counter| and 3 to |shared|, giving 3 for each.
  BindRepeating(&Counter::Increment, &counter).Run(1);
  BindOnce(&Counter::Increment, Unretained(&counter), 2).Run();
  auto shared = MakeRefCounted<Counter>();
  BindOnce(&Counter::Increment, shared, 3).Run();
  EXPECT_EQ(counter.Get(), 3);
  EXPECT_EQ(shared->Get(), 3);
  EXPECT_EQ(BindOnce(&Counter::Get, &counter).Run(), 3);
}

TEST(BindTest, WeakReceiverDropsCallAfterInvalidation) {
  auto counter = std::make_unique<Counter>();
  RepeatingClosure increment =
      BindRepeating(&Counter::Increment, counter->GetWeakPtr(), 1);
  // Both callbacks are bound before the invalidation below.
  OnceClosure once = BindOnce(&Counter::Increment, counter->GetWeakPtr(), 10);
  increment.Run();
  EXPECT_EQ(counter->Get(), 1);

  counter->InvalidateWeakPtrs();
  // Both calls are dropped, so the count stays 1.
  increment.Run();
  std::move(once).Run();
  EXPECT_EQ(counter->Get(), 1);

  // Pointers handed out after invalidation work again.
  RepeatingClosure fresh =
      BindRepeating(&Counter::Increment, counter->GetWeakPtr(), 5);
  // Bound after the invalidation, this pointer is valid again: 1 + 5 = 6.
  fresh.Run();
  EXPECT_EQ(counter->Get(), 6);

  // Destroying the object invalidates too.
  counter.reset();
  // The receiver is gone, so this Run() does nothing.
  fresh.Run();
}

TEST(BindTest, WeakPtrAsPlainArgumentIsNotUnwrapped) {
  Counter counter;
  auto check = [](WeakPtr<Counter> weak) { return static_cast<bool>(weak); };
  WeakPtr<Counter> weak = counter.GetWeakPtr();
  // check is a lambda rather than a method, so the WeakPtr is not unwrapped and the call always
  // happens; it sees the invalidation as false.
  EXPECT_TRUE(BindOnce(check, weak).Run());
  counter.InvalidateWeakPtrs();
  EXPECT_FALSE(BindOnce(check, weak).Run());
}

TEST(BindTest, OwnedIsDestroyedWithTheCallback) {
  struct Tracked {
    explicit Tracked(bool* destroyed) : destroyed(destroyed) {}
    ~Tracked() { *destroyed = true; }
    bool* destroyed;
  };
  bool destroyed = false;
  {
    RepeatingCallback<bool(void)> cb =
        BindRepeating([](Tracked* t) { return !*t->destroyed; },
                      Owned(std::make_unique<Tracked>(&destroyed)));
    EXPECT_TRUE(cb.Run());
    EXPECT_FALSE(destroyed);
  }
  // The Owned object died only when the callback went out of scope.
  EXPECT_TRUE(destroyed);
}

TEST(CallbackTest, NullAndConversions) {
  OnceClosure null_once;
  RepeatingClosure null_repeating = nullptr;
  EXPECT_TRUE(null_once.is_null());
  EXPECT_FALSE(null_repeating);

  int runs = 0;
  RepeatingClosure repeating = [&runs] { ++runs; };
  RepeatingClosure copy = repeating;
  // Converting a repeating callback to a once callback keeps the same callable, so three runs in
  // all give 3.
  OnceClosure once = repeating;
  copy.Run();
  std::move(once).Run();
  repeating.Run();
  EXPECT_EQ(runs, 3);

  // The lambda's int result is discarded because the signature returns void.
  OnceCallback<void(int)> ignores_result = [](int x) { return x * 2; };
  std::move(ignores_result).Run(1);

  OnceCallback<void(int, const std::string&)> nothing = DoNothing();
  std::move(nothing).Run(1, "a");

  // A callback bound into another.
  OnceCallback<int(int)> inner = BindOnce(&Add, 1);
  // The inner callback is moved into the new binding: 1 + 2 = 3.
  EXPECT_EQ(BindOnce(std::move(inner), 2).Run(), 3);
}

TEST(CallbackTest, RepeatingCallbackSurvivesResetDuringRun) {
  auto holder = std::make_unique<RepeatingClosure>();
  int runs = 0;
  *holder = [&holder, &runs] {
    // Run() keeps its own shared reference, so the lambda outlives this reset; it touches only the
    // by-reference captures, which live on the test's stack.
    holder.reset();  // Destroys the callback that is running.
    ++runs;
  };
  RepeatingClosure* raw = holder.get();
  raw->Run();
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace base
