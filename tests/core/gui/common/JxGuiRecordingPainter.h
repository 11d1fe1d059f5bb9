// JxGuiRecordingPainter.h: a painter that writes down every call, for tests that check
// what a drawing routine asked for.
#pragma once
#include "core/gui/paint/JxFont.h"
#include "core/gui/paint/JxPainter.h"

#include <string>
#include <vector>

namespace jx::test {

// One flat record serves every kind of call, so op decides how to read the other fields. A field
// the call has no use for keeps its default, such as 0 or an empty text.
struct PaintCall {
    std::string op;
    JxRect rect;
    JxColor color;
    std::string text;
    int flags = 0;
    int pointSize = 0;
    int weight = 0;
    int width = 0;
};

// Draws nothing: each override turns its arguments into one PaintCall through add, so calls holds
// them in the order they were made.
class RecordingPainter final : public JxPainter {
public:
    std::vector<PaintCall> calls;

    void add(std::string op, JxRect rect = {}, JxColor color = {}, std::string text = {}, int flags = 0,
             int pointSize = 0, int weight = 0, int width = 0)
    {
        PaintCall call;
        call.op = std::move(op), call.rect = rect, call.color = color, call.text = std::move(text);
        call.flags = flags, call.pointSize = pointSize, call.weight = weight, call.width = width;
        calls.push_back(std::move(call));
    }

    // Records a "clear" entry and leaves earlier entries in place; to empty the list, a test
    // clears calls itself.
    void clear(const JxColor& c) override { add("clear", {}, c); }
    void fillRect(const JxRect& r, const JxColor& f, const JxColor&, int w) override
    {
        add("fillRect", r, f, {}, 0, 0, 0, w);
    }
    void fillRoundedRect(const JxRect& r, int radius, const JxColor& f, const JxColor& border, int w) override
    {
        // The radius travels in flags, and color is the border's here, while fillRect and
        // fillEllipse store the fill.
        add("fillRoundedRect", r, border, {}, radius, 0, 0, w);
        (void)f;
    }
    void drawRect(const JxRect& r, const JxColor& c, int w) override { add("drawRect", r, c, {}, 0, 0, 0, w); }
    void drawLine(int x1, int y1, int x2, int y2, const JxColor& c, int w) override
    {
        // The end point sits where a size would be: a line from (2, 3) to (10, 3) is stored as {2,
        // 3, 10, 3}.
        add("drawLine", {x1, y1, x2, y2}, c, {}, 0, 0, 0, w);
    }
    void fillEllipse(const JxRect& r, const JxColor& f, const JxColor&, int w) override
    {
        add("fillEllipse", r, f, {}, 0, 0, 0, w);
    }
    void pushClip(const JxRect& r) override { add("pushClip", r); }
    void popClip() override { add("popClip"); }
    void drawText(const JxRect& r, const JxString& text, int flags, const JxColor& c, const JxFont& font) override
    {
        add("drawText", r, c, std::string(text), flags, font.pointSize(), font.weight());
    }
};

} // namespace jx::test
