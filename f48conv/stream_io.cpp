// SPDX-License-Identifier: MIT
#include "stream_io.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <unistd.h>

namespace f48conv {

namespace {

constexpr uint64_t past_any_end = uint64_t{1} << 63;

} // namespace

// Buffered input and output over raw descriptors. Reader keeps its unread bytes at the front of
// the buffer, with position_ as the input offset of the first one; fill appends behind them,
// consume and seek_forward drop from the front. Writer keeps the first write error in error_ and
// writes nothing after it, so callers may check late.
Reader::Reader(int fd) : fd_(fd), buffer_(new unsigned char[buffer_size]) {}

// `count` must not exceed size_, or the subtraction wraps.
void Reader::consume(std::size_t count) {
    std::memmove(buffer_.get(), buffer_.get() + count, size_ - count);
    size_ -= count;
    position_ += count;
}

bool Reader::seek_forward(uint64_t offset) {
    if (offset - position_ <= size_) {
        consume(static_cast<std::size_t>(offset - position_));
        return true;
    }
    skip_ = offset - position_ - size_;
    position_ = offset;
    size_ = 0;
    // No input has a byte there: a file's size is an off_t, and no pipe
    // carries 2^63 bytes. Found at once, not by reading towards it.
    if (offset >= past_any_end) {
        skip_ = 0;
        at_end_ = true;
        return true;
    }
    // A file that can seek skips without reading; a pipe reads and drops. A
    // file that can seek but refuses the place (beyond the largest file its
    // file system holds) has nothing there.
    if (::lseek(fd_, static_cast<off_t>(skip_), SEEK_CUR) >= 0) {
        skip_ = 0;
    } else if (errno == EINVAL && ::lseek(fd_, 0, SEEK_CUR) >= 0) {
        skip_ = 0;
        at_end_ = true;
    }
    while (skip_ > 0 && !at_end_)
        if (!fill()) return false;
    return true;
}

// False means a read error, with errno set; the end of input returns true and sets at_end_.
bool Reader::fill() {
    while (!at_end_ && size_ < buffer_size) {
        const ssize_t got = ::read(fd_, buffer_.get() + size_, buffer_size - size_);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) {
            at_end_ = true;
            break;
        }
        std::size_t fresh = static_cast<std::size_t>(got);
        if (skip_ > 0) {
            // With 250 to skip and 4096 read, 3846 bytes stay.
            const std::size_t dropped = skip_ < fresh ? static_cast<std::size_t>(skip_) : fresh;
            std::memmove(buffer_.get() + size_, buffer_.get() + size_ + dropped, fresh - dropped);
            fresh -= dropped;
            skip_ -= dropped;
        }
        size_ += fresh;
        // One read per call unless it brought nothing usable: the caller
        // works on what has come while the next block is on its way.
        if (fresh > 0) break;
    }
    return true;
}

Writer::Writer(int fd) : fd_(fd), buffer_(new unsigned char[output_size]) {}

void Writer::put(const void* bytes, std::size_t count) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        const std::size_t part = count < output_size ? count : output_size;
        std::memcpy(reserve(part), p, part);
        commit(part);
        p += part;
        count -= part;
    }
}

void Writer::write_through(const void* bytes, std::size_t count) {
    // Bytes already buffered must go out first to keep the order.
    flush();
    write_all(static_cast<const unsigned char*>(bytes), count);
}

int Writer::flush() {
    write_all(buffer_.get(), size_);
    // Emptied even after an error: those bytes are given up.
    size_ = 0;
    return error_;
}

void Writer::write_all(const unsigned char* bytes, std::size_t count) {
    std::size_t done = 0;
    while (error_ == 0 && done < count) {
        const ssize_t n = ::write(fd_, bytes + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
        } else if (n == 0) {
            error_ = EIO; // a device that takes nothing would never finish
        } else {
            done += static_cast<std::size_t>(n);
        }
    }
}

} // namespace f48conv
