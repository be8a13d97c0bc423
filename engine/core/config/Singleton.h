#pragma once
// Base of the process-wide services: one instance per process, created on first
// use (thread-safe local static) and destroyed at process exit.

namespace utilities {

template <class T>
class Singleton {
 public:
  static T& Instance() {
    static T instance;
    return instance;
  }

  Singleton(const Singleton&) = delete;
  Singleton& operator=(const Singleton&) = delete;

 protected:
  Singleton() = default;
  virtual ~Singleton() = default;
};

}  // namespace utilities
