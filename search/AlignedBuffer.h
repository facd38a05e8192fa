#pragma once
// A read buffer that starts on a page. The kernel copies a read() into a
// page-aligned buffer about three times as fast as into one 16 bytes into a
// page, which is where the C library's allocator puts a large block.

#include <cstddef>
#include <memory>
#include <new>

namespace kv {

inline constexpr std::size_t kPageBytes = 4096;

class AlignedBuffer {
  public:
    AlignedBuffer() = default;
    explicit AlignedBuffer(std::size_t size) { resize(size); }

    // The old contents go; the new bytes are not cleared.
    void resize(std::size_t size) {
        if (size == size_) {
            return;
        }
        data_.reset(size == 0
                        ? nullptr
                        : static_cast<char*>(::operator new (size, std::align_val_t{kPageBytes})));
        size_ = size;
    }
    char* data() { return data_.get(); }
    const char* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    char& operator[](std::size_t i) { return data_[i]; }
    const char& operator[](std::size_t i) const { return data_[i]; }

  private:
    struct Free {
        void operator()(char* p) const { ::operator delete (p, std::align_val_t{kPageBytes}); }
    };
    std::unique_ptr<char[], Free> data_;
    std::size_t size_ = 0;
};

}  // namespace kv
