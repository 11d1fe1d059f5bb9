// The clipboard through X11 with xclip as the other program, on the private Xvfb: a
// paste large enough for an INCR transfer reaches the line edit and the plain text edit
// from the loop (the Ctrl+V handler returns before any of it, the loop turns while it
// arrives), and a copy owns the selection at once and converts the text when xclip asks.
#include <gtest/gtest.h>
// gtest before Xlib, whose macros (None, Bool) clash with its names.
#include "core/gui/common/JxTestWindow.h"
#include "core/gui/common/JxWidgetTestAccess.h"
#include "core/gui/common/JxXProgram.h"
#include "core/gui/platform/JxX11PlatformWindow.h"
#include "core/gui/style/JxAllocationCount.h"
#include "core/gui/text/JxPlainTextEdit.h"
#include "core/gui/widgets/JxLineEdit.h"
#include "core/gui/common/JxX11AppTest.h"

#include <X11/Xlib.h>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

namespace jx {
namespace {

constexpr int kKeyA = 65, kKeyC = 67, kKeyV = 86;

class JxClipboardX11Test : public test::X11AppTest {
protected:
    void SetUp() override
    {
        X11AppTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        test::XProgram probe;
        if (!probe.start({"xclip", "-version"}) || !spinUntil([&] { return probe.exited(); }) || !probe.succeeded())
            GTEST_SKIP() << "xclip is not available";
        char name[] = "/tmp/jx-clipboard-x11-XXXXXX";
        const int fd = ::mkstemp(name);
        ASSERT_GE(fd, 0);
        ::close(fd);
        file_ = name;
    }
    void TearDown() override
    {
        if (!file_.empty())
            std::remove(file_.c_str());
        X11AppTest::TearDown();
    }
    Window clipboardOwner() { return XGetSelectionOwner(peer_, XInternAtom(peer_, "CLIPBOARD", False)); }
    // xclip owns text until another owner takes it; true once it does.
    bool offer(test::XProgram& owner, const std::string& text)
    {
        if (FILE* f = std::fopen(file_.c_str(), "wb")) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
        const Window before = clipboardOwner();
        return owner.start({"xclip", "-selection", "clipboard", "-i", "-quiet", file_}) && spinUntil([&] {
                   const Window now = clipboardOwner();
                   return now != None && now != before;
               });
    }

    std::string file_;
};

// Eight megabytes: xclip sends it in INCR chunks of about a megabyte, and a test turn
// pumps twice, so the loop turns several times while it comes.
std::string largeText()
{
    std::string text;
    for (int i = 0; text.size() < (8u << 20); ++i)
        text += (i % 2 == 0 ? "lorem " : "ipsum ");
    return text;
}

TEST_F(JxClipboardX11Test, IncrPasteArrivesFromTheTurningLoop)
{
    const std::string text = largeText();
    struct Target {
        const char* name;
        std::function<JxWidget*(JxWidget*)> make;
        std::function<std::size_t(JxWidget*)> size;
        // Bytes the landing turn may allocate, per byte of text.
        double landingPerByte;
    };
    const Target targets[] = {
        {"line edit", [](JxWidget* root) -> JxWidget* { return new JxLineEdit(root); },
         [](JxWidget* w) { return static_cast<JxLineEdit*>(w)->text().size(); }, 2.25},
        {"plain text edit", [](JxWidget* root) -> JxWidget* { return new JxPlainTextEdit(root); },
         [](JxWidget* w) { return static_cast<std::size_t>(static_cast<JxPlainTextEdit*>(w)->length()); }, 1.25},
    };
    for (const Target& t : targets) {
        SCOPED_TRACE(t.name);
        test::XProgram owner;
        ASSERT_TRUE(offer(owner, text));
        JxWidget root;
        root.resize(400, 200);
        JxWidget* edit = t.make(&root);
        edit->setGeometry(10, 10, 380, 180);
        test::TestWindow window(&root);
        window.show();
        auto* xw = static_cast<JxX11PlatformWindow*>(window.platformWindow());
        ASSERT_TRUE(spinUntil([&] { return xw->isMapped() && window.paints() > 0; }));
        edit->setFocus(true);
        (void)JxWidgetTestAccess::onNativeKeyPress(root, kKeyV, true, false, false, 0, true);
        EXPECT_EQ(t.size(edit), 0u) << "the handler waited for the text";
        // The loop turns (the pump returns, posted work runs) while the chunks come: the
        // pump stops after each one.
        // The turn the text lands in joins the chunks once and hands that buffer to the
        // edit; the plain text edit takes it as it is: no copy to mend line ends, none
        // into the store.
        int turnsWaiting = 0;
        std::size_t bytesBefore = test::allocatedBytes(), landingBytes = 0;
        ASSERT_TRUE(spinUntil([&] {
            const std::size_t now = test::allocatedBytes();
            if (t.size(edit) != 0) {
                landingBytes = now - bytesBefore;
                return true;
            }
            bytesBefore = now;
            ++turnsWaiting;
            return false;
        }));
        EXPECT_EQ(t.size(edit), text.size());
        EXPECT_GT(turnsWaiting, 2);
        EXPECT_LE(double(landingBytes), t.landingPerByte * double(text.size())) << landingBytes << " bytes allocated in the last turn";
    }
}

// Our copy owns the selection when the handler returns; xclip reads it through INCR,
// its NULs dropped and malformed bytes replaced as the window system takes a text.
TEST_F(JxClipboardX11Test, CopyOwnsAtOnceAndConvertsOnRequest)
{
    std::string text, expected;
    for (int i = 0; text.size() < (600u << 10); ++i) {
        text += std::string("word\0 \xFF", 7);
        expected += "word \xEF\xBF\xBD";
    }
    // No window: the pump serves the selection, and nothing lays out a text Pango refuses.
    JxWidget root;
    root.resize(400, 60);
    auto* edit = new JxLineEdit(&root);
    edit->setGeometry(10, 10, 380, 30);
    edit->setFocus(true);
    edit->setText(JxString(text));
    (void)JxWidgetTestAccess::onNativeKeyPress(root, kKeyA, true, false, false, 0, true);
    const Window before = clipboardOwner();
    (void)JxWidgetTestAccess::onNativeKeyPress(root, kKeyC, true, false, false, 0, true);
    const Window owner = clipboardOwner();
    EXPECT_NE(owner, None);
    EXPECT_NE(owner, before);
    test::XProgram reader;
    ASSERT_TRUE(reader.start({"xclip", "-selection", "clipboard", "-o"}));
    ASSERT_TRUE(spinUntil([&] { return reader.exited(); }));
    EXPECT_TRUE(reader.output() == expected) << reader.output().size() << " bytes of " << expected.size();
}

} // namespace
} // namespace jx
