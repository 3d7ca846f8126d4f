#pragma once
// Lets something costly happen at most once in so many inputs: the first
// time whenever it comes, then only once that many inputs have passed.
#include <cstdint>
#include <optional>

namespace wb::fuzz {

class Rarely {
 public:
  explicit Rarely(uint64_t inputs) : inputs_(inputs) {}
  bool Allowed(uint64_t input) const { return !last_ || input - *last_ >= inputs_; }
  void Happened(uint64_t input) { last_ = input; }

 private:
  uint64_t inputs_;
  std::optional<uint64_t> last_;
};

}  // namespace wb::fuzz
