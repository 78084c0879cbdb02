// SPDX-License-Identifier: GPL-3.0-or-later
// Owning handles for GObject references and GLib memory.
#pragma once

#include <glib-object.h>

#include <memory>
#include <string>
#include <utility>

namespace vexl {

// A strong reference to a GObject (or any type with g_object_ref/unref).
template <class T> class Ref {
public:
  Ref() = default;
  // Takes over a reference the caller already owns (a "transfer full" return).
  static Ref adopt(T* object) { return Ref(object); }
  // Adds a reference of its own.
  static Ref share(T* object) {
    if (object != nullptr)
      g_object_ref(object);
    return Ref(object);
  }
  Ref(const Ref& other) : object_(other.object_) {
    if (object_ != nullptr)
      g_object_ref(object_);
  }
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Ref() {
    if (object_ != nullptr)
      g_object_unref(object_);
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // Hands the reference to a "transfer full" consumer.
  T* release() { return std::exchange(object_, nullptr); }

private:
  explicit Ref(T* object) : object_(object) {}
  T* object_ = nullptr;
};

template <class T> Ref<T> adopt_ref(T* object) {
  return Ref<T>::adopt(object);
}
template <class T> Ref<T> share_ref(T* object) {
  return Ref<T>::share(object);
}

// A weak reference that survives moves and clears itself when the object dies.
template <class T> class WeakRef {
public:
  explicit WeakRef(T* object) : weak_(std::make_unique<GWeakRef>()) {
    g_weak_ref_init(weak_.get(), object);
  }
  WeakRef(WeakRef&&) noexcept = default;
  WeakRef& operator=(WeakRef&&) noexcept = default;
  ~WeakRef() {
    if (weak_)
      g_weak_ref_clear(weak_.get());
  }
  // A strong reference, empty once the object is gone.
  Ref<T> lock() const { return Ref<T>::adopt(static_cast<T*>(g_weak_ref_get(weak_.get()))); }

private:
  std::unique_ptr<GWeakRef> weak_;
};

struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

// Copies a GLib string into a std::string and frees it.
inline std::string take_string(char* text) {
  GCharPtr owner(text);
  return text != nullptr ? std::string(text) : std::string();
}

} // namespace vexl
