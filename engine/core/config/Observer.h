#pragma once
// Change notification without arguments: the registry calls Update after every
// publication so an object can re-derive what it caches from the parameters.

namespace utilities {

class Observer {
 public:
  virtual ~Observer() = default;
  virtual void Update() = 0;
};

}  // namespace utilities
