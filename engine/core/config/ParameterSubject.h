#pragma once
// The process-wide parameter registry: the latest published value of every module,
// the typed subscribers of each module and the change observers. Subscribers and
// observers run synchronously on the publishing thread, after the registry's own
// lock is released, so a callback may publish or read again. A registration may
// name its owner; the owner takes its registrations back with Release before the
// objects they point into go away.
#include <any>
#include <functional>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/config/Singleton.h"

namespace quarra {

class ParameterSubject : public utilities::Singleton<ParameterSubject> {
 public:
  // Stores a copy as the module's current value, hands it to the module's
  // subscribers of type T, then calls every change observer once.
  template <class T>
  void Publish(const std::string& module, const T& value) {
    {
      std::lock_guard lock(mutex_);
      values_[module] = std::any(value);
    }
    Notify(module, value);
    for (const auto& observer : ObserversCopy()) observer();
  }

  template <class T>
  void Subscribe(const std::string& module, std::function<void(const T&)> callback, const void* owner = nullptr) {
    std::lock_guard lock(mutex_);
    subscribers_[Key{module, std::type_index(typeid(T))}].push_back(
        Registration<Callback>{owner, [callback = std::move(callback)](const std::any& value) {
                                 callback(std::any_cast<const T&>(value));
                               }});
  }

  // Hands each subscriber of (module, T) its own copy, in subscription order.
  template <class T>
  void Notify(const std::string& module, const T& value) {
    for (const auto& callback : SubscribersCopy(module, std::type_index(typeid(T)))) {
      const std::any copy(value);
      callback(copy);
    }
  }

  // Throws std::bad_any_cast when the module has no value or one of another type.
  template <class T>
  T Get(const std::string& module) const {
    std::any value;
    {
      std::lock_guard lock(mutex_);
      auto it = values_.find(module);
      if (it == values_.end()) throw std::bad_any_cast();
      value = it->second;
    }
    return std::any_cast<T>(value);
  }

  // True when the module holds a value of type T.
  template <class T>
  bool Has(const std::string& module) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(module);
    return it != values_.end() && it->second.type() == typeid(T);
  }

  void AddChangeObserver(std::function<void()> observer, const void* owner = nullptr);
  // Drops every subscriber and observer registered with this owner; the published
  // values stay.
  void Release(const void* owner);
  void Clear();

 private:
  friend class utilities::Singleton<ParameterSubject>;
  ParameterSubject() = default;

  using Callback = std::function<void(const std::any&)>;
  template <class F>
  struct Registration {
    const void* owner;
    F call;
  };
  struct Key {
    std::string module;
    std::type_index type;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept {
      return std::hash<std::string>()(key.module) ^ (key.type.hash_code() * 31u);
    }
  };

  std::vector<Callback> SubscribersCopy(const std::string& module, std::type_index type) const;
  std::vector<std::function<void()>> ObserversCopy() const;

  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::any> values_;
  std::unordered_map<Key, std::vector<Registration<Callback>>, KeyHash> subscribers_;
  std::vector<Registration<std::function<void()>>> observers_;
};

}  // namespace quarra
