#include "engine/core/config/ParameterSubject.h"

namespace quarra {

void ParameterSubject::AddChangeObserver(std::function<void()> observer) {
  std::lock_guard lock(mutex_);
  observers_.push_back(std::move(observer));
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
  auto it = subscribers_.find(Key{module, type});
  return it == subscribers_.end() ? std::vector<Callback>{} : it->second;
}

std::vector<std::function<void()>> ParameterSubject::ObserversCopy() const {
  std::lock_guard lock(mutex_);
  return observers_;
}

}  // namespace quarra
