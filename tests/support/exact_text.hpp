// SPDX-License-Identifier: MIT
// Text for the parsers in a heap block of exactly its length, with nothing
// after it: no terminating NUL and no spare capacity, as a std::string or a
// string literal would have. A parser that reads one byte past the end of its
// text is then caught by AddressSanitizer; prefix() hands over fewer
// characters than the block holds, so that such a read also changes what a
// build without the sanitizer parses. The fuzz targets hand their inputs to
// the parsers the same way.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace testing_support {

class ExactText {
  public:
    ExactText(const void* data, std::size_t size)
        : size_(size), block_(new char[size_ == 0 ? 1 : size_]),
          begin_(block_.get() + (size_ == 0 ? 1 : 0)) {
        if (size_ != 0) std::memcpy(begin_, data, size_);
    }
    explicit ExactText(std::string_view text) : ExactText(text.data(), text.size()) {}
    const char* begin() const { return begin_; }
    const char* end() const { return begin_ + size_; }
    std::string_view view() const { return {begin_, size_}; }
    // The first `length` characters (all of them for npos).
    std::string_view prefix(std::size_t length) const {
        return {begin_, length < size_ ? length : size_};
    }

  private:
    std::size_t size_;
    // An empty text ends a block of one byte: AddressSanitizer does not
    // watch the byte behind an allocation of none.
    std::unique_ptr<char[]> block_;
    char* begin_;
};

} // namespace testing_support
