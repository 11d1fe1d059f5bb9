/*
 * Checks how named sections live and die as files in an object folder private to the test: who
 * creates and who opens, how long the name lasts, and what happens after a kill, a damaged header
 * or a cut file. A test opens a SharedSection by name, maps it into a SectionView and looks at
 * both the bytes and the file under objectPath. Helper children play the other processes; they
 * print a line when a step is done, and the test reads that line before it goes on, so the steps
 * have a fixed order without sleeping. Events, mutexes and semaphores join in where they share the
 * folder's rules.
 */
#include "core/os/SharedSection.h"

#include "OsTestSupport.h"
#include "core/os/NamedEvent.h"
#include "core/os/NamedMutex.h"
#include "core/os/NamedSemaphore.h"
#include "core/os/ObjectNames.h"
#include "support/JxStatusCheck.h"
#include "support/JxStatusText.h"

#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

using jx::os::Creation;
using jx::os::test::Child;

class SharedSectionTest : public jx::os::test::ObjectFolderTest {};

TEST_F(SharedSectionTest, SecondOpenReportsAlreadyExistsAndSharesBytes)
{
    jx::os::SharedSection a, b;
    ASSERT_TRUE(jx::test::succeeded(a.createOrOpen("sec", 22032)));
    EXPECT_EQ(a.creation(), Creation::Created);
    // Asking for 100 bytes of a section that holds 22032 is no error: an opener takes the size it
    // finds and has to read size() to learn it.
    ASSERT_TRUE(jx::test::succeeded(b.createOrOpen("sec", 100)));
    EXPECT_EQ(b.creation(), Creation::OpenedExisting);
    EXPECT_EQ(b.size(), 22032u); // the existing object keeps its size
    jx::os::SectionView va, vb;
    // A length of 0 maps the whole section; the second view names the full 22032 bytes and must
    // come out the same.
    ASSERT_TRUE(jx::test::succeeded(a.map(0, va)));
    ASSERT_TRUE(jx::test::succeeded(b.map(22032, vb)));
    const auto* bytes = static_cast<const unsigned char*>(vb.data());
    EXPECT_TRUE(std::all_of(bytes, bytes + vb.size(), [](unsigned char c) { return c == 0; }));
    // Bytes 22000 to 22004 lie near the end of the 22032 and far past the 100 that b asked for, so
    // this also shows that b's view isn't limited to its own request.
    std::memcpy(static_cast<char*>(va.data()) + 22000, "hello", 5);
    EXPECT_EQ(std::memcmp(static_cast<char*>(vb.data()) + 22000, "hello", 5), 0);
}

TEST_F(SharedSectionTest, ViewLongerThanSectionFails)
{
    std::string error;
    jx::os::SharedSection small, big;
    ASSERT_TRUE(jx::test::succeeded(small.createOrOpen("sec", 4192)));
    // Opens the existing 4192 bytes, so the 41224 asked for here never becomes the size, and a
    // view of that length must fail below.
    ASSERT_TRUE(jx::test::succeeded(big.createOrOpen("sec", 41224)));
    jx::os::SectionView view;
    EXPECT_FALSE(jx::test::keepText(big.map(41224, view), error));
    EXPECT_NE(error.find("longer than"), std::string::npos) << error;
    EXPECT_FALSE(view);
    // The failed map left the view empty and usable; a length equal to the section's size is the
    // longest that fits.
    EXPECT_TRUE(jx::test::succeeded(big.map(4192, view)));
    // A size of zero is answered with an exception, not with a failed status like the other
    // refusals here, so a caller that checks just the status won't catch it.
    EXPECT_THROW((void)jx::test::keepText(small.createOrOpen("other", 0), error), std::invalid_argument);
}

