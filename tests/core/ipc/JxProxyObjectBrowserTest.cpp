// The browser in one process, over a stub proxy whose candidates, liveness and failures
// the test sets.
#include "core/ipc/JxProxyObjectBrowser.h"

#include "IpcTestSupport.h"
#include "core/ipc/RegistryOps.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/RuntimeTestSupport.h"
#include "support/JxLogCapture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <unistd.h>

using jx::JxPointer;
using jx::JxString;

namespace {

// What the stub proxies answer. Tests change it between scans, and proxies already built see the
// change because they look their pid up on each call.
struct StubState {
    std::vector<JxString> paths;
    std::map<JxString, std::uint32_t> pids; // object path -> serving pid (0 when missing)
    // How many of the next constructions throw; each failure uses one up. failLists does the same
    // for listings.
    int failBuilds = 0;
    int failLists = 0;
    // Counts listings that were asked for, failed ones included, so a test can tell whether a scan
    // took place.
    int lists = 0;
};
// Global because the browser builds the proxies itself and calls the listing as a static function,
// which leaves no way to hand state to either.
StubState stub;

class StubProxy {
public:
    StubProxy(const JxString&, const JxString& objectPath, const JxString&) : path_(objectPath)
    {
        if (stub.failBuilds > 0) {
            --stub.failBuilds;
            throw std::runtime_error("endpoints cannot open");
        }
    }
    // Keyed by the path without the domain: the candidate demo/a is served by the entry a.
    std::uint32_t findRemotePid() const
    {
        const auto it = stub.pids.find(path_);
        return it == stub.pids.end() ? 0 : it->second;
    }
    static std::vector<JxString> listMatchingObjects(const JxString&, bool)
    {
        ++stub.lists;
        if (stub.failLists > 0) {
            --stub.failLists;
            throw std::runtime_error("listing failed");
        }
        return stub.paths;
    }

private:
    JxString path_;
};

using Browser = jx::JxProxyObjectBrowser<StubProxy>;
using Instance = Browser::Instance;

// What the receivers saw, and whether each departing instance was still alive.
struct Events {
    std::vector<std::string> lines;
    // Connects after the browser exists, so arrivals announced during its construction are not
    // recorded. The receivers keep a pointer to this object.
    void attach(Browser& browser)
    {
        jx::JxObject::connect(&browser, &Browser::remoteAppeared, [this](JxPointer<Instance> p) {
            // A deleted instance leaves the pointer null and would be recorded as "+null" or
            // "-null", so a real name proves that it was alive during the signal.
            lines.push_back("+" + std::string(p ? p->objectName() : JxString("null")));
        });
        jx::JxObject::connect(&browser, &Browser::remoteDisappeared, [this](JxPointer<Instance> p) {
            lines.push_back("-" + std::string(p ? p->objectName() : JxString("null")));
        });
    }
};

class JxProxyObjectBrowserTest : public IpcTest {
protected:
    void SetUp() override
    {
        IpcTest::SetUp();
        stub = StubState{};
    }
    // The parent process: a pid that exists while the test runs and is not our own.
    static std::uint32_t live() { return static_cast<std::uint32_t>(::getppid()); }
    static std::vector<std::string> keys(const Browser& b)
    {
        std::vector<std::string> out;
        for (const auto& entry : b.instances()) {
            out.push_back(entry.first);
        }
        return out;
    }
};

} // namespace

TEST_F(JxProxyObjectBrowserTest, ArrivalsThenDeparturesInPathOrder)
{
    jx::JxCoreApplication app;
    stub.paths = {"demo/a", "demo/b"};
    stub.pids = {{"a", live()}, {"b", live()}};
    Browser browser("demo", "*", "tests");
    EXPECT_EQ(keys(browser), (std::vector<std::string>{"a", "b"})); // built during construction
    EXPECT_TRUE(browser.watching());
    Events events;
    events.attach(browser);
    Instance* a = browser.instances().at("a");
    EXPECT_EQ(a->parent(), &browser);
    EXPECT_EQ(a->findRemotePid(), live());

    // Listed out of order on purpose: the arrivals are still expected as c, then d, and ahead of
    // the departures.
    stub.paths = {"demo/c", "demo/b", "demo/d"};
    stub.pids = {{"b", IpcTest::kNoSuchPid}, {"c", live()}, {"d", live()}};
    browser.refresh();
    // b is listed but its process is gone; a is no longer listed.
    EXPECT_EQ(events.lines, (std::vector<std::string>{"+c", "+d", "-a", "-b"}));
    EXPECT_EQ(keys(browser), (std::vector<std::string>{"c", "d"}));

    events.lines.clear();
    browser.refresh(); // nothing changed
    EXPECT_TRUE(events.lines.empty());
}

TEST_F(JxProxyObjectBrowserTest, CandidatesOutsideTheDomainOrPatternAreSkipped)
{
    jx::JxCoreApplication app;
    stub.paths = {"demo/x/a", "demo/y/b", "other/x/c", "demo", "/demo/x/d", "demo//x//e/", "demox/f"};
    // Each path gets a live process, so a candidate can be missing only because of its domain or
    // pattern, not for want of a server.
    for (const char* p : {"x/a", "y/b", "x/c", "x/d", "x/e", "f"}) {
        stub.pids[p] = live();
    }
    Browser browser("demo", "x/*", "tests");
    // x/d and x/e show that candidates are normalised before matching. A bare demo names no
    // object, and demox/f shares only the letters of the domain, not a whole segment.
    EXPECT_EQ(keys(browser), (std::vector<std::string>{"x/a", "x/d", "x/e"}));
    EXPECT_EQ(browser.instances().at("x/e")->objectName(), "x/e");
}

