#pragma once
// A parameter record shared between the thread that publishes new values and the
// owner that reads them while it works (the scan path reads its blocks per frame).
// Every access copies the whole record under a small lock, so a reader never sees
// half of a publication.
#include <mutex>

namespace quarra {

template <class T>
class LockedRecord {
 public:
  LockedRecord() = default;
  explicit LockedRecord(const T& value) : value_(value) {}
  LockedRecord(const LockedRecord&) = delete;
  LockedRecord& operator=(const LockedRecord&) = delete;

  T Copy() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

  void Set(const T& value) {
    std::lock_guard lock(mutex_);
    value_ = value;
  }

  // Changes fields in place (for writes that bypass the registry).
  template <class F>
  void Modify(F&& change) {
    std::lock_guard lock(mutex_);
    change(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace quarra
