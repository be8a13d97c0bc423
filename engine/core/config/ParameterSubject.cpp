/*
 * Adds, drops and copies out registrations under one non-recursive mutex, so that Publish and
 * Notify can run the copied callbacks unlocked and a callback may enter the registry again.
 */
#include "engine/core/config/ParameterSubject.h"

namespace quarra {

void ParameterSubject::AddChangeObserver(std::function<void()> observer, const void* owner) {
  std::lock_guard lock(mutex_);
  observers_.push_back({owner, std::move(observer)});
}

void ParameterSubject::Release(const void* owner) {
  // Null marks registrations without an owner, so letting it through would erase every ownerless
  // one.
  if (owner == nullptr) return;
  std::lock_guard lock(mutex_);
  auto owned = [owner](const auto& registration) { return registration.owner == owner; };
  // Emptied lists keep their keys; SubscribersCopy then returns an empty vector, as for an unknown
  // key.
  for (auto& entry : subscribers_) std::erase_if(entry.second, owned);
  std::erase_if(observers_, owned);
}

void ParameterSubject::Clear() {
  std::lock_guard lock(mutex_);
  values_.clear();
  subscribers_.clear();
  observers_.clear();
}

std::vector<ParameterSubject::Callback> ParameterSubject::SubscribersCopy(
    const std::string& module, std::type_index type) const {
  std::lock_guard lock(mutex_);
  std::vector<Callback> callbacks;
  auto it = subscribers_.find(Key{module, type});
  if (it == subscribers_.end()) return callbacks;
  callbacks.reserve(it->second.size());
  for (const auto& registration : it->second) callbacks.push_back(registration.call);
  return callbacks;
}

std::vector<std::function<void()>> ParameterSubject::ObserversCopy() const {
  std::lock_guard lock(mutex_);
  std::vector<std::function<void()>> observers;
  observers.reserve(observers_.size());
  for (const auto& registration : observers_) observers.push_back(registration.call);
  return observers;
}

}  // namespace quarra
