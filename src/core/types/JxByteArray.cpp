/*
 * Keeps bytes in a vector that is either empty, for a length of zero, or exactly length_ + 1 long
 * with a zero byte at the end. Null and empty are different states: nullFlag_ tells them apart,
 * and length_ is 0 in both. Writers go through detach_() first, which turns null into empty, and
 * finish with the terminator in place, by terminate_() or by hand. Both append() forms rest on
 * insert(), and left() rests on mid(). Copies and slices own their bytes; nothing is shared
 * between arrays.
 */
#include "core/types/JxByteArray.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace jx {

namespace {

// The first length bytes and a terminating zero, in one allocation: a large copy that
// grew for its terminator cost a second allocation and copy.
std::vector<char> copyTerminated(const std::vector<char>& from, std::uint64_t length)
{
    std::vector<char> out;
    // An empty array holds no buffer: its terminator is constData's own.
    if (length == 0)
        return out;
    out.reserve(length + 1);
    out.assign(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(length));
    out.push_back('\0');
    return out;
}

} // namespace

// No buffer until bytes come: an empty or null array is made, copied and moved from
// often (every answer's record holds one), and constData gives the terminator.
JxByteArray::JxByteArray() = default;

JxByteArray::JxByteArray(const char* data, std::uint64_t count)
{
    if (data == nullptr) {
        if (count > 0)
            throw std::invalid_argument("JxByteArray: null data with length.");
        return;
    }
    // Cleared before the count is tested, so a valid pointer with count 0 gives an empty array and
    // not a null one.
    nullFlag_ = false;
    if (count == 0)
        return;
    buffer_.reserve(count + 1);
    buffer_.assign(data, data + count);
    buffer_.push_back('\0');
    length_ = count;
}

JxByteArray::JxByteArray(const std::string& text) : JxByteArray(text.data(), text.size())
{
    nullFlag_ = false;
}

JxByteArray::JxByteArray(const JxByteArray& other)
    : buffer_(copyTerminated(other.buffer_, other.length_)), length_(other.length_), nullFlag_(other.nullFlag_)
{
}

JxByteArray& JxByteArray::operator=(const JxByteArray& other)
{
    if (this == &other)
        return *this;
    // The copy is made before any member changes, so a failed allocation leaves this array as it
    // was.
    std::vector<char> copy = copyTerminated(other.buffer_, other.length_);
    buffer_.swap(copy);
    length_ = other.length_;
    nullFlag_ = other.nullFlag_;
    return *this;
}

JxByteArray::JxByteArray(JxByteArray&& other) noexcept
    : buffer_(std::move(other.buffer_)), length_(other.length_), nullFlag_(other.nullFlag_)
{
    other.becomeMovedFrom_();
}

JxByteArray& JxByteArray::operator=(JxByteArray&& other) noexcept
{
    if (this == &other)
        return *this;
    buffer_ = std::move(other.buffer_);
    length_ = other.length_;
    nullFlag_ = other.nullFlag_;
    other.becomeMovedFrom_();
    return *this;
}

// A move takes only the vector; without this reset the source would still report its old length
// with no bytes behind it.
void JxByteArray::becomeMovedFrom_() noexcept
{
    // Null and without a buffer, as a new one; a write terminates it first.
    length_ = 0;
    nullFlag_ = true;
    buffer_ = std::vector<char>();
}

JxByteArray::~JxByteArray() = default;

char* JxByteArray::data()
{
    // Both calls are needed: detach_() leaves a non-null array alone, and such an array may still
    // have no buffer when it is empty.
    detach_();
    terminate_();
    return buffer_.data();
}

char& JxByteArray::operator[](std::uint64_t index)
{
    // A null array has length 0, so this one test refuses it too and no detach is needed.
    if (index >= length_)
        throw std::out_of_range("JxByteArray::operator[] out of range.");
    return buffer_[index];
}

const char& JxByteArray::operator[](std::uint64_t index) const
{
    if (nullFlag_ || index >= length_)
        throw std::out_of_range("JxByteArray::operator[] const out of range.");
    return buffer_[index];
}

