#pragma once
// The shell's managed objects, kept by type: exactly one instance of each for the process's life.
#include <any>
#include <memory>
#include <typeindex>
#include <unordered_map>

namespace tavo {

class StateRegistry {
 public:
  template <class T>
  void manage(std::shared_ptr<T> object) {
    objects_[std::type_index(typeid(T))] = std::shared_ptr<void>(std::move(object));
  }

  // The registered object of type T; null when none was registered.
  template <class T>
  std::shared_ptr<T> find() const {
    auto it = objects_.find(std::type_index(typeid(T)));
    if (it == objects_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> objects_;
};

}  // namespace tavo
