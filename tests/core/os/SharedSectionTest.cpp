#include "core/os/SharedSection.h"

#include "OsTestSupport.h"
#include "core/os/NamedEvent.h"
#include "core/os/NamedMutex.h"
#include "core/os/NamedSemaphore.h"

#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sys/wait.h>

namespace {

using jx::os::Creation;
using jx::os::test::Child;

class SharedSectionTest : public jx::os::test::ObjectFolderTest {};

TEST_F(SharedSectionTest, SecondOpenReportsAlreadyExistsAndSharesBytes)
{
    std::string error;
    jx::os::SharedSection a, b;
    ASSERT_TRUE(a.createOrOpen("sec", 22032, error)) << error;
    EXPECT_EQ(a.creation(), Creation::Created);
    ASSERT_TRUE(b.createOrOpen("sec", 100, error)) << error;
    EXPECT_EQ(b.creation(), Creation::OpenedExisting);
    EXPECT_EQ(b.size(), 22032u); // the existing object keeps its size
    jx::os::SectionView va, vb;
    ASSERT_TRUE(a.map(0, va, error)) << error;
    ASSERT_TRUE(b.map(22032, vb, error)) << error;
    const auto* bytes = static_cast<const unsigned char*>(vb.data());
    EXPECT_TRUE(std::all_of(bytes, bytes + vb.size(), [](unsigned char c) { return c == 0; }));
    std::memcpy(static_cast<char*>(va.data()) + 22000, "hello", 5);
    EXPECT_EQ(std::memcmp(static_cast<char*>(vb.data()) + 22000, "hello", 5), 0);
}

TEST_F(SharedSectionTest, ViewLongerThanSectionFails)
{
    std::string error;
    jx::os::SharedSection small, big;
    ASSERT_TRUE(small.createOrOpen("sec", 4192, error)) << error;
    ASSERT_TRUE(big.createOrOpen("sec", 41224, error)) << error;
    jx::os::SectionView view;
    EXPECT_FALSE(big.map(41224, view, error));
    EXPECT_NE(error.find("longer than"), std::string::npos) << error;
    EXPECT_FALSE(view);
    EXPECT_TRUE(big.map(4192, view, error)) << error;
    EXPECT_THROW((void)small.createOrOpen("other", 0, error), std::invalid_argument);
}

TEST_F(SharedSectionTest, LastCloseRemovesNameButViewsKeepItAlive)
{
    std::string error;
    auto a = std::make_unique<jx::os::SharedSection>();
    ASSERT_TRUE(a->createOrOpen("sec", 64, error)) << error;
    jx::os::SectionView view;
    ASSERT_TRUE(a->map(0, view, error)) << error;
    static_cast<char*>(view.data())[0] = 7;
    a.reset();
    ASSERT_TRUE(std::filesystem::exists(objectPath("sec")));
    {
        jx::os::SharedSection again;
        ASSERT_TRUE(again.createOrOpen("sec", 64, error)) << error;
        EXPECT_EQ(again.creation(), Creation::OpenedExisting);
    }
    view.unmap();
    EXPECT_FALSE(std::filesystem::exists(objectPath("sec")));
    jx::os::SharedSection fresh;
    ASSERT_TRUE(fresh.createOrOpen("sec", 64, error)) << error;
    EXPECT_EQ(fresh.creation(), Creation::Created);
}

TEST_F(SharedSectionTest, NameTakenByAnotherKindFailsCreation)
{
    std::string error;
    jx::os::NamedEvent ev;
    ASSERT_TRUE(ev.createOrOpen("name", jx::os::EventReset::Auto, jx::os::EventState::NotSignalled, error));
    jx::os::SharedSection s;
    EXPECT_FALSE(s.createOrOpen("name", 64, error));
    EXPECT_NE(error.find("already exists as another kind of object (event)"), std::string::npos) << error;
    jx::os::NamedMutex m;
    EXPECT_FALSE(m.createOrOpen("name", error));
    jx::os::NamedSemaphore sem;
    EXPECT_FALSE(sem.createOrOpen("name", 0, 1, error));
    jx::os::NamedEvent same;
    EXPECT_TRUE(same.createOrOpen("name", jx::os::EventReset::Manual, jx::os::EventState::Signalled, error));
}

TEST_F(SharedSectionTest, ConcurrentCreatorsExactlyOneCreates)
{
    constexpr int kCreators = 6;
    std::string error;
    jx::os::NamedEvent gate;
    ASSERT_TRUE(gate.createOrOpen("gate", jx::os::EventReset::Manual, jx::os::EventState::NotSignalled, error));
    Child children[kCreators];
    for (auto& c : children) {
        ASSERT_TRUE(c.start({"race", "gate", "sec"}));
        ASSERT_TRUE(c.expectLine("ready"));
    }
    gate.set();
    int created = 0;
    for (auto& c : children) {
        std::string line;
        ASSERT_TRUE(c.readLine(line));
        ASSERT_TRUE(line == "created" || line == "opened") << line;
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
    ASSERT_TRUE(s.createOrOpen("sec", 4096, error) && s.map(0, v, error)) << error;
    EXPECT_EQ(s.creation(), Creation::OpenedExisting);
    EXPECT_EQ(static_cast<unsigned char*>(v.data())[4095], 171);
}

TEST_F(SharedSectionTest, KilledHolderLeavesNothingTheNextOpenerSees)
{
    Child child;
    ASSERT_TRUE(child.start({"section", "sec", "8192", "171"}));
    ASSERT_TRUE(child.expectLine("created 0"));
    ASSERT_TRUE(child.expectLine("ready"));
    child.kill(SIGKILL);
    int status = 0;
    ASSERT_TRUE(child.wait(status));
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(std::filesystem::exists(objectPath("sec"))); // left behind by the dead

    std::string error;
    jx::os::SharedSection s;
    jx::os::SectionView v;
    ASSERT_TRUE(s.createOrOpen("sec", 4096, error) && s.map(0, v, error)) << error;
    EXPECT_EQ(s.creation(), Creation::Created);
    EXPECT_EQ(s.size(), 4096u);
    const auto* bytes = static_cast<const unsigned char*>(v.data());
    EXPECT_TRUE(std::all_of(bytes, bytes + v.size(), [](unsigned char c) { return c == 0; }));
}

} // namespace
