// JxSpareKeys.h: keysyms the X server's layout lacks, each given a key of its own on
// unused keycodes for the life of the object, so that xdotool types them without
// remapping a key per character (a remapped key is read with whatever map holds when
// the press is decoded).
//   test::SpareKeys keys(peer, {XK_eacute, XK_EuroSign});
// Test thread only; display is the test's own connection.
#pragma once
#include <X11/Xlib.h>

#include <vector>

namespace jx::test {

class SpareKeys {
public:
    SpareKeys(Display* display, const std::vector<KeySym>& syms) : display_(display)
    {
        int low = 0, high = 0, per = 0;
        XDisplayKeycodes(display_, &low, &high);
        KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(low), high - low + 1, &per);
        std::size_t next = 0;
        for (int code = high; code >= low && next < syms.size(); --code) {
            bool empty = true;
            for (int k = 0; k < per; ++k)
                empty = empty && map[(code - low) * per + k] == NoSymbol;
            if (!empty)
                continue;
            KeySym row[2] = {syms[next], syms[next]};
            XChangeKeyboardMapping(display_, code, 2, row, 1);
            codes_.push_back(code);
            ++next;
        }
        XFree(map);
        XSync(display_, False);
    }
    ~SpareKeys()
    {
        for (int code : codes_) {
            KeySym row[1] = {NoSymbol};
            XChangeKeyboardMapping(display_, code, 1, row, 1);
        }
        XSync(display_, False);
    }
    SpareKeys(const SpareKeys&) = delete;
    SpareKeys& operator=(const SpareKeys&) = delete;

private:
    Display* display_;
    std::vector<int> codes_;
};

} // namespace jx::test