// Opens a gap of count bytes at position, copies the bytes in and writes the terminator anew. A
// position past the end is cut to the end. With count 0 a null array still becomes an empty one.
void JxByteArray::insert(std::uint64_t position, const char* bytes, std::uint64_t count)
{
    if (bytes == nullptr && count > 0)
        throw std::invalid_argument("JxByteArray: null pointer with positive length.");
    detach_();
    if (count == 0) {
        terminate_();
        return;
    }
    position = std::min(position, length_);
    // Bytes from inside this array would move or be freed by the growth below.
    const char* begin = buffer_.data();
    std::vector<char> own;
    // The tested range takes in the terminator. The copy is needed even without a reallocation,
    // because the memmove below may shift the source bytes.
    if (bytes >= begin && bytes < begin + buffer_.size()) {
        own.assign(bytes, bytes + count);
        bytes = own.data();
    }
    const std::uint64_t newLength = length_ + count;
    // At least doubling keeps repeated one-byte appends cheap: with a capacity of 11 and 10 bytes
    // held, one more byte needs 12 and reserves 22.
    if (buffer_.capacity() < newLength + 1)
        buffer_.reserve(std::max<std::uint64_t>(newLength + 1, 2 * buffer_.capacity()));
    buffer_.resize(newLength + 1);
    char* data = buffer_.data();
    // The two ranges overlap when the tail is longer than the gap, so this must be memmove. The
    // old terminator is not moved; a new one is written last.
    std::memmove(data + position + count, data + position, length_ - position);
    std::memcpy(data + position, bytes, count);
    length_ = newLength;
    data[length_] = '\0';
}

void JxByteArray::append(char byte)
{
    insert(length_, &byte, 1);
}

void JxByteArray::append(const char* bytes, std::uint64_t count)
{
    insert(length_, bytes, count);
}

void JxByteArray::remove(int position, int count)
{
    detach_();
    if (count <= 0 || position < 0 || static_cast<std::uint64_t>(position) >= length_) {
        terminate_();
        return;
    }
    const std::uint64_t from = static_cast<std::uint64_t>(position);
    // Cut to what is left: on "abcdef", remove(4, 10) takes 2 bytes and leaves "abcd".
    const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(count), length_ - from);
    const auto first = buffer_.begin() + static_cast<std::ptrdiff_t>(from);
    buffer_.erase(first, first + static_cast<std::ptrdiff_t>(n));
    length_ -= n;
    terminate_();
}

// The result is empty and not null, even when the array was null before.
void JxByteArray::clear()
{
    detach_();
    buffer_.assign(1, '\0');
    length_ = 0;
}

void JxByteArray::reserve(std::uint64_t count)
{
    detach_();
    // The buffer never holds more than its capacity, so a count below size() does not enter this
    // branch and no byte is lost.
    if (buffer_.capacity() < count + 1) {
        std::vector<char> grown;
        grown.reserve(count + 1);
        grown.assign(buffer_.begin(), buffer_.end());
        buffer_.swap(grown);
    }
    terminate_();
}

// Copies straight from the buffer without checking the range; left() keeps within it by cutting
// count to length_.
JxByteArray JxByteArray::mid(std::uint64_t position, std::uint64_t count) const
{
    if (nullFlag_ || count == 0)
        return JxByteArray();
    return JxByteArray(buffer_.data() + position, count);
}

JxByteArray JxByteArray::left(int count) const
{
    if (count <= 0 || nullFlag_)
        return JxByteArray();
    // On an empty array that is not null the count becomes 0, so mid() returns a null array.
    return mid(0, std::min<std::uint64_t>(static_cast<std::uint64_t>(count), length_));
}

bool JxByteArray::startsWith(const JxByteArray& other) const
{
    if (other.nullFlag_)
        return true;
    // A null or empty prefix matches any array, a null one included. Once past this test both
    // buffers hold bytes, so memcmp gets valid pointers.
    if (nullFlag_ || length_ < other.length_ || other.length_ == 0)
        return other.length_ == 0;
    return std::memcmp(buffer_.data(), other.buffer_.data(), other.length_) == 0;
}

std::string JxByteArray::toStdString() const
{
    if (nullFlag_ || length_ == 0)
        return std::string();
    return std::string(buffer_.data(), length_);
}

void JxByteArray::detach_()
{
    if (!nullFlag_)
        return;
    buffer_.assign(1, '\0');
    length_ = 0;
    nullFlag_ = false;
}

// Brings the buffer to exactly length_ + 1 bytes and sets the last to zero. length_ is the
// authority here, so callers must update it first, as remove() does.
std::uint64_t JxByteArray::terminate_()
{
    if (buffer_.empty())
        buffer_.push_back('\0');
    if (buffer_.size() < length_ + 1)
        buffer_.resize(length_ + 1, '\0');
    else if (buffer_.size() > length_ + 1)
        buffer_.resize(length_ + 1);
    buffer_[length_] = '\0';
    return length_;
}

} // namespace jx