// Candidates are normalised but the domain is taken as given, so one with a stray slash, blank or
// backslash matches nothing, not even paths built from it.
TEST_F(JxProxyObjectBrowserTest, UnnormalisedDomainYieldsNoCandidate)
{
    jx::JxCoreApplication app;
    for (const char* domain : {"/demo", "demo/", " demo", "de\\mo"}) {
        SCOPED_TRACE(domain);
        stub.paths = {JxString(domain) + "/a"};
        stub.pids = {{"a", live()}};
        Browser browser(domain, "*", "tests");
        EXPECT_TRUE(browser.instances().empty());
    }
}

TEST_F(JxProxyObjectBrowserTest, EmptyDomainWatchesNothingAndHoldsNothing)
{
    jx::JxCoreApplication app;
    stub.paths = {"/a"};
    stub.pids = {{"a", live()}};
    Browser browser("", "*", "tests");
    EXPECT_FALSE(browser.watching());
    EXPECT_TRUE(browser.instances().empty());
    // No scan was made at all, so the list is empty because nothing was asked, not because /a was
    // filtered out.
    EXPECT_EQ(stub.lists, 0);
}

TEST_F(JxProxyObjectBrowserTest, DeadOrMissingServerIsNeverAnnounced)
{
    jx::JxCoreApplication app;
    stub.paths = {"demo/dead", "demo/none"};
    stub.pids = {{"dead", IpcTest::kNoSuchPid}};
    Browser browser("demo", "*", "tests");
    Events events;
    events.attach(browser);
    browser.refresh();
    EXPECT_TRUE(browser.instances().empty());
    EXPECT_TRUE(events.lines.empty());
    // Without the check a listed path is enough: dead has a pid that no process owns, none has pid
    // 0, and both are announced.
    browser.requireLiveProcess = false;
    browser.refresh();
    EXPECT_EQ(events.lines, (std::vector<std::string>{"+dead", "+none"}));
}

TEST_F(JxProxyObjectBrowserTest, FailedScanLeavesDiscoveryOn)
{
    jx::JxCoreApplication app;
    LoopWatchdog dog(app);
    jx::test::JxLogCapture log;
    stub.paths = {"demo/a", "demo/b"};
    stub.pids = {{"a", live()}, {"b", live()}};
    // Building goes in listing order, so the single failure hits a, and b must still be followed.
    stub.failBuilds = 1; // a's proxy cannot be built
    Browser browser("demo", "*", "tests");
    EXPECT_EQ(keys(browser), (std::vector<std::string>{"b"}));
    EXPECT_TRUE(log.contains("cannot follow demo/a"));
    Events events;
    events.attach(browser);

    stub.failLists = 1; // the next scan fails as a whole
    browser.refresh();
    EXPECT_TRUE(log.contains("listing failed"));
    EXPECT_EQ(keys(browser), (std::vector<std::string>{"b"}));

    // The next registry change scans again, through the watch.
    const int before = stub.lists;
    jx::ipc::detail::notifyRegistryChangedBestEffort_("demo");
    // The scan count rises before the scan has finished, so the wait also asks for the second
    // instance. No refresh is called here: the notification alone must cause the scan.
    ASSERT_TRUE(spinUntil(app, [&] { return stub.lists > before && browser.instances().size() == 2; }));
    // Only a is new; b was kept through the failed scan and is not announced again.
    EXPECT_EQ(events.lines, (std::vector<std::string>{"+a"}));
}

TEST_F(JxProxyObjectBrowserTest, ReceiverRefreshDuringAScanIsDropped)
{
    jx::JxCoreApplication app;
    stub.paths = {};
    Browser browser("demo", "*", "tests");
    // Listings caused by the refresh inside the receiver. It stays 0 because the outer scan is
    // still running when the signal arrives.
    int inner = 0;
    jx::JxObject::connect(&browser, &Browser::remoteAppeared, [&](JxPointer<Instance>) {
        const int before = stub.lists;
        browser.refresh();
        inner += stub.lists - before;
    });
    stub.paths = {"demo/a"};
    stub.pids = {{"a", live()}};
    browser.refresh();
    EXPECT_EQ(inner, 0);
    EXPECT_EQ(browser.instances().size(), 1u);
}

TEST_F(JxProxyObjectBrowserTest, DestructionDeletesInstancesSilently)
{
    jx::JxCoreApplication app;
    stub.paths = {"demo/a"};
    stub.pids = {{"a", live()}};
    // Declared outside the block so that it outlives the browser and can show that the instance
    // was deleted with it.
    JxPointer<Instance> kept;
    Events events;
    {
        Browser browser("demo", "*", "tests");
        events.attach(browser);
        kept = browser.instances().at("a");
        ASSERT_FALSE(kept.isNull());
    }
    EXPECT_TRUE(kept.isNull());
    EXPECT_TRUE(events.lines.empty());
}
