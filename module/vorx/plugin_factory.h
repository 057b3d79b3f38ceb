// The rule every exported factory follows.
//
// The host calls `_make_<Name>(gobbler)` and destroys the object through the function that
// the factory stored in `*gobbler`, the twin `_gobble_<Name>`. The twin is stored first, so
// the host holds the destroy function even when no object comes back. The object is
// allocated without throwing; an allocation failure (also a std::bad_alloc thrown by the
// object's constructor, which must not cross the plug-in boundary) gives null with errno
// ENOMEM. Other exceptions from the constructor pass, as the host expects.
#pragma once

#include <cerrno>
#include <new>

#define VORX_EXPORT extern "C" __attribute__((visibility("default")))

using Plugin_Exterminator = void (*)(void*);

template <typename Object, typename Base>
Base* make_plugin_object(Plugin_Exterminator* gobbler, Plugin_Exterminator twin) {
  if (gobbler)
    *gobbler = twin;
  Base* object = nullptr;
  try {
    object = new (std::nothrow) Object();
  } catch (const std::bad_alloc&) {
    object = nullptr;
  }
  if (!object)
    errno = ENOMEM;
  return object;
}

// Twin of a plain object: its virtual deleting destructor.
template <typename Base>
void gobble_plugin_object(void* p) {
  delete static_cast<Base*>(p);
}

// Twin of a creator: `fini()` first, then the virtual deleting destructor.
template <typename Base>
void gobble_plugin_creator(void* p) {
  if (!p)
    return;
  Base* creator = static_cast<Base*>(p);
  creator->fini();
  delete creator;
}

// Defines the exported `_make_<Name>` and its file-local twin `_gobble_<Name>`, which
// destroys through `Twin<Base>`.
#define VORX_PLUGIN_FACTORY(Name, Object, Base, Twin)                  \
  static void _gobble_##Name(void* p) {                                \
    Twin<Base>(p);                                                     \
  }                                                                    \
  VORX_EXPORT Base* _make_##Name(Plugin_Exterminator* gobbler) {       \
    return make_plugin_object<Object, Base>(gobbler, &_gobble_##Name); \
  }
