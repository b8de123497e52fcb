#pragma once

#include <functional>
#include <utility>

namespace nimbar {

// One field of the model. A published field tells the model's observers
// after every assignment; a field with an observer runs it synchronously
// after the new value is stored, with the previous value.
template <class T>
class Field {
 public:
  using Observer = std::function<void(const T& old)>;

  explicit Field(T initial = T()) : value_(std::move(initial)) {}
  Field(const Field&) = delete;
  Field& operator=(const Field&) = delete;

  const T& get() const { return value_; }
  const T& operator*() const { return value_; }
  const T* operator->() const { return &value_; }
  operator const T&() const { return value_; }

  void set(T value) {
    T old = std::exchange(value_, std::move(value));
    if (announce_) announce_();
    if (observer_) observer_(old);
  }
  Field& operator=(T value) {
    set(std::move(value));
    return *this;
  }

  // Wiring done once by the model's constructor.
  void announceWith(std::function<void()> announce) { announce_ = std::move(announce); }
  void observeWith(Observer observer) { observer_ = std::move(observer); }

 private:
  T value_;
  std::function<void()> announce_;
  Observer observer_;
};

}  // namespace nimbar
