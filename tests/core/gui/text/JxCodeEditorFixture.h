// JxCodeEditorFixture.h: a code editor shown in an off-screen window, a highlighter that
// records the blocks it saw, key and mouse helpers, a bounded loop pump and a painter
// onto an image surface for pixel checks.
#pragma once
#include "core/gui/common/JxGuiTestSurface.h"
#include "core/gui/common/JxTestWindow.h"
#include "core/gui/common/JxWidgetTestAccess.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxGuiEvents.h"
#include "core/gui/text/JxCodeEditor.h"
#include "core/gui/text/JxSyntaxHighlighter.h"
#include "core/gui/text/JxTextDocument.h"
#include "core/gui/widgets/JxPaintEvent.h"
#include "core/os/LoopWait.h"
#include "support/JxTestTime.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace jx::test {

// Sets state 0 on every block it highlights and colours every "ERROR" red.
class RecordingCodeHighlighter : public JxSyntaxHighlighter {
public:
    std::vector<int> log;
    void highlightBlock(const JxString& text) override
    {
        log.push_back(currentBlock());
        setCurrentBlockState(0);
        JxTextCharFormat red;
        red.setForeground({255, 0, 0});
        for (std::size_t at = text.find("ERROR"); at != JxString::npos; at = text.find("ERROR", at + 5))
            setFormat(static_cast<int>(at), 5, red);
    }
};

inline JxString numberedLines(int count, const std::string& prefix = "line ")
{
    std::string out;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            out += '\n';
        out += prefix + std::to_string(i);
    }
    return JxString(out);
}

class CodeEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("JX_PLATFORM", "offscreen", 1);
        app_ = std::make_unique<JxGuiApplication>();
        editor_ = new JxCodeEditor;
        editor_->resize(width_, height_);
        window_ = std::make_unique<TestWindow>(editor_);
        window_->show();
        editor_->setFocus(true);
    }
    void TearDown() override
    {
        window_.reset();
        delete editor_;
        app_.reset();
        unsetenv("JX_PLATFORM");
    }

    // Runs the loop in short slices until pred holds; false after 20 s (scaled).
    template <class Pred>
    bool runUntil(Pred pred)
    {
        const std::int64_t deadline = os::LoopWait::now() + static_cast<std::int64_t>(scaledMs(20000)) * 1'000'000;
        while (!pred()) {
            if (os::LoopWait::now() >= deadline)
                return false;
            app_->exec(5'000);
        }
        return true;
    }
    // Runs the loop for at least ms milliseconds.
    void runFor(int ms)
    {
        const std::int64_t end = os::LoopWait::now() + static_cast<std::int64_t>(ms) * 1'000'000;
        while (os::LoopWait::now() < end)
            app_->exec(2'000);
    }

    void key(int code, char16_t ch = 0, bool shift = false, bool ctrl = false, bool alt = false)
    {
        KeyEvent e(code, ctrl, shift, alt, ch, false, Event::KeyPress);
        JxWidgetTestAccess::keyPressEvent(*editor_, &e);
        lastAccepted_ = e.isAccepted();
    }
    void type(const std::string& text)
    {
        for (char c : text)
            key(0, static_cast<char16_t>(static_cast<unsigned char>(c)));
    }
    MouseEvent mouse(int type, int x, int y, bool shift = false)
    {
        return MouseEvent(type, x, y, JxMouseButton::Left, false, shift, false);
    }
    void press(int x, int y, bool shift = false)
    {
        MouseEvent e = mouse(Event::MouseButtonPress, x, y, shift);
        JxWidgetTestAccess::mousePressEvent(*editor_, &e);
    }
    void move(int x, int y)
    {
        MouseEvent e = mouse(Event::MouseMove, x, y);
        JxWidgetTestAccess::mouseMoveEvent(*editor_, &e);
    }
    void release(int x, int y)
    {
        MouseEvent e = mouse(Event::MouseButtonRelease, x, y);
        JxWidgetTestAccess::mouseReleaseEvent(*editor_, &e);
    }
    // The text with its fold regions at once, as the fold timer would leave them.
    void load(const JxString& text)
    {
        editor_->setPlainText(text);
        editor_->refreshFoldRegions();
    }
    void setCursor(int position, int anchor = -1)
    {
        JxTextCursor c(editor_->document());
        c.setPosition(anchor < 0 ? position : anchor);
        c.setPosition(position, JxTextCursor::KeepAnchor);
        editor_->setTextCursor(c);
    }

    // Paints the editor onto a fresh surface of its size.
    std::unique_ptr<GuiSurface> paint()
    {
        auto surface = std::make_unique<GuiSurface>(editor_->width(), editor_->height());
        PaintEvent e(&surface->painter, editor_->rect());
        JxWidgetTestAccess::paintEvent(*editor_, &e);
        return surface;
    }
    static std::uint32_t rgb(const JxColor& c)
    {
        return (static_cast<std::uint32_t>(c.r) << 16) | (static_cast<std::uint32_t>(c.g) << 8) |
               static_cast<std::uint32_t>(c.b);
    }

    int width_ = 420;
    int height_ = 260;
    std::unique_ptr<JxGuiApplication> app_;
    JxCodeEditor* editor_ = nullptr;
    std::unique_ptr<TestWindow> window_;
    bool lastAccepted_ = false;
};

} // namespace jx::test
