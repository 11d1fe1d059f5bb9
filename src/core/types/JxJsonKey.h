// JxJsonKey.h: the key of a JSON object member, a text of 16 bytes.
//   for (const auto& [key, value] : object)
//       if (key == "name") use(JxString(key));
// A plain value for one thread at a time. Keys of up to 15 bytes are kept inline, longer
// ones in one heap block. It reads as a std::string_view and converts to JxString; it
// compares byte-wise (bytes as unsigned), as JxString does.
#pragma once
#include "core/types/JxString.h"

#include <compare>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <string_view>

namespace jx {

namespace detail {
// A heap block holding a text of any length: its size_t length, then its bytes.
// Throws std::bad_alloc.
char* newJsonText(std::string_view text);
void deleteJsonText(char* block) noexcept;
inline std::string_view jsonTextOf(const char* block) noexcept
{
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    return {block + sizeof size, size};
}
// The same block with a count of holders before it (jsonTextOf reads it as well): a
// text that never changes is shared by its copies, however long. Any thread may share
// or release. Throws std::bad_alloc.
char* newSharedJsonText(std::string_view text);
// A block of room for `capacity` bytes, to be written (sharedJsonTextBytes) and then
// cut to its length (setSharedJsonTextSize, at most capacity) before it is shared.
char* newSharedJsonTextOf(std::size_t capacity);
inline char* sharedJsonTextBytes(char* block) noexcept { return block + sizeof(std::size_t); }
inline void setSharedJsonTextSize(char* block, std::size_t size) noexcept { std::memcpy(block, &size, sizeof size); }
void shareJsonText(char* block) noexcept;
void releaseSharedJsonText(char* block) noexcept;
} // namespace detail

class JxJsonKey {
public:
    static constexpr std::size_t inlineCapacity = 15; // bytes kept without a heap block

    JxJsonKey() noexcept : long_(nullptr) {}
    JxJsonKey(const char* text) : JxJsonKey(text ? std::string_view(text) : std::string_view()) {} // null: empty
    explicit JxJsonKey(const JxString& text) : JxJsonKey(std::string_view(text)) {}
    explicit JxJsonKey(std::string_view text) : long_(nullptr) { set_(text); }
    JxJsonKey(const JxJsonKey& other) : long_(nullptr) { set_(other.view()); }
    JxJsonKey(JxJsonKey&& other) noexcept { take_(other); }
    JxJsonKey& operator=(const JxJsonKey& other)
    {
        if (this != &other)
            *this = JxJsonKey(other);
        return *this;
    }
    JxJsonKey& operator=(JxJsonKey&& other) noexcept
    {
        if (this != &other) {
            reset_();
            take_(other);
        }
        return *this;
    }
    ~JxJsonKey() { reset_(); }

    std::string_view view() const noexcept
    {
        return isLong_() ? detail::jsonTextOf(long_) : std::string_view(inline_(), size_);
    }
    operator std::string_view() const noexcept { return view(); }
    operator JxString() const { return JxString(view()); }
    const char* data() const noexcept { return view().data(); }
    std::size_t size() const noexcept { return view().size(); }
    bool empty() const noexcept { return size_ == 0; }

    friend bool operator==(const JxJsonKey& a, const JxJsonKey& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const JxJsonKey& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const JxJsonKey& a, const char* b) noexcept // null: the empty key
    {
        return a.view() == (b ? std::string_view(b) : std::string_view());
    }
    friend std::strong_ordering operator<=>(const JxJsonKey& a, const JxJsonKey& b) noexcept
    {
        return a.view() <=> b.view();
    }
    friend std::strong_ordering operator<=>(const JxJsonKey& a, std::string_view b) noexcept { return a.view() <=> b; }

private:
    static constexpr std::uint8_t longForm_ = 0xFF;
    bool isLong_() const noexcept { return size_ == longForm_; }
    const char* inline_() const noexcept { return reinterpret_cast<const char*>(this); }
    void set_(std::string_view text)
    {
        if (text.size() <= inlineCapacity) {
            if (!text.empty()) // an empty view may have no address
                std::memcpy(reinterpret_cast<char*>(this), text.data(), text.size());
            size_ = static_cast<std::uint8_t>(text.size());
        } else {
            long_ = detail::newJsonText(text);
            size_ = longForm_;
        }
    }
    void take_(JxJsonKey& other) noexcept
    {
        std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof(JxJsonKey));
        other.size_ = 0;
    }
    void reset_() noexcept
    {
        if (isLong_())
            detail::deleteJsonText(long_);
        size_ = 0;
    }

    // The bytes of a short key over the whole object but the last byte, which holds the
    // short length or longForm_.
    union {
        char* long_;
        char head_[8];
    };
    [[maybe_unused]] char tail_[7] = {}; // read through the object's bytes
    std::uint8_t size_ = 0;
};

std::ostream& operator<<(std::ostream& out, const JxJsonKey& key);

} // namespace jx
