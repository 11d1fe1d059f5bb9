/*
 * Checks two functions over JSON documents: one accepts or refuses a replacement for the
 * launcher's desired state and fills in a normalized form, the other names the units that differ
 * between two plans. Both are driven by tables whose rows hold JSON text, turned into objects by
 * one shared helper, so a row can be read without following any setup. The replacement rows
 * compare the error text and, when accepted, the whole resulting document. A separate test feeds a
 * normalized result back in and expects it unchanged. No launcher or child process is started.
 */
#include "JxNode/JxLaunch/JxLaunchStateDiff.h"

#include <gtest/gtest.h>

using namespace jx;

namespace {

JxJsonObject parse(const char* text)
{
    JxJsonObject object;
    JxString error;
    // A malformed literal is reported with its text, but the test goes on with whatever the object
    // then holds, so look at this failure before the ones after it.
    EXPECT_TRUE(launch::parseDesiredStateText(text, object, error)) << text << ": " << error;
    return object;
}

// Expected and actual documents both pass through here, so the spacing of a literal does not
// matter and a mismatch prints as readable text.
std::string compact(const JxJsonObject& object)
{
    return launch::jsonValueText(JxJsonValue(object));
}

// Stored with an overridden duration_ms (100, the launcher runs 5000) and an extra key.
constexpr const char* kCurrent =
    R"({"containers":[],"control_api":{"bind":"127.0.0.1","port":8765},"duration_ms":100,"keep":1,)"
    R"("nodes":[{"name":"a","ns":"n"}],"sys":"demo"})";

// A row with an error leaves normalized empty, as the test reads that field only after an
// acceptance.
struct ValidateCase {
    const char* name;
    const char* current;
    const char* next;
    const char* error;      // empty: accepted
    const char* normalized; // compact text when accepted
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of ValidateCase;
// without it a failing row would be printed as raw bytes.
void PrintTo(const ValidateCase& c, std::ostream* out)
{
    *out << c.name;
}

class JxLaunchValidateReplacement : public ::testing::TestWithParam<ValidateCase> {};

TEST_P(JxLaunchValidateReplacement, ChecksAndNormalizes)
{
    const ValidateCase& c = GetParam();
    JxJsonObject normalized;
    // Starts non-empty so that accepted rows, which expect an empty error, also prove that the
    // call clears old text.
    JxString error = "stale";
    // The running sys and duration are passed beside the stored document: kCurrent stores 100
    // while 5000 runs, so a request repeating 100 is refused and one giving 5000 is accepted.
    const bool ok = launch::validateReplacementState(parse(c.current), "demo", 5000, parse(c.next), normalized, error);
    EXPECT_EQ(std::string(error), c.error);
    EXPECT_EQ(ok, *c.error == '\0');
    if (ok) {
        EXPECT_EQ(compact(normalized), compact(parse(c.normalized)));
    }
}

// Differs from kCurrent only in duration_ms, 5000 in place of 100; the extra key "keep" has to
// survive.
const char* const kNormalizedCurrent =
    R"({"containers":[],"control_api":{"bind":"127.0.0.1","port":8765},"duration_ms":5000,"keep":1,)"
    R"("nodes":[{"name":"a","ns":"n"}],"sys":"demo"})";

INSTANTIATE_TEST_SUITE_P(
    Cases, JxLaunchValidateReplacement,
    ::testing::Values(
        ValidateCase{"ControlToken", kCurrent, R"({"control_token":"x"})",
                     "control_token is CLI-only and cannot be mutated through the API", ""},
        ValidateCase{"ApiToken", kCurrent, R"({"control_api":{"token":"x"}})", "control_api token fields are CLI-only",
                     ""},
        ValidateCase{"ApiControlToken", kCurrent, R"({"control_api":{"control_token":"x"}})",
                     "control_api token fields are CLI-only", ""},
        ValidateCase{"ApiPortChange", kCurrent, R"({"control_api":{"bind":"127.0.0.1","port":1}})",
                     "control_api settings are immutable after startup", ""},
        ValidateCase{"ApiAgainstMissing", R"({"sys":"demo"})", R"({"control_api":{"port":1}})",
                     "control_api settings are immutable after startup", ""},
        ValidateCase{"SysChanged", kCurrent, R"({"sys":"other"})", "field 'sys' is immutable after startup", ""},
        // The stored document's own duration is not the one the launcher runs.
        ValidateCase{"StoredDurationRepeated", kCurrent, R"({"duration_ms":100})",
                     "field 'duration_ms' is immutable after startup", ""},
        ValidateCase{"DurationChanged", kCurrent, R"({"duration_ms":"7"})",
                     "field 'duration_ms' is immutable after startup", ""},
        // The "desiredState" of GET state comes back unchanged but for the running values.
        ValidateCase{"RoundTrip", kNormalizedCurrent, kNormalizedCurrent, "", kNormalizedCurrent},
        ValidateCase{"RunningValuesRepeated", kCurrent, kNormalizedCurrent, "", kNormalizedCurrent},
        ValidateCase{"MissingKeysComeFromCurrent", kCurrent, R"({"nodes":[{"name":"a","ns":"n"}]})", "",
                     kNormalizedCurrent},
        ValidateCase{"ApiNotAnObjectKeepsCurrent", kCurrent, R"({"control_api":"x","nodes":[{"name":"a","ns":"n"}]})",
                     "", kNormalizedCurrent},
        ValidateCase{"CommentAdded", kCurrent, R"({"comment":"hi","nodes":[{"name":"a","ns":"n"}]})", "",
                     R"({"comment":"hi","containers":[],"control_api":{"bind":"127.0.0.1","port":8765},)"
                     R"("duration_ms":5000,"keep":1,"nodes":[{"name":"a","ns":"n"}],"sys":"demo"})"},
        ValidateCase{"CommentKeptWhenLeftOut", R"({"comment":"hi","sys":"demo"})", R"({"nodes":[]})", "",
                     R"({"comment":"hi","containers":[],"nodes":[],"sys":"demo"})"},
        // Without a stored duration_ms none is stored; missing arrays become empty ones.
        ValidateCase{"NoStoredDuration", R"({"sys":"demo"})", R"({"duration_ms":5000,"sys":"demo"})", "",
                     R"({"containers":[],"nodes":[],"sys":"demo"})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JxLaunchValidateReplacementRoundTrip, GetStateDocumentIsAFixedPoint)
{
    JxJsonObject normalized;
    JxString error;
    // Asserted, since the second call uses this result both as the current state and as the
    // request.
    ASSERT_TRUE(launch::validateReplacementState(parse(kCurrent), "demo", 5000, parse(R"({"nodes":[]})"), normalized,
                                                 error));
    JxJsonObject again;
    ASSERT_TRUE(launch::validateReplacementState(normalized, "demo", 5000, launch::stripControlToken(normalized),
                                                 again, error))
        << error;
    EXPECT_EQ(compact(again), compact(normalized));
}

// The key is not derived from the spec, so a caller must keep them in step: "node:n/a" goes with
// ns "n" and name "a".
launch::DesiredUnit unit(const char* kind, const char* key, const char* spec)
{
    launch::DesiredUnit u;
    u.kind = kind;
    u.ownerKey = key;
    u.spec = parse(spec);
    return u;
}

// With unchanged false the owner counts as impacted even if its spec is the same in both plans.
launch::DeployArtifact artifact(const char* owner, bool unchanged)
{
    launch::DeployArtifact a;
    a.ownerKey = owner;
    a.unchanged = unchanged;
    return a;
}

TEST(JxLaunchImpactedUnits, Table)
{
    using Plan = std::map<JxString, launch::DesiredUnit>;
    const Plan current = {{"container:c/x", unit("container", "container:c/x", R"({"name":"x","ns":"c"})")},
                          {"node:n/a", unit("node", "node:n/a", R"({"name":"a","ns":"n","opt":1})")},
                          {"node:n/b", unit("node", "node:n/b", R"({"name":"b","ns":"n"})")}};
    // Each plan below is a copy of current with its own edit, so a row's impacted list follows
    // from that edit alone.
    Plan changedA = current;
    changedA["node:n/a"].spec["opt"] = JxJsonValue(2);
    Plan reordered = current;
    reordered["node:n/a"].spec = parse(R"({"opt":1,"ns":"n","name":"a"})");
    Plan comment = current;
    comment["node:n/b"].spec["comment"] = JxJsonValue("ignored by the unit");
    Plan removedX = current;
    removedX.erase("container:c/x");
    // Swaps b for z: b is then found only in the current plan and z only in the next, so the
    // result must draw on both.
    Plan added = current;
    added["node:n/z"] = unit("node", "node:n/z", R"({"name":"z","ns":"n"})");
    added.erase("node:n/b");

    const struct {
        const char* name;
        // A reference, so the plans above must outlive the table.
        const Plan& next;
        std::vector<launch::DeployArtifact> artifacts;
        std::vector<JxString> impacted;
    } cases[] = {
        {"Same", current, {}, {}},
        {"KeyOrderDoesNotMatter", reordered, {}, {}},
        {"OneOptionOfOneNode", changedA, {}, {"node:n/a"}},
        {"AnyKeyOfAnEntry", comment, {}, {"node:n/b"}},
        {"RemovedContainer", removedX, {}, {"container:c/x"}},
        {"RemovedBeforeAdded", added, {}, {"node:n/b", "node:n/z"}},
        {"ChangedFileRestartsItsOwner", current, {artifact("node:n/b", false), artifact("node:n/a", true)}, {"node:n/b"}},
        {"NoRepeats", changedA, {artifact("node:n/a", false), artifact("node:n/b", false), artifact("node:n/b", false)},
         {"node:n/a", "node:n/b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares vectors, so order and repeats count: in NoRepeats, a is named by its spec and a
        // file, b by two files, yet each is expected once.
        EXPECT_EQ(launch::computeImpactedUnits(current, c.next, c.artifacts), c.impacted);
    }
}

} // namespace