TEST_F(SharedSectionTest, LastCloseRemovesNameButViewsKeepItAlive)
{
    auto a = std::make_unique<jx::os::SharedSection>();
    ASSERT_TRUE(jx::test::succeeded(a->createOrOpen("sec", 64)));
    jx::os::SectionView view;
    ASSERT_TRUE(jx::test::succeeded(a->map(0, view)));
    static_cast<char*>(view.data())[0] = 7;
    // From here on the view alone holds the object; closing the handle must not take the name
    // away.
    a.reset();
    ASSERT_TRUE(std::filesystem::exists(objectPath("sec")));
    {
        // The inner scope closes this second handle before the unmap below, so that the view is
        // again the last holder.
        jx::os::SharedSection again;
        ASSERT_TRUE(jx::test::succeeded(again.createOrOpen("sec", 64)));
        EXPECT_EQ(again.creation(), Creation::OpenedExisting);
    }
    // Dropping the last holder removes the file at once, and the next createOrOpen starts a new
    // object instead of finding the old one.
    view.unmap();
    EXPECT_FALSE(std::filesystem::exists(objectPath("sec")));
    jx::os::SharedSection fresh;
    ASSERT_TRUE(jx::test::succeeded(fresh.createOrOpen("sec", 64)));
    EXPECT_EQ(fresh.creation(), Creation::Created);
}

TEST_F(SharedSectionTest, NameTakenByAnotherKindFailsCreation)
{
    std::string error;
    jx::os::NamedEvent ev;
    // Sections, events, mutexes and semaphores share one set of names, so this event blocks the
    // name for the other three kinds.
    ASSERT_TRUE(jx::test::keepText(ev.createOrOpen("name", jx::os::EventReset::Auto, jx::os::EventState::NotSignalled), error));
    jx::os::SharedSection s;
    EXPECT_FALSE(jx::test::keepText(s.createOrOpen("name", 64), error));
    EXPECT_NE(error.find("already exists as another kind of object (event)"), std::string::npos) << error;
    jx::os::NamedMutex m;
    EXPECT_FALSE(jx::test::keepText(m.createOrOpen("name"), error));
    jx::os::NamedSemaphore sem;
    EXPECT_FALSE(jx::test::keepText(sem.createOrOpen("name", 0, 1), error));
    jx::os::NamedEvent same;
    // The kind decides, not the settings: an event asked for as Manual and Signalled still opens
    // the one made as Auto and NotSignalled.
    EXPECT_TRUE(jx::test::keepText(same.createOrOpen("name", jx::os::EventReset::Manual, jx::os::EventState::Signalled), error));
}

TEST_F(SharedSectionTest, ConcurrentCreatorsExactlyOneCreates)
{
    constexpr int kCreators = 6;
    std::string error;
    jx::os::NamedEvent gate;
    // Manual reset, so that one set() lets all six children through, even one that reaches its
    // wait after the set; an auto-reset event would release a single waiter.
    ASSERT_TRUE(jx::test::keepText(gate.createOrOpen("gate", jx::os::EventReset::Manual, jx::os::EventState::NotSignalled), error));
    Child children[kCreators];
    for (auto& c : children) {
        ASSERT_TRUE(c.start({"race", "gate", "sec"}));
        // Each child must be ready before the gate opens, otherwise the early ones would be done
        // before the late ones start and there would be no race.
        ASSERT_TRUE(c.expectLine("ready"));
    }
    gate.set();
    int created = 0;
    for (auto& c : children) {
        std::string line;
        ASSERT_TRUE(c.readLine(line));
        ASSERT_TRUE(line == "created" || line == "opened") << line;
        // The comparison adds 1 for a creator and 0 for an opener, so six children must give a sum
        // of 1.
        created += line == "created";
    }
    EXPECT_EQ(created, 1);
}

