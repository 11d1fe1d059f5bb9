// JxByteArray.h: a growable byte buffer that also knows whether it holds anything.
//   JxByteArray body; body.append("abc", 3);   // not null, size 3, constData() == "abc"
//   JxByteArray none;                          // null: the absence of data
// One thread at a time; hand it between threads by copy or move.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace jx {

// The storage always holds size() + 1 bytes and ends with a zero byte just past the data,
// so constData() is a terminated string even for a null array.
class JxByteArray {
public:
    // A null array.
    JxByteArray();
    // A copy of count bytes. A null pointer with count 0 gives a null array; a null
    // pointer with count > 0 throws std::invalid_argument.
    JxByteArray(const char* data, std::uint64_t count);
    // A non-null copy of the string's bytes (an empty string gives an empty array).
    explicit JxByteArray(const std::string& text);

    JxByteArray(const JxByteArray& other);
    JxByteArray& operator=(const JxByteArray& other);
    // The source is left null and usable.
    JxByteArray(JxByteArray&& other) noexcept;
    JxByteArray& operator=(JxByteArray&& other) noexcept;
    ~JxByteArray();

    std::uint64_t size() const noexcept { return length_; }
    bool isNull() const noexcept { return nullFlag_; }
    bool isEmpty() const noexcept { return length_ == 0; }

    // Never detaches.
    const char* constData() const noexcept { return buffer_.empty() ? "" : buffer_.data(); }
    // Detaches a null array into an empty one first.
    char* data();

    // Throws std::out_of_range for index >= size().
    char& operator[](std::uint64_t index);
    // Throws std::out_of_range for index >= size() and on a null array.
    const char& operator[](std::uint64_t index) const;

    // Inserts before position (position <= size()). Throws std::invalid_argument for a
    // null pointer with count > 0, before anything changes. Source bytes may lie inside
    // this array.
    void insert(std::uint64_t position, const char* bytes, std::uint64_t count);
    void append(char byte);
    void append(const char* bytes, std::uint64_t count);
    // Removes min(count, size() - position) bytes starting at position; count <= 0 or a
    // position outside the data changes nothing.
    void remove(int position, int count);
    void clear();
    // Raises the capacity to exactly count + 1 bytes when it is lower; size() stays.
    void reserve(std::uint64_t count);

    // count bytes from position (the range must lie within the data); a null array or
    // count 0 gives a null array.
    JxByteArray mid(std::uint64_t position, std::uint64_t count) const;
    // The first min(count, size()) bytes; count <= 0 or a null array gives a null array.
    JxByteArray left(int count) const;
    bool startsWith(const JxByteArray& other) const;

    // The bytes as a byte string (empty for a null array), NUL bytes included.
    std::string toStdString() const;

private:
    void detach_();
    std::uint64_t terminate_();
    void becomeMovedFrom_() noexcept;

    std::vector<char> buffer_;
    std::uint64_t length_ = 0;
    bool nullFlag_ = true;
};

} // namespace jx
