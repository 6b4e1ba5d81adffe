#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace ketro {

/// An allocator whose value-initialisation leaves trivial elements uninitialised, so that a
/// buffer the caller fills completely is not first zero-filled (which also faults in every page
/// twice over for a large image). Zero-filling is then asked for explicitly.
template <typename T>
struct DefaultInitAllocator : std::allocator<T> {  // not final: std::vector derives from its allocator
    template <typename U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    DefaultInitAllocator() noexcept = default;
    template <typename U>
    DefaultInitAllocator(const DefaultInitAllocator<U>& /*other*/) noexcept {}
    template <typename U>
    void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(place)) U;
    }
    template <typename U, typename... Args>
    void construct(U* place, Args&&... args) {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }
};

}  // namespace ketro
