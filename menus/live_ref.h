#pragma once
// Window procedures and hooks reach their objects by an id of the window manager's table of
// live objects, never by an address kept in a number: a stale id resolves to nothing.
#include "platform/win32/win32.h"
#include "runtime/object.h"

namespace qip {

// A counted reference, for the length of a call, to the object registered under id as a T;
// empty when the id is stale or the object is in its own termination (its count is down to 0).
template <class T>
runtime::Ref<T> LiveRef(win::LONG_PTR id) {
    T* p = static_cast<T*>(win::FindLiveObject(id));
    return p && p->RefCount() > 0 ? runtime::Ref<T>(p) : runtime::Ref<T>();
}

}  // namespace qip
