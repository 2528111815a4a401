// SPDX-License-Identifier: MIT
// Reading and writing a file descriptor through large buffers with read(2)
// and write(2): constant memory for files of any size and for pipes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace f48conv {

// Input is read a megabyte at a time; output is written in blocks that stay
// in the processor's second-level cache while they are filled, which matters
// more for the fastest conversion than the number of writes.
constexpr std::size_t buffer_size = std::size_t{1} << 20;
constexpr std::size_t output_size = std::size_t{1} << 17;

// Bytes of the input in a window that slides forward. `position` is the
// offset in the input of data()[0].
class Reader {
  public:
    explicit Reader(int fd);
    const unsigned char* data() const { return buffer_.get(); }
    std::size_t size() const { return size_; }
    uint64_t position() const { return position_; }
    // Drops the first `count` bytes of the window (count <= size()).
    void consume(std::size_t count);
    // Moves the window start to `offset` (at or after position()), dropping
    // what lies before it, reading and dropping input where it is beyond.
    // An offset that no input reaches (2^63 and beyond, or beyond what a file
    // that can seek can hold) is the end of the input at once.
    // Returns false with errno set on a read error.
    bool seek_forward(uint64_t offset);
    // Reads more after the window; false with errno set on a read error,
    // true otherwise (at the end of the input `at_end()` becomes true and the
    // window stays as it is). A full window stays as it is too.
    bool fill();
    bool at_end() const { return at_end_; }
    bool full() const { return size_ == buffer_size; }

  private:
    int fd_;
    std::unique_ptr<unsigned char[]> buffer_;
    std::size_t size_ = 0;
    uint64_t position_ = 0;
    uint64_t skip_ = 0; // input still to drop before the window starts
    bool at_end_ = false;
};

// Output collected in a buffer and written when it fills. The first failure
// is kept (errno value) and every later write is dropped; the caller reports
// it once.
class Writer {
  public:
    explicit Writer(int fd);
    // Room for `count` more bytes (count <= output_size), flushing if needed.
    unsigned char* reserve(std::size_t count) {
        if (output_size - size_ < count) flush();
        return buffer_.get() + size_;
    }
    void commit(std::size_t count) { size_ += count; }
    void put(const void* bytes, std::size_t count);
    // What is buffered, then `count` bytes written as they are, without a copy.
    void write_through(const void* bytes, std::size_t count);
    // Writes everything out; returns the error (0 for none).
    int flush();
    int error() const { return error_; }

  private:
    void write_all(const unsigned char* bytes, std::size_t count);

    int fd_;
    std::unique_ptr<unsigned char[]> buffer_;
    std::size_t size_ = 0;
    int error_ = 0;
};

} // namespace f48conv
