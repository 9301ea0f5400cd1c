// The growable array record: items, count, capacity. Every per-mesh array,
// the scene's mesh list and the material library's buckets use it; the core
// library's vertex list has the same shape, so the operations below take any
// record with these three members.
//
// An array owns its storage unless items is set while capacity is 0.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/ulx_coredll.h"
#include "platform/messages.h"

namespace import3ds {

template <class T>
struct GrowArray {
    T* items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};

template <class A>
using ArrayItem = std::remove_pointer_t<decltype(A::items)>;

template <class A>
bool OwnsStorage(const A& array) {
    return array.capacity != 0 || !array.items;
}

// Reallocates to exactly n items, keeping the first count.
template <class A>
void ResizeStorage(A& array, int32_t n) {
    using T = ArrayItem<A>;
    static_assert(std::is_trivially_copyable_v<T>);
    if (n < 0 || static_cast<uint64_t>(n) > SIZE_MAX / sizeof(T)) throw ulx::ErrorX(messages::AllocationError);
    size_t bytes = static_cast<size_t>(n) * sizeof(T);
    if (OwnsStorage(array)) {
        const size_t asked = static_cast<size_t>(array.capacity) * sizeof(T);
        array.items = static_cast<T*>(ulx::realloc_sized_chk(array.items, asked, bytes));
    } else {
        T* own = static_cast<T*>(ulx::realloc_chk(nullptr, bytes));
        if (array.count > 0) std::memcpy(own, array.items, static_cast<size_t>(array.count) * sizeof(T));
        array.items = own;
    }
    array.capacity = n;
}

// The growth rule: the capacity after growing an array of count items and
// the given capacity, the larger of twice the capacity and count + 1 (1, 2,
// 4, 8 ...). Raises rather than overflow.
inline int32_t GrownCapacity(int32_t count, int32_t capacity) {
    if (count == INT32_MAX || capacity > INT32_MAX / 2) throw ulx::ErrorX(messages::AllocationError);
    const int32_t doubled = capacity * 2;
    return doubled > count + 1 ? doubled : count + 1;
}

// Makes room for one more item by the rule. Out of line, away from the
// appends.
template <class A>
[[gnu::noinline]] void GrowForAppend(A& array) {
    ResizeStorage(array, GrownCapacity(array.count, array.capacity));
}

// Grows the storage once to the capacity that appending n items one at a
// time would leave, by the rule: a reader that knows how many items come
// makes one reallocation rather than one per doubling. Raises where one of
// those appends would.
template <class A>
void GrowForAppends(A& array, int32_t n) {
    const int64_t need = int64_t{array.count} + n;
    int32_t capacity = array.capacity;
    if (n <= 0 || need <= capacity) return;
    // Each growth comes when the array is full; borrowed storage (capacity
    // 0) grows at its whole count.
    int32_t count = array.count;
    while (capacity < need) {
        capacity = GrownCapacity(count, capacity);
        count = capacity;
    }
    ResizeStorage(array, capacity);
}

// Appends n copies of value, growing once.
template <class A>
void AppendRepeated(A& array, const ArrayItem<A>& value, int32_t n) {
    if (n <= 0) return;
    GrowForAppends(array, n);
    for (int32_t i = 0; i < n; ++i) array.items[array.count++] = value;
}

// Appends one item, doubling the capacity when it is full.
template <class A>
inline void Append(A& array, const ArrayItem<A>& value) {
    if (array.count >= array.capacity) [[unlikely]]
        GrowForAppend(array);
    array.items[array.count++] = value;
}

// Appends to one array in a reader's loop, with its items, count and
// capacity held in locals: the loop's virtual Read calls make the compiler
// reload the array's members around every call otherwise. Grows at the
// same counts as Append, by the same rule, or once by Reserve; the count is
// written back before each growth and by Done, which the loop calls after
// its last append.
//
// No destructor writes the count back: one would keep the count in memory
// at every Read of the loop for the unwinding to find (in the Microsoft
// ABI, a store before each call). An exception out of the loop leaves the
// array's count at its last growth or Done, its storage owned as before and
// freed with it; the import it ends gives no scene.
template <class A>
class Appender {
public:
    using T = ArrayItem<A>;
    explicit Appender(A& target) : array(target), items(target.items), count(target.count), capacity(target.capacity) {}
    Appender(const Appender&) = delete;
    Appender& operator=(const Appender&) = delete;

    // Every item appended is in the array's count.
    void Done() { array.count = count; }

    // Makes room for n more items at once: an empty array gets exactly n
    // (a reader's record list, which is most often all the array will
    // hold, so that fitting it later has nothing to give back), a filled
    // one grows as GrowForAppends does, so that many lists in a row cost
    // no more than appending their items one by one.
    void Reserve(int32_t n) {
        array.count = count;
        if (count == 0 && n > array.capacity)
            ResizeStorage(array, n);
        else
            GrowForAppends(array, n);
        items = array.items;
        capacity = array.capacity;
    }

    void Append(const T& value) {
        if (count >= capacity) [[unlikely]]
            Grow();
        items[count++] = value;
    }

private:
    void Grow() {
        array.count = count;
        GrowForAppend(array);
        items = array.items;
        capacity = array.capacity;
    }

    A& array;
    T* items;
    int32_t count;
    int32_t capacity;
};

// Sets the count to n, sizing the storage to exactly n items when it must
// grow. Items from the old count on are left for the caller to fill.
template <class A>
void SizeExactly(A& array, int32_t n) {
    if (n > array.count && n > array.capacity) ResizeStorage(array, n);
    array.count = n;
}

// Gives owned storage with unused room exactly count items; leaves empty
// and borrowed storage alone.
template <class A>
void FitStorage(A& array) {
    if (array.count > 0 && array.capacity > array.count) ResizeStorage(array, array.count);
}

// Count 0; owned storage stays, borrowed storage is dropped.
template <class A>
void Clear(A& array) {
    array.count = 0;
    if (!OwnsStorage(array)) array.items = nullptr;
}

template <class A>
void Destroy(A& array) {
    // Owned storage was asked for at exactly its capacity.
    if (OwnsStorage(array))
        ulx::free_sized_chk(array.items, static_cast<size_t>(array.capacity) * sizeof(ArrayItem<A>));
    array.items = nullptr;
    array.count = 0;
    array.capacity = 0;
}

}  // namespace import3ds
