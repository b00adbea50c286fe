#pragma once
// Working memory for loops over many pictures.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace brevonix::media {

namespace scratch_detail {

struct Kept {
    std::uint8_t* data;
    std::size_t capacity;
};

// A picture needs a handful of buffers at once; more than this are not worth keeping.
inline constexpr std::size_t kMostKept = 8;

struct ThreadScratch {
    int scopes = 0;
    std::vector<Kept> kept;

    ~ThreadScratch() { drop(); }
    void drop() {
        for (const Kept& k : kept) ::operator delete(k.data);
        kept.clear();
    }
};

inline thread_local ThreadScratch pool;

}  // namespace scratch_detail

// While a ScratchScope lives on a thread, the large working buffers that picture code on that
// thread lets go of are kept for the next picture instead of going back to the system, which
// would hand them out again as fresh pages, each cleared on first touch (a tenth of a
// thumbnail's time). They are freed when the outermost scope ends. Only for loops that stay on
// one thread; buffers still held then are freed as usual when they go.
class ScratchScope {
public:
    ScratchScope() { ++scratch_detail::pool.scopes; }
    ~ScratchScope() {
        if (--scratch_detail::pool.scopes == 0) scratch_detail::pool.drop();
    }
    ScratchScope(const ScratchScope&) = delete;
    ScratchScope& operator=(const ScratchScope&) = delete;
};

// Uninitialised bytes, at least `size` of them, aligned for any scalar type: a kept buffer of
// the thread's scope when one fits, else a new one.
class ScratchBytes {
public:
    ScratchBytes() = default;
    explicit ScratchBytes(std::size_t size) : size_(size) {
        auto& pool = scratch_detail::pool;
        if (pool.scopes > 0) {
            // The smallest kept buffer that fits.
            auto best = pool.kept.end();
            for (auto it = pool.kept.begin(); it != pool.kept.end(); ++it)
                if (it->capacity >= size && (best == pool.kept.end() || it->capacity < best->capacity)) best = it;
            if (best != pool.kept.end()) {
                data_ = best->data;
                capacity_ = best->capacity;
                pool.kept.erase(best);
                return;
            }
        }
        capacity_ = std::max<std::size_t>(size, 1);
        data_ = static_cast<std::uint8_t*>(::operator new(capacity_));
    }
    ~ScratchBytes() { release(); }
    ScratchBytes(ScratchBytes&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    ScratchBytes& operator=(ScratchBytes&& other) noexcept {
        if (this != &other) {
            release();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
        }
        return *this;
    }
    ScratchBytes(const ScratchBytes&) = delete;
    ScratchBytes& operator=(const ScratchBytes&) = delete;

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    template <typename T>
    T* as() {
        return reinterpret_cast<T*>(data_);
    }

private:
    void release() noexcept {
        if (!data_) return;
        auto& pool = scratch_detail::pool;
        if (pool.scopes > 0) {
            try {
                if (pool.kept.size() < scratch_detail::kMostKept) {
                    pool.kept.push_back({data_, capacity_});
                    data_ = nullptr;
                } else {
                    // The smallest goes: the large ones are the ones worth keeping.
                    auto smallest =
                        std::min_element(pool.kept.begin(), pool.kept.end(),
                                         [](const auto& a, const auto& b) { return a.capacity < b.capacity; });
                    if (smallest->capacity < capacity_)
                        std::swap(smallest->data, data_), std::swap(smallest->capacity, capacity_);
                }
            } catch (const std::bad_alloc&) {
                // not kept
            }
        }
        if (data_) ::operator delete(data_);
        data_ = nullptr;
        size_ = capacity_ = 0;
    }

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace brevonix::media
