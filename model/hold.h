// Ownership idioms written once: the release of a reference-counted object,
// and a scope's hold on an object.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ulx_coredll.h"

namespace import3ds {

// The block of an object a host can hold (an importer, a scene, a mesh),
// with the object's hold on the module's memory (platform/ulx/memory.h):
// taken before the block is asked for, and given up after it is freed.
// Null, and no hold, when the block cannot be had.
inline void* NewHeldBlock(size_t bytes) noexcept {
    ulx::HoldMemory();
    void* block = ulx::malloc_chk(bytes);
    if (!block) ulx::DropMemory();
    return block;
}
inline void FreeHeldBlock(void* block, size_t bytes) noexcept {
    ulx::free_sized_chk(block, bytes);
    ulx::DropMemory();
}

// Release for an object whose memory came from NewHeldBlock: drops one
// reference and destroys the object at 0. Returns the new count.
template <class T>
int32_t ReleaseReference(T* object, int32_t& refCount) {
    int32_t count = --refCount;
    if (count == 0) {
        object->~T();
        FreeHeldBlock(object, sizeof(T));
    }
    return count;
}

template <class T>
concept RefCounted = requires(T* object) {
    object->AddRef();
    object->Release();
};

// One scope's hold on an object, given up when the scope ends: a reference
// on a reference-counted object (taken when held), or the ownership of a
// material until it is handed on (Material::Destroy when the scope ends).
template <class T>
class Hold {
public:
    explicit Hold(T* object = nullptr) : held(object) { Take(held); }
    ~Hold() { Drop(held); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

    // Holds next instead: takes it first, then gives up the previous one.
    void Reset(T* next) {
        Take(next);
        T* previous = held;
        held = next;
        Drop(previous);
    }
    // Hands the object on without giving it up.
    T* HandOver() {
        T* object = held;
        held = nullptr;
        return object;
    }
    T* get() const { return held; }
    T* operator->() const { return held; }
    T& operator*() const { return *held; }

private:
    static void Take(T* object) {
        if constexpr (RefCounted<T>)
            if (object) object->AddRef();
    }
    static void Drop(T* object) {
        if (!object) return;
        if constexpr (RefCounted<T>)
            object->Release();
        else
            T::Destroy(object);
    }

    T* held;
};

}  // namespace import3ds