TEST_F(SharedSectionTest, NameIsGoneAfterLastHolderExits)
{
    Child child;
    ASSERT_TRUE(child.start({"section", "sec", "4096", "171"}));
    ASSERT_TRUE(child.expectLine("created 0"));
    ASSERT_TRUE(child.expectLine("ready"));
    EXPECT_TRUE(std::filesystem::exists(objectPath("sec")));
    // The end of its input is the helper's cue to leave by itself. The exit status is checked for
    // 0 because a crash would be a different case, the one the kill tests cover.
    child.closeInput();
    int status = 0;
    ASSERT_TRUE(child.wait(status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(std::filesystem::exists(objectPath("sec")));
}

TEST_F(SharedSectionTest, LiveHolderInAnotherProcessSharesContents)
{
    Child child;
    ASSERT_TRUE(child.start({"section", "sec", "4096", "171"}));
    ASSERT_TRUE(child.expectLine("created 0"));
    ASSERT_TRUE(child.expectLine("ready"));
    std::string error;
    jx::os::SharedSection s;
    jx::os::SectionView v;
    ASSERT_TRUE(jx::test::keepText(s.createOrOpen("sec", 4096), error) && jx::test::keepText(s.map(0, v), error)) << error;
    EXPECT_EQ(s.creation(), Creation::OpenedExisting);
    // The helper was started with 171 for its content; finding it at 4095, the last of the 4096
    // bytes, shows that the whole section is shared.
    EXPECT_EQ(static_cast<unsigned char*>(v.data())[4095], 171);
}

TEST_F(SharedSectionTest, KilledHolderLeavesNothingTheNextOpenerSees)
{
    Child child;
    ASSERT_TRUE(child.start({"section", "sec", "8192", "171"}));
    ASSERT_TRUE(child.expectLine("created 0"));
    ASSERT_TRUE(child.expectLine("ready"));
    // SIGKILL can't be caught, so the holder gets no chance to remove its name as it would on a
    // normal exit.
    child.kill(SIGKILL);
    int status = 0;
    ASSERT_TRUE(child.wait(status));
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(std::filesystem::exists(objectPath("sec"))); // left behind by the dead

    std::string error;
    jx::os::SharedSection s;
    jx::os::SectionView v;
    // Asks for half of the dead holder's 8192 bytes: a size of 4096 below proves a new object, as
    // an opened one would have kept its old size.
    ASSERT_TRUE(jx::test::keepText(s.createOrOpen("sec", 4096), error) && jx::test::keepText(s.map(0, v), error)) << error;
    EXPECT_EQ(s.creation(), Creation::Created);
    EXPECT_EQ(s.size(), 4096u);
    const auto* bytes = static_cast<const unsigned char*>(v.data());
    // None of the 171 bytes the dead holder wrote may show through in the new section.
    EXPECT_TRUE(std::all_of(bytes, bytes + v.size(), [](unsigned char c) { return c == 0; }));
}

// An object file of ours whose magic was overwritten (by a crashed or buggy process of
// ours) refuses openers while a process holds it, and is replaced once none does.
TEST_F(SharedSectionTest, DamagedHeaderOfAnObjectNobodyHoldsIsReplaced)
{
    Child holder;
    ASSERT_TRUE(holder.start({"section", "dmg", "4096", "171"}));
    ASSERT_TRUE(holder.expectLine("created 0"));
    ASSERT_TRUE(holder.expectLine("ready"));
    {
        // Mode "r+" overwrites the first four bytes in place, where the magic is, and keeps the
        // file's length; "w" would empty the file and test a cut instead of a damaged header.
        FILE* f = std::fopen(objectPath("dmg").c_str(), "r+");
        ASSERT_NE(f, nullptr);
        const std::uint32_t junk = 0xdeadbeef;
        std::fwrite(&junk, sizeof junk, 1, f);
        std::fclose(f);
    }
    std::string error;
    jx::os::SharedSection s;
    EXPECT_FALSE(jx::test::keepText(s.createOrOpen("dmg", 4096), error)) << "held: its holder still uses it";
    holder.kill(SIGKILL);
    int status = 0;
    ASSERT_TRUE(holder.wait(status));
    jx::os::SectionView v;
    // The same SharedSection is used again after its refused open, so a failure must leave it
    // ready for another try.
    ASSERT_TRUE(jx::test::keepText(s.createOrOpen("dmg", 4096), error) && jx::test::keepText(s.map(0, v), error)) << error;
    EXPECT_EQ(s.creation(), Creation::Created);
    EXPECT_EQ(static_cast<unsigned char*>(v.data())[4095], 0);
}

// A file this layer did not make, under an object's name, is refused whatever it holds,
// and never replaced, although no process holds it.
TEST_F(SharedSectionTest, FileThisLayerDidNotMakeIsNeverReplaced)
{
    // No object has been opened yet in this test, so the folder has to be made by hand before a
    // file can be put into it.
    ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
    // The second content is as long as a header page and one data page, so a fitting length alone
    // must not make a file pass for an object.
    const std::string contents[] = {"my notes\n", std::string(8192, '\0'), ""};
    for (const std::string& content : contents) {
        SCOPED_TRACE(content.size());
        {
            FILE* f = std::fopen(objectPath("notes").c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fwrite(content.data(), 1, content.size(), f);
            std::fclose(f);
            // Sets the mode outright, as the one fopen gives depends on the umask, and the refusal
            // should come from what the file is.
            ASSERT_EQ(::chmod(objectPath("notes").c_str(), 0600), 0);
        }
        std::string error;
        jx::os::SharedSection s;
        EXPECT_FALSE(jx::test::keepText(s.createOrOpen("notes", 64), error));
        EXPECT_NE(error.find("not an object of this system"), std::string::npos) << error;
        jx::os::NamedEvent ev;
        EXPECT_FALSE(jx::test::keepText(ev.createOrOpen("notes", jx::os::EventReset::Auto, jx::os::EventState::NotSignalled), error));
        jx::os::NamedMutex m;
        EXPECT_FALSE(jx::test::keepText(m.createOrOpen("notes"), error));
        // An unchanged length shows that none of the three refused opens replaced the file or grew
        // it to an object's size.
        EXPECT_EQ(std::filesystem::file_size(objectPath("notes")), content.size());
    }
}

// Objects whose holders were all killed are removed when a process first opens the
// folder; files of others, live objects and the lock file stay.
TEST_F(SharedSectionTest, LeftoversOfKilledHoldersGoWhenTheFolderIsFirstOpened)
{
    Child dead, alive;
    ASSERT_TRUE(dead.start({"section", "left", "4096", "1"}));
    ASSERT_TRUE(dead.expectLine("created 0"));
    ASSERT_TRUE(dead.expectLine("ready"));
    ASSERT_TRUE(alive.start({"section", "held", "4096", "2"}));
    ASSERT_TRUE(alive.expectLine("created 0"));
    ASSERT_TRUE(alive.expectLine("ready"));
    {
        // Stands for a file of someone else: nobody holds it, just like the dead child's section,
        // yet the clean-up has to tell the two apart.
        FILE* f = std::fopen(objectPath("notes").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    dead.kill(SIGKILL);
    int status = 0;
    // The dead child is reaped before the folder is opened again, so its hold on the object has
    // surely ended by then.
    ASSERT_TRUE(dead.wait(status));
    ASSERT_TRUE(std::filesystem::exists(objectPath("left")));

    // Makes the next open count as this process's first one, which is when leftovers are cleared.
    jx::os::resetObjectFolder();
    jx::os::NamedEvent ev;
    // Opens an unrelated name on purpose: "left" must go through the sweep of the folder, not
    // because somebody asked for it by name.
    ASSERT_TRUE(jx::test::succeeded(ev.createOrOpen("other", jx::os::EventReset::Auto, jx::os::EventState::NotSignalled)));
    EXPECT_FALSE(std::filesystem::exists(objectPath("left")));
    EXPECT_TRUE(std::filesystem::exists(objectPath("held")));
    EXPECT_TRUE(std::filesystem::exists(objectPath("notes")));
    EXPECT_TRUE(std::filesystem::exists(objectPath(".lock")));
}

// A child forked without exec that closes its copy of a handle leaves the name to the
// parent that still holds it.
TEST_F(SharedSectionTest, ForkedChildClosingAHandleKeepsTheParentsName)
{
    Child child;
    ASSERT_TRUE(child.start({"fork-close", "ev"}));
    // By this line the forked copy has closed its handle, while the helper that forked it still
    // holds its own.
    ASSERT_TRUE(child.expectLine("closed in child"));
    EXPECT_TRUE(std::filesystem::exists(objectPath("ev")));
    jx::os::NamedEvent ev;
    ASSERT_TRUE(jx::test::succeeded(ev.createOrOpen("ev", jx::os::EventReset::Auto, jx::os::EventState::NotSignalled)));
    // The file's presence alone wouldn't do: OpenedExisting shows that the object still counts as
    // held, where a leftover would have been replaced and reported as Created.
    EXPECT_EQ(ev.creation(), Creation::OpenedExisting);
}

} // namespace

// A process of the user that cuts an object's file short (ftruncate) must not kill the
// others through their mappings (SIGBUS): the first touch gives the file its size and
// its header back; what lay past the cut reads as zero, and the view says so once.
TEST_F(SharedSectionTest, ACutFileIsMendedAtTheFirstTouch)
{
    constexpr std::size_t kSize = 3 * 4096;
    // With the header page in front, the file has 4096 + 12288 = 16384 bytes. The cuts take
    // everything, leave part of the header, leave just the header, and end inside the second data
    // page.
    const off_t cuts[] = {0, 100, 4096, 4096 + 5000};
    for (const off_t cut : cuts) {
        SCOPED_TRACE(cut);
        const std::string name = "cut" + std::to_string(cut);
        std::string error, text;
        jx::os::SharedSection s;
        jx::os::SectionView v;
        ASSERT_TRUE(jx::test::keepText(s.createOrOpen(name, kSize), error) && jx::test::keepText(s.map(0, v), error)) << error;
        // Volatile makes the compiler read memory again after the cut; otherwise it could answer
        // from the 0xab it has just seen written.
        auto* bytes = static_cast<volatile unsigned char*>(v.data());
        std::memset(v.data(), 0xab, kSize);
        EXPECT_FALSE(v.takeCutReport(text));
        ASSERT_EQ(::truncate(objectPath(name).c_str(), cut), 0);
        // The last byte is file offset 16383, in a page wholly past the end for each of the cuts,
        // so this read is sure to be the touch that needs mending.
        EXPECT_EQ(bytes[kSize - 1], 0); // past the cut: zero, and no SIGBUS
        // Data bytes that survive: a cut at 9096 keeps 9096 - 4096 = 5000, so bytes[4999] must
        // still be 0xab; the other three cuts keep none.
        const std::size_t kept = cut > 4096 ? static_cast<std::size_t>(cut) - 4096 : 0;
        EXPECT_EQ(kept > 0 ? bytes[kept - 1] : 0, kept > 0 ? 0xab : 0);
        // Written after the mending, to be read back through a second opener below: that proves
        // the view still writes to the shared file and not to a private copy.
        bytes[kSize - 1] = 7;
        ASSERT_TRUE(v.takeCutReport(text));
        EXPECT_EQ(text, name + " was cut short by another process; its size is restored, and what it held "
                               "past the cut is lost");
        EXPECT_FALSE(v.takeCutReport(text)); // once per cut
        EXPECT_FALSE(v.isCutOff());
        EXPECT_EQ(std::filesystem::file_size(objectPath(name)), 4096 + kSize);
        // The header is whole again: another opener shares the mended bytes.
        jx::os::SharedSection again;
        jx::os::SectionView seen;
        ASSERT_TRUE(jx::test::keepText(again.createOrOpen(name, kSize), error) && jx::test::keepText(again.map(0, seen), error)) << error;
        EXPECT_EQ(again.creation(), Creation::OpenedExisting);
        EXPECT_EQ(static_cast<unsigned char*>(seen.data())[kSize - 1], 7);
    }
}

// The same for a mutex, whose word lives in the header page.
TEST_F(SharedSectionTest, ACutMutexFileIsMendedAtTheFirstTouch)
{
    std::string error;
    jx::os::NamedMutex m;
    ASSERT_TRUE(jx::test::succeeded(m.createOrOpen("cutmtx")));
    // Takes the whole header away, the mutex's word included, while m still has it mapped; the
    // lock below is then the first touch.
    ASSERT_EQ(::truncate(objectPath("cutmtx").c_str(), 0), 0);
    EXPECT_EQ(jx::test::keepText(m.lock(1000), error).status, jx::os::WaitStatus::Signalled) << error;
    // Has to come before the other handle's lock, which would otherwise find the mutex owned
    // through m.
    EXPECT_TRUE(jx::test::succeeded(m.unlock()));
    jx::os::NamedMutex other;
    ASSERT_TRUE(jx::test::succeeded(other.createOrOpen("cutmtx")));
    // The restored header must pass an opener's checks, and the object must still count as held by
    // m; a new one here would leave two mutexes under one name.
    EXPECT_EQ(other.creation(), Creation::OpenedExisting);
    EXPECT_EQ(jx::test::keepText(other.lock(1000), error).status, jx::os::WaitStatus::Signalled) << error;
    EXPECT_TRUE(jx::test::succeeded(other.unlock()));
}
