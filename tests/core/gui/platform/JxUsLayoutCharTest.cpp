// The United States keyboard table: letters with shift and caps lock, digits and their
// shifted symbols, the punctuation keys, and codes it does not know.
#include "core/gui/platform/JxUsLayoutChar.h"

#include <gtest/gtest.h>

namespace jx {
namespace {

TEST(JxUsLayoutCharTest, GivesTheCharacterOfEachKnownKey)
{
    // Shift and caps lock cancel each other for letters, so key 90 with both gives 'z'. Caps lock
    // leaves the other keys alone: 57 with it is still '9', and 222 with shift and caps lock gives
    // the shifted quote.
    const struct {
        int key;
        bool shift;
        bool capsLock;
        char expected;
    } cases[] = {
        {32, false, false, ' '}, {32, true, false, ' '},   {65, false, false, 'a'},  {65, true, false, 'A'},
        {90, false, true, 'Z'},  {90, true, true, 'z'},    {48, false, false, '0'},  {48, true, false, ')'},
        {49, true, false, '!'},  {50, true, false, '@'},   {51, true, false, '#'},   {52, true, false, '$'},
        {53, true, false, '%'},  {54, true, false, '^'},   {55, true, false, '&'},   {56, true, false, '*'},
        {57, true, false, '('},  {57, false, true, '9'},   {186, false, false, ';'}, {186, true, false, ':'},
        {187, false, false, '='}, {187, true, false, '+'}, {188, false, false, ','}, {188, true, false, '<'},
        {189, false, false, '-'}, {189, true, false, '_'}, {190, false, false, '.'}, {190, true, false, '>'},
        {191, false, false, '/'}, {191, true, false, '?'}, {192, false, false, '`'}, {192, true, false, '~'},
        {219, false, false, '['}, {219, true, false, '{'}, {220, false, false, '\\'}, {220, true, false, '|'},
        {221, false, false, ']'}, {221, true, false, '}'}, {222, false, false, '\''}, {222, true, true, '"'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " shift " << c.shift << " caps " << c.capsLock);
        std::uint16_t character = 0;
        EXPECT_TRUE(detail::usLayoutChar(c.key, c.shift, c.capsLock, character));
        EXPECT_EQ(character, static_cast<unsigned char>(c.expected));
    }
}

TEST(JxUsLayoutCharTest, UnknownCodesLeaveTheCharacterAlone)
{
    // Most of these sit just outside a known range: 47 and 58 around the digits, 64 and 91 around
    // the letters, 185 and 193, then 218 and 223 around the punctuation. 97 and 122 are the
    // character codes of 'a' and 'z', which are not key codes for letters here.
    for (int key : {0, 8, 13, 31, 33, 47, 58, 64, 91, 97, 122, 185, 193, 218, 223, 255, -1, 1000}) {
        SCOPED_TRACE(key);
        // Set to a value that no known key gives, so that any write, even of 0, would show.
        std::uint16_t character = 0x1234;
        EXPECT_FALSE(detail::usLayoutChar(key, true, false, character));
        EXPECT_EQ(character, 0x1234);
    }
}

} // namespace
} // namespace jx
