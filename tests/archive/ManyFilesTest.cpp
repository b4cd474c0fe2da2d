// The machinery of a run of many files that separate files, archive
// decryption and archive writing share.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <new>
#include <set>
#include <string>

#include "archive/ManyFiles.h"

namespace {

struct TFile1 {
  bool Queued = false;
};

// A list that cannot take another item: storing throws, as a list out of
// memory does, and leaves the item with the caller.
struct TFullList {
  using value_type = std::unique_ptr<TFile1>;
  void push_back(value_type&&) { throw std::bad_alloc(); }
  value_type& back() { throw std::logic_error("empty"); }
};

TEST(ManyFiles, AnItemIsStoredBeforeItsWorkIsQueued) {
  std::deque<std::unique_ptr<TFile1>> items;
  items.push_back(std::make_unique<TFile1>());
  auto item = std::make_unique<TFile1>();
  const TFile1* const stored = item.get();
  bool seenStored = false;
  StoreThenQueue(items, std::move(item), [&](TFile1& added) {
    seenStored = items.size() == 2 && items.back().get() == &added && &added == stored;
    added.Queued = true;
  });
  EXPECT_TRUE(seenStored);
  EXPECT_TRUE(items.back()->Queued);

  // A store that fails queues nothing.
  TFullList full;
  bool queued = false;
  EXPECT_THROW(StoreThenQueue(full, std::make_unique<TFile1>(), [&](TFile1&) { queued = true; }), std::bad_alloc);
  EXPECT_FALSE(queued);
}

TEST(ManyFiles, ATargetMeetsTheFilesInFlightAboveAndBelowIt) {
  const std::set<std::string> inFlight = {"/o/x", "/o/x.a", "/o/p/q/r"};
  const struct {
    const char* target;
    bool meets;
  } cases[] = {
      {"/o/x", true},    {"/o/x/y", true},  {"/o/x/y/z", true}, {"/o", true},     {"/o/p", true},
      {"/o/p/q", true},  {"/o/p/q/r/s", true}, {"/o/xy", false}, {"/o/x.b", false}, {"/o/p/qq", false},
      {"/o/w", false},   {"/", true},       {"/other", false},
  };
  for (const auto& c : cases) EXPECT_EQ(TargetMeetsInFlight(inFlight, c.target), c.meets) << c.target;
  EXPECT_FALSE(TargetMeetsInFlight({}, "/o/x"));
}

}  // namespace
