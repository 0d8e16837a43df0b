// A long test over a list (photos, frames, seeds) split into shards that CTest runs
// side by side (sharded_gtest in cmake/ShardedTest.cmake). Shard k of n takes every
// n-th item from k and checks each of them; a bound over the whole list is checked by
// the gather run, which adds up the tallies the shards wrote. Without TEST_SHARD the
// test takes every item and checks everything in one run, as before.
#ifndef FACELIB_TESTING_TEST_SHARD_H
#define FACELIB_TESTING_TEST_SHARD_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

namespace testshard {

// TEST_SHARD is "k/n" (shard k of n, from 0) or "gather/n"; unset, the whole test.
struct Shard {
  enum Kind { kWhole, kPart, kGather } kind = kWhole;
  int index = 0, count = 1;
};

inline Shard ThisShard() {
  Shard s;
  const char* v = std::getenv("TEST_SHARD");
  if (!v || !*v) return s;
  int k = 0, n = 0;
  if (std::sscanf(v, "gather/%d", &n) == 1 && n > 0) {
    s.kind = Shard::kGather;
    s.count = n;
  } else if (std::sscanf(v, "%d/%d", &k, &n) == 2 && n > 0 && k >= 0 && k < n) {
    s.kind = Shard::kPart;
    s.index = k;
    s.count = n;
  } else {
    ADD_FAILURE() << "TEST_SHARD=" << v << " is neither k/n nor gather/n";
  }
  return s;
}

// The items of 0 .. n - 1 this run takes: every one for the whole test, every
// count-th from index for a shard (neighbouring items cost alike), none for the gather.
inline std::vector<size_t> Items(size_t n) {
  const Shard s = ThisShard();
  std::vector<size_t> out;
  if (s.kind == Shard::kGather) return out;
  for (size_t i = s.index; i < n; i += s.count) out.push_back(i);
  return out;
}

// Whether item i (of a list whose length is known only at its end, such as a
// clip's frames) is this run's.
inline bool Takes(size_t i) {
  const Shard s = ThisShard();
  return s.kind != Shard::kGather && i % s.count == (size_t)s.index;
}

// A shard or the gather, which CTest runs side by side with others, one processor each.
inline bool Sharded() { return ThisShard().kind != Shard::kWhole; }

// Worker threads for a test that runs `whole` of them on its own: one per shard.
inline int Workers(int whole) { return Sharded() ? 1 : whole; }

// Tallies over the list (counts and sums), named, added up across the shards.
class Tally {
 public:
  template <typename T>
  void Add(const std::string& key, T* value) {
    static_assert(std::is_arithmetic_v<T>, "a tally is a count or a sum");
    values_[key] = {[value] { return (double)*value; }, [value](double v) { *value = (T)v; }};
  }

  // Whole test: true, the tallies are complete. Shard: writes its tallies for the
  // gather and returns false (the bounds over the list are the gather's). Gather:
  // each tally becomes the sum over every shard's file (the files are then removed,
  // so a later gather cannot reuse them) and true; a missing shard fails the test.
  bool Combine() {
    const Shard s = ThisShard();
    if (s.kind == Shard::kWhole) return true;
    if (s.kind == Shard::kPart) {
      std::filesystem::create_directories(Dir());
      std::ofstream f(PartFile(s.index));
      f.precision(17);
      for (const auto& [key, value] : values_) f << key << ' ' << value.Get() << '\n';
      EXPECT_TRUE(f.good()) << PartFile(s.index);
      return false;
    }
    for (auto& [key, value] : values_) value.Set(0);
    bool complete = true;
    for (int k = 0; k < s.count; k++) {
      std::ifstream f(PartFile(k));
      if (!f) {
        ADD_FAILURE() << "no tallies from shard " << k << " of " << s.count << " (" << PartFile(k) << ")";
        complete = false;
        continue;
      }
      std::map<std::string, bool> seen;
      // One tally a line: its name (which may hold spaces), a space, its value.
      for (std::string line; std::getline(f, line);) {
        const size_t space = line.rfind(' ');
        const std::string key = line.substr(0, space == std::string::npos ? 0 : space);
        if (space == std::string::npos || !values_.count(key)) continue;
        values_[key].Set(values_[key].Get() + std::stod(line.substr(space + 1)));
        seen[key] = true;
      }
      for (const auto& [name, value] : values_)
        if (!seen[name]) ADD_FAILURE() << "shard " << k << " wrote no tally " << name, complete = false;
      f.close();
      std::filesystem::remove(PartFile(k));
    }
    return complete;
  }

 private:
  static std::string Dir() {
    const char* d = std::getenv("TEST_SHARD_DIR");
    return d && *d ? d : "test-shards";
  }
  static std::string PartFile(int k) { return Dir() + "/part-" + std::to_string(k) + ".txt"; }

  struct Value {
    std::function<double()> Get;
    std::function<void(double)> Set;
  };
  std::map<std::string, Value> values_;
};

}  // namespace testshard

#endif
