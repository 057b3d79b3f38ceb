// What the host programs make through a module's exported factories: the object together
// with the twin that destroys it.
#pragma once

#include <dlfcn.h>

#include <cerrno>
#include <cstring>
#include <string>

using Plugin_Twin = void (*)(void*);

template <typename T>
struct Plugin_Object {
  T* object = nullptr;
  Plugin_Twin twin = nullptr;
  Plugin_Object() = default;
  Plugin_Object(const Plugin_Object&) = delete;
  Plugin_Object& operator=(const Plugin_Object&) = delete;
  ~Plugin_Object() {
    if (object && twin)
      twin(object);
  }
};

// Calls `_make_<name>` of the loaded module; false with `error` set when there is no such
// factory or it gives no object.
template <typename T>
bool make_from(void* module, const std::string& name, Plugin_Object<T>& out, std::string& error) {
  using Factory = T* (*)(Plugin_Twin*);
  auto factory = reinterpret_cast<Factory>(::dlsym(module, ("_make_" + name).c_str()));
  if (!factory) {
    error = "the module has no factory _make_" + name;
    return false;
  }
  out.object = factory(&out.twin);
  if (!out.object)
    error = "_make_" + name + " gave no object: " + std::strerror(errno);
  return out.object != nullptr;
}
