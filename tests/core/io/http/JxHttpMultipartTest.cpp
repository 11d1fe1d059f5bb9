/*
 * Tests multipart/form-data parsing along three paths: a body already held in memory, a body
 * streamed through JxHttpParser, and JxHttpMultipartReader used directly. One table of cases feeds
 * the first two, and the streamed path repeats each case with the body cut in different ways,
 * since the result must not depend on where the pieces end. Streamed file parts go to temporary
 * files, so the tests also track who owns those files: the reader or parser removes them on
 * failure or destruction, while an emitted request keeps its files until removePartFiles is
 * called. Every fixture works in its own temporary folder.
 */
#include "core/io/http/JxHttpMultipart.h"

#include "core/io/http/JxHttpMultipartReader.h"
#include "core/io/http/JxHttpParser.h"

#include "support/JxFileSizeLimit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

using jx::JxByteArray;
using jx::JxHttpHeaders;
using jx::JxHttpLimits;
using jx::JxHttpMultipartPart;
using jx::JxHttpMultipartReader;
using jx::JxHttpParser;
using jx::JxHttpRequest;
namespace fs = std::filesystem;
namespace http = jx::http;

// The case tables leave trailing fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// Binary mode keeps CR and LF bytes as they are for exact comparison. A path that cannot be opened
// yields an empty string, which shows up as a mismatch wherever data is expected.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// With the error code, a folder that does not exist gives an empty list instead of an exception,
// so a body that fails before any folder is made also counts as leaving no files. The listing
// order is unspecified, so callers compare counts or lists of one.
std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        out.push_back(entry.path().string());
    return out;
}

class TempFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "jx_multipart_XXXXXX").string();
        // mkdtemp writes the final name over the X characters in place, so it needs a mutable
        // buffer, and folder_ can be set only after it succeeds.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override
    {
        // The error code overload keeps a failed cleanup from throwing out of the teardown.
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    std::string folder_;
};

// Builds one part for the boundary b. Each line in extra must bring its own CR LF, since the blank
// line that ends the headers follows directly. The final CR LF belongs to the next delimiter and
// is not part of the data.
std::string part(const std::string& disposition, const std::string& data, const std::string& extra = "")
{
    return "--b\r\nContent-Disposition: " + disposition + "\r\n" + extra + "\r\n" + data + "\r\n";
}
// Starts without CR LF because part() already ends with one. On its own it is a body with no
// parts.
const std::string kEnd = "--b--\r\n";

struct ExpectedPart {
    std::string name;
    std::string fileName;
    std::string data;
    bool isFile = false;
};

// One row serves both readers. A row with an error expects no request from the streamed run, so
// its parts and fields stay empty.
struct MultipartCase {
    const char* name;
    std::string body;
    std::vector<ExpectedPart> parts;
    JxHttpHeaders fields;
    std::string error;                // streamed; empty when the body is good
    const char* wholeError = nullptr; // the whole-body reader's, when it differs; "-" skips
    // A plain function pointer, so only lambdas without captures fit. It changes the limits after
    // the fixture has set its own.
    void (*tune)(JxHttpLimits&) = nullptr;
    std::string contentType = "multipart/form-data; boundary=b";
};

// Test names show the case's name, not its bytes.
void PrintTo(const MultipartCase& c, std::ostream* os) { *os << c.name; }

// The names f0, f1 and so on are all different, so the field map must end up with exactly n
// entries and a lost part cannot hide behind a repeated name.
std::string manyParts(int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += part("form-data; name=\"f" + std::to_string(i) + "\"", "v");
    return out + kEnd;
}

std::vector<ExpectedPart> manyExpected(int n)
{
    std::vector<ExpectedPart> out;
    for (int i = 0; i < n; ++i)
        out.push_back({"f" + std::to_string(i), "", "v"});
    return out;
}

JxHttpHeaders manyFields(int n)
{
    JxHttpHeaders out;
    for (int i = 0; i < n; ++i)
        out["f" + std::to_string(i)] = "v";
    return out;
}

void fieldLimit10(JxHttpLimits& l) { l.maxMultipartFieldBytes = 10; }

std::vector<MultipartCase> multipartCases()
{
    // The data is full of near misses: CR LF and one dash begin like the separator CR LF - - b but
    // do not complete it. The data even ends in such a start, directly before the real separator,
    // so bytes held back as a possible match must be given back as data.
    const std::string file = part("form-data; name=\"up\"; filename=\"a.bin\"", "file\r\n-b-\r\n-",
                                  "Content-Type: application/octet-stream\r\n");
    // Limits are tested on both sides of the edge: 256 parts pass and 257 fail, and with the field
    // limit lowered to 10 a field of 10 bytes passes and one of 11 fails. A file of 11 bytes
    // passes under that same limit, since it binds fields only.
    return {
        {"FieldsAndFile", part("form-data; name=\"a\"", "1") + file + part("form-data; name=b", "two") + kEnd,
         {{"a", "", "1"}, {"up", "a.bin", "file\r\n-b-\r\n-", true}, {"b", "", "two"}},
         {{"a", "1"}, {"b", "two"}}},
        {"LeadingCrLf", "\r\n" + part("form-data; name=a", "1") + kEnd, {{"a", "", "1"}}, {{"a", "1"}}},
        {"OtherPreamble", "x\r\n" + part("form-data; name=a", "1") + kEnd, {}, {}, "Malformed multipart boundary"},
        {"QuotedBoundary", part("form-data; name=a", "1") + kEnd, {{"a", "", "1"}}, {{"a", "1"}}, "", nullptr,
         nullptr, "Multipart/Form-Data; charset=utf-8; Boundary=\"b\""},
        {"NoBoundary", part("form-data; name=a", "1") + kEnd, {}, {}, "Missing multipart boundary", nullptr, nullptr,
         "multipart/form-data"},
        {"EmptyFileNameIsField", part("form-data; name=a; filename=\"\"", "1") + kEnd, {{"a", "", "1"}}, {{"a", "1"}}},
        {"RepeatedNameKeepsLast", part("form-data; name=x", "1") + part("form-data; name=x", "2") + kEnd,
         {{"x", "", "1"}, {"x", "", "2"}}, {{"x", "2"}}},
        {"EmptyData", part("form-data; name=a", "") + kEnd, {{"a", "", ""}}, {{"a", ""}}},
        {"EpilogueIgnored", part("form-data; name=a", "1") + "--b--\r\ntrailing junk", {{"a", "", "1"}}, {{"a", "1"}}},
        {"NoParts", kEnd, {}, {}},
        {"Parts256", manyParts(256), manyExpected(256), manyFields(256)},
        {"Parts257", manyParts(257), {}, {}, "Too many multipart parts"},
        {"FieldAtLimit", part("form-data; name=a", std::string(10, 'f')) + kEnd, {{"a", "", std::string(10, 'f')}},
         {{"a", std::string(10, 'f')}}, "", nullptr, fieldLimit10},
        {"FieldOverLimit", part("form-data; name=a", std::string(11, 'f')) + kEnd, {}, {},
         "Multipart form field too large", "-", fieldLimit10},
        {"FileNotBoundByFieldLimit", part("form-data; name=a; filename=f", std::string(11, 'f')) + kEnd,
         {{"a", "f", std::string(11, 'f'), true}}, {}, "", nullptr, fieldLimit10},
        // A finished file and one being written when the body turns bad: neither stays.
        {"FailsMidFile",
         file + "--b\r\nContent-Disposition: form-data; name=c; filename=d\r\n\r\n" + std::string(300, 'd') +
             "\r\n--bXY",
         {}, {}, "Malformed multipart boundary delimiter"},
        {"EndsInsideFile", part("form-data; name=a; filename=f", "abc") + "--b", {}, {}, "Incomplete multipart body",
         "Malformed multipart boundary delimiter"},
        {"EndsBeforeClosing", file, {}, {}, "Incomplete multipart body", "-"},
        {"MissingDisposition", "--b\r\nX-A: 1\r\n\r\nv\r\n" + kEnd, {}, {},
         "Missing Content-Disposition in multipart part"},
        {"UnsupportedDisposition", part("attachment; name=a", "1") + kEnd, {}, {},
         "Unsupported multipart Content-Disposition"},
        {"MalformedPartHeader", "--b\r\nContent-Disposition: form-data\r\nnocolon\r\n\r\nv\r\n" + kEnd, {}, {},
         "Malformed multipart part header"},
        {"PartHeadersTooLarge", part("form-data; name=a", "1", "X-Pad: " + std::string(40, 'p') + "\r\n") + kEnd, {},
         {}, "Multipart part headers too large", nullptr,
         [](JxHttpLimits& l) { l.maxMultipartPartHeaderBytes = 40; }},
        {"BadDelimiterTail", "--bXY" + kEnd, {}, {}, "Malformed multipart boundary delimiter"},
    };
}

class JxHttpMultipartTest : public TempFolder, public ::testing::WithParamInterface<MultipartCase> {
protected:
    JxHttpLimits limits() const
    {
        JxHttpLimits l;
        l.streamMultipart = true;
        // The subfolder does not exist yet, so the parser has to create it. Nothing else is put
        // there, which lets the tests count its entries as part files.
        l.multipartTempDir = folder_ + "/parts";
        if (GetParam().tune)
            GetParam().tune(l);
        return l;
    }

    // Fields are held in memory on both paths. Only a file part that was streamed has empty data
    // and an absolute temp path, yet its size must still be the full length of the data.
    void expectParts(const std::vector<JxHttpMultipartPart>& got, bool streamed)
    {
        const auto& expected = GetParam().parts;
        // Stops here when the counts differ, because the loop below indexes both lists by the same
        // position.
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE("part " + std::to_string(i));
            EXPECT_EQ(got[i].name, expected[i].name);
            EXPECT_EQ(got[i].fileName, expected[i].fileName);
            EXPECT_EQ(got[i].isFile, expected[i].isFile);
            EXPECT_EQ(got[i].size, expected[i].data.size());
            const bool inFile = streamed && expected[i].isFile;
            EXPECT_EQ(got[i].storedInFile, inFile);
            if (inFile) {
                EXPECT_TRUE(got[i].data.isEmpty());
                EXPECT_TRUE(fs::path(got[i].tempFilePath).is_absolute());
                EXPECT_EQ(readFile(got[i].tempFilePath), expected[i].data);
            } else {
                EXPECT_EQ(got[i].data.toStdString(), expected[i].data);
            }
        }
    }

    // Streams the body through a parser in the given pieces and checks the outcome and
    // the files left behind.
    void runStreamed(const std::vector<std::string>& bodyPieces)
    {
        const MultipartCase& c = GetParam();
        std::size_t total = 0;
        for (const auto& p : bodyPieces)
            total += p.size();
        std::vector<std::string> pieces = bodyPieces;
        // The head is a piece of its own, so every body piece reaches the parser in a separate
        // feed. Content-Length is the sum of the body pieces, so the request is complete only with
        // the last one.
        pieces.insert(pieces.begin(), "POST /up HTTP/1.1\r\nHost: h\r\nContent-Type: " + c.contentType +
                                          "\r\nContent-Length: " + std::to_string(total) + "\r\n\r\n");
        std::vector<JxHttpRequest> requests;
        int status = 0;
        std::string message;
        {
            JxHttpParser parser;
            parser.setLimits(limits());
            for (const std::string& piece : pieces) {
                std::vector<JxHttpRequest> got;
                const bool ok = parser.feed(piece, got);
                for (auto& r : got)
                    requests.push_back(std::move(r));
                // Feeding ends at the first error. The status and message are copied out because
                // the parser does not live past this block.
                if (!ok) {
                    status = parser.errorStatus();
                    message = parser.errorMessage();
                    break;
                }
            }
            EXPECT_EQ(message, c.error);
            if (!c.error.empty()) {
                EXPECT_EQ(status, 400);
                EXPECT_TRUE(requests.empty());
                // Checked while the parser is still alive: the failure itself must remove the
                // files, without waiting for the destructor.
                EXPECT_TRUE(filesIn(folder_ + "/parts").empty()) << "a failed body left files";
                return;
            }
            ASSERT_EQ(requests.size(), 1u);
        }
        // The parser is gone: the emitted request's files stay until they are removed.
        const JxHttpRequest& r = requests[0];
        EXPECT_TRUE(r.isMultipart);
        EXPECT_TRUE(r.body.isEmpty());
        expectParts(r.multipartParts, true);
        EXPECT_EQ(r.formFields, c.fields);
        std::size_t fileParts = 0;
        for (const auto& p : c.parts)
            fileParts += p.isFile ? 1 : 0;
        // Each file part has exactly one file and fields have none.
        EXPECT_EQ(filesIn(folder_ + "/parts").size(), fileParts);
        http::removePartFiles(r);
        EXPECT_TRUE(filesIn(folder_ + "/parts").empty());
    }
};

TEST_P(JxHttpMultipartTest, WholeBodyReader)
{
    const MultipartCase& c = GetParam();
    JxHttpRequest request;
    request.headers["content-type"] = c.contentType;
    request.body = JxByteArray(c.body);
    std::string error;
    const bool ok = request.parseMultipart(limits(), error);
    // The two readers may word the same fault differently. A body that stops right after "--b" is
    // incomplete to the streamed parser, which could still be given more, but a malformed
    // delimiter to the reader that has the whole body.
    const std::string expectedError = c.wholeError ? c.wholeError : c.error;
    if (expectedError == "-")
        return;
    EXPECT_EQ(ok, expectedError.empty());
    EXPECT_EQ(error, expectedError);
    if (!ok)
        return;
    EXPECT_TRUE(request.isMultipart);
    expectParts(request.multipartParts, false);
    EXPECT_EQ(request.formFields, c.fields);
}

TEST_P(JxHttpMultipartTest, StreamedWhole)
{
    runStreamed({GetParam().body});
}

TEST_P(JxHttpMultipartTest, StreamedOneByteAtATime)
{
    std::vector<std::string> pieces;
    for (const char c : GetParam().body)
        pieces.emplace_back(1, c);
    runStreamed(pieces);
}

TEST_P(JxHttpMultipartTest, StreamedCutAnywhere)
{
    const std::string& body = GetParam().body;
    // A body of n bytes is parsed n - 1 times here, so the cost grows with the square of its
    // length. Long bodies such as Parts256 are left to the other streamed tests.
    if (body.size() > 1000)
        GTEST_SKIP() << "covered whole and byte by byte";
    for (std::size_t cut = 1; cut < body.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        runStreamed({body.substr(0, cut), body.substr(cut)});
        // One bad cut is enough; going on would bury the first report under those of the later
        // cuts.
        if (HasFailure())
            return;
    }
}

// Pieces longer than a separator: the parser hands part data on from each piece and
// holds back only what may begin a separator.
TEST_P(JxHttpMultipartTest, StreamedInEvenPieces)
{
    const std::string& body = GetParam().body;
    // The separator CR LF - - b is 5 bytes long. The steps 5, 8, 13 and 64 make the piece edges
    // fall at different places within it and within the part headers.
    for (const std::size_t step : {5u, 8u, 13u, 64u}) {
        SCOPED_TRACE("pieces of " + std::to_string(step));
        std::vector<std::string> pieces;
        for (std::size_t at = 0; at < body.size(); at += step)
            pieces.push_back(body.substr(at, step));
        runStreamed(pieces);
        if (HasFailure())
            return;
    }
}

// The case name becomes part of the test name, so it must be unique in the table and made of
// letters and digits, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Cases, JxHttpMultipartTest, ::testing::ValuesIn(multipartCases()),
                         [](const auto& info) { return std::string(info.param.name); });

using JxHttpMultipartReaderTest = TempFolder;

TEST_F(JxHttpMultipartReaderTest, NeverReusesAnExistingFileName)
{
    // The reader's names are predictable (its address and a counter): an existing file,
    // such as another reader's part still owned by a session, or a planted link, must be
    // skipped, never truncated or followed.
    JxHttpMultipartReader reader;
    JxHttpLimits limits;
    limits.streamMultipart = true;
    std::string error;
    ASSERT_TRUE(reader.begin("b", limits, folder_, error)) << error;
    // Rebuilds the names the reader will try from its address. Number 0 is then taken by a regular
    // file and number 1 by a link to the victim file, so the two parts must land on 2 and 3.
    const std::string prefix =
        folder_ + "/multipart_" + std::to_string(reinterpret_cast<std::uintptr_t>(&reader)) + "_";
    { std::ofstream(prefix + "0.part") << "keep"; }
    { std::ofstream(folder_ + "/victim") << "victim"; }
    fs::create_symlink(folder_ + "/victim", prefix + "1.part");

    const std::string body = part("form-data; name=a; filename=x", "one") + part("form-data; name=b; filename=y", "two") + kEnd;
    reader.append(body.data(), body.size());
    ASSERT_TRUE(reader.process(error)) << error;
    ASSERT_EQ(reader.state(), JxHttpMultipartReader::State::Done);
    std::vector<JxHttpMultipartPart> parts = reader.takeParts();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].tempFilePath, prefix + "2.part");
    EXPECT_EQ(parts[1].tempFilePath, prefix + "3.part");
    EXPECT_EQ(readFile(parts[0].tempFilePath), "one");
    EXPECT_EQ(readFile(parts[1].tempFilePath), "two");
    EXPECT_EQ(readFile(prefix + "0.part"), "keep");
    EXPECT_EQ(readFile(folder_ + "/victim"), "victim");
    // The part file may be read and written by its owner alone, as uploads can hold private data.
    // The mask leaves out the special mode bits.
    EXPECT_EQ(fs::status(parts[0].tempFilePath).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // The counter survives a reset: the next body's names are new as well.
    ASSERT_TRUE(reader.begin("b", limits, folder_, error));
    const std::string next = part("form-data; name=c; filename=z", "three") + kEnd;
    reader.append(next.data(), next.size());
    ASSERT_TRUE(reader.process(error)) << error;
    ASSERT_EQ(reader.parts().size(), 1u);
    EXPECT_EQ(reader.parts()[0].tempFilePath, prefix + "4.part");
}

TEST_F(JxHttpMultipartReaderTest, TempFolderIsMadeAbsoluteByText)
{
    // Relative, with dot segments and far beyond 260 characters: the folder is built
    // from the text and created with its parents.
    const fs::path cwd = fs::current_path();
    // The "x/.." pair cancels out in the text, so no folder x has to exist for the path to work.
    std::string deep = fs::relative(folder_, cwd).string() + "/x/../";
    for (int i = 0; i < 6; ++i)
        deep += std::string(60, 'd') + "/";
    JxHttpMultipartReader reader;
    JxHttpLimits limits;
    limits.streamMultipart = true;
    std::string error;
    ASSERT_TRUE(reader.begin("b", limits, deep, error)) << error;
    const std::string expected = (cwd / deep).lexically_normal().string();
    // The expected path keeps the trailing slash of deep through normalization, while
    // tempDirectory() comes without one, hence the added slash.
    EXPECT_EQ(reader.tempDirectory() + "/", expected);
    // The six names of 60 characters already make 360, whatever the length of the folder above
    // them.
    EXPECT_GT(reader.tempDirectory().size(), 260u);
    EXPECT_TRUE(fs::is_directory(reader.tempDirectory()));
    const std::string body = part("form-data; name=a; filename=x", "data") + kEnd;
    reader.append(body.data(), body.size());
    ASSERT_TRUE(reader.process(error)) << error;
    ASSERT_EQ(reader.parts().size(), 1u);
    EXPECT_EQ(fs::path(reader.parts()[0].tempFilePath).parent_path().string(), reader.tempDirectory());
    EXPECT_EQ(readFile(reader.parts()[0].tempFilePath), "data");
}

TEST_F(JxHttpMultipartReaderTest, DestructionRemovesUnclaimedFiles)
{
    std::string error;
    JxHttpLimits limits;
    limits.streamMultipart = true;
    {
        JxHttpMultipartReader reader;
        ASSERT_TRUE(reader.begin("b", limits, folder_, error));
        // The first part is complete and the second stops in the middle of its data with no
        // delimiter after it. The reader then holds one finished file and one still being written,
        // and its destructor has to remove both.
        const std::string body = part("form-data; name=a; filename=x", "one") + "--b\r\nContent-Disposition: "
                                 "form-data; name=c; filename=y\r\n\r\nhalf";
        reader.append(body.data(), body.size());
        ASSERT_TRUE(reader.process(error)) << error;
        EXPECT_TRUE(reader.inPart());
        EXPECT_EQ(filesIn(folder_).size(), 2u);
    }
    EXPECT_TRUE(filesIn(folder_).empty());
}

TEST_F(JxHttpMultipartReaderTest, FailsForeverAfterAFailure)
{
    JxHttpMultipartReader reader;
    JxHttpLimits limits;
    std::string error;
    EXPECT_FALSE(reader.begin("", limits, folder_, error));
    EXPECT_EQ(error, "Missing multipart boundary");
    // A failed begin does not spoil the reader: a later begin with a usable boundary starts it
    // afresh.
    ASSERT_TRUE(reader.begin("b", limits, folder_, error));
    // Six bytes are more than "--b" needs, even with a CR LF before it, so the reader can reject
    // the start without waiting for more input.
    reader.append("xxxxxx", 6);
    EXPECT_FALSE(reader.process(error));
    EXPECT_EQ(error, "Malformed multipart boundary");
    // Only the first failure names its cause. Calling process again gives the general message, and
    // the state stays Failed.
    EXPECT_FALSE(reader.process(error));
    EXPECT_EQ(error, "Malformed multipart body");
    EXPECT_EQ(reader.state(), JxHttpMultipartReader::State::Failed);
}

class JxHttpParserStreamingTest : public TempFolder {
protected:
    JxHttpLimits limits() const
    {
        JxHttpLimits l;
        l.streamMultipart = true;
        l.multipartTempDir = folder_;
        return l;
    }
    // Content-Length is exact, so two of these strings joined together read as two requests on one
    // connection.
    static std::string request(const std::string& body)
    {
        return "POST /up HTTP/1.1\r\nHost: h\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    const std::string fileBody_ = part("form-data; name=a; filename=x", std::string(1000, 'x')) + kEnd;
};

TEST_F(JxHttpParserStreamingTest, DestroyedMidBodyLeavesNoFile)
{
    {
        JxHttpParser parser;
        parser.setLimits(limits());
        std::vector<JxHttpRequest> out;
        const std::string bytes = request(fileBody_);
        // The body ends with 9 bytes of CR LF and closing delimiter, so leaving off 20 also
        // withholds 11 bytes of data. The parser stops inside the file part after 989 of its 1000
        // bytes, with the file already created.
        ASSERT_TRUE(parser.feed(bytes.substr(0, bytes.size() - 20), out));
        EXPECT_EQ(filesIn(folder_).size(), 1u);
    }
    EXPECT_TRUE(filesIn(folder_).empty());
}

TEST_F(JxHttpParserStreamingTest, ChunkedStreamedBody)
{
    JxHttpParser parser;
    parser.setLimits(limits());
    std::string chunked = "POST /up HTTP/1.1\r\nHost: h\r\nContent-Type: multipart/form-data; boundary=b\r\n"
                          "Transfer-Encoding: chunked\r\n\r\n";
    for (std::size_t at = 0; at < fileBody_.size(); at += 100) {
        const std::string piece = fileBody_.substr(at, 100);
        char size[16];
        // Chunk sizes are written in hex. The body is 1068 bytes, which makes ten chunks of 100
        // (64 in hex) and a last one of 68 (44 in hex), so chunk edges fall in the middle of the
        // file data.
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        chunked += size + piece + "\r\n";
    }
    // The chunk of size zero and the empty line end the body; without them the request would not
    // be complete.
    chunked += "0\r\n\r\n";
    std::vector<JxHttpRequest> out;
    ASSERT_TRUE(parser.feed(chunked, out)) << parser.errorMessage();
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].multipartParts.size(), 1u);
    EXPECT_EQ(readFile(out[0].multipartParts[0].tempFilePath), std::string(1000, 'x'));
    http::removePartFiles(out[0]);
}

TEST_F(JxHttpParserStreamingTest, ErrorInALaterRequestKeepsEarlierFiles)
{
    // A finished request's files are its own: the parser's later error removes only the
    // files of the body it was reading.
    JxHttpParser parser;
    parser.setLimits(limits());
    std::vector<JxHttpRequest> out;
    // Both requests arrive in one feed. It returns false for the bad delimiter in the second one,
    // yet the first has already been placed in out, so callers must look at out even after a
    // failure.
    EXPECT_FALSE(parser.feed(request(fileBody_) + request(part("form-data; name=a; filename=y", "z") + "--bXY"), out));
    EXPECT_EQ(parser.errorMessage(), "Malformed multipart boundary delimiter");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(filesIn(folder_), std::vector<std::string>{out[0].multipartParts[0].tempFilePath});
    http::removePartFiles(out[0]);
    EXPECT_TRUE(filesIn(folder_).empty());
}

TEST_F(JxHttpParserStreamingTest, TempFolderThatCannotBeMadeIs500)
{
    { std::ofstream(folder_ + "/file") << "x"; }
    JxHttpLimits l = limits();
    // A regular file stands where a parent folder is needed, so creating the folder must fail. The
    // status is 500, not the 400 of a malformed body, because the client did nothing wrong.
    l.multipartTempDir = folder_ + "/file/sub";
    JxHttpParser parser;
    parser.setLimits(l);
    std::vector<JxHttpRequest> out;
    EXPECT_FALSE(parser.feed(request(fileBody_), out));
    EXPECT_EQ(parser.errorStatus(), 500);
    EXPECT_EQ(parser.errorMessage(), "Unable to create multipart temp directory");
}

// A part file that cannot be written for want of space is the server's failure: 507, the
// cause named (a file size limit stands in for a full disk), and no file left.
TEST_F(JxHttpParserStreamingTest, PartFileOutOfSpaceIs507WithTheCause)
{
    JxHttpParser parser;
    parser.setLimits(limits());
    std::vector<JxHttpRequest> out;
    bool fed = true;
    {
        // The limit of 100 bytes is well below the 1000 bytes of file data, so the write fails
        // partway. The block confines the limit to the feed, and the checks run after it has
        // ended.
        jx::test::JxFileSizeLimit limit(100);
        ASSERT_TRUE(limit.active());
        fed = parser.feed(request(fileBody_), out);
    }
    EXPECT_FALSE(fed);
    EXPECT_EQ(parser.errorStatus(), 507);
    EXPECT_EQ(parser.errorMessage(), "Unable to write multipart file data: write failed: EFBIG (File too large)");
    EXPECT_EQ(jx::http::reasonPhraseForStatus(507), "Insufficient Storage");
    EXPECT_TRUE(out.empty());
}

TEST_F(JxHttpParserStreamingTest, BufferedWhenStreamingIsOff)
{
    JxHttpLimits l = limits();
    l.streamMultipart = false;
    JxHttpParser parser;
    parser.setLimits(l);
    std::vector<JxHttpRequest> out;
    ASSERT_TRUE(parser.feed(request(fileBody_), out));
    ASSERT_EQ(out.size(), 1u);
    // With streaming off the parser passes the raw body on and writes no file. Parsing happens
    // when parseMultipart is called, and the file part's data then stays in memory.
    EXPECT_FALSE(out[0].isMultipart);
    EXPECT_EQ(out[0].body.toStdString(), fileBody_);
    EXPECT_TRUE(filesIn(folder_).empty());
    std::string error;
    ASSERT_TRUE(out[0].parseMultipart(l, error)) << error;
    ASSERT_EQ(out[0].multipartParts.size(), 1u);
    EXPECT_EQ(out[0].multipartParts[0].data.toStdString(), std::string(1000, 'x'));
}

TEST(JxHttpMultipartRulesTest, ContentTypeParameters)
{
    struct Case {
        const char* value;
        const char* boundary;
    };
    // The media type must match in full, ignoring case, so form-datax has no boundary. White space
    // around the parameter and its = is ignored, and a pair of quotes is removed while a single
    // quote is kept as the value. When the parameter is repeated the last one wins, so boundary=1;
    // boundary=2 gives 2.
    const Case cases[] = {
        {"multipart/form-data; boundary=abc", "abc"},
        {" Multipart/Form-Data ;BOUNDARY = \"a b\" ", "a b"},
        {"multipart/form-data; boundary=\"\"", ""},
        {"multipart/form-data; boundary=\"", "\""},
        {"multipart/form-data; =x; boundary=1; boundary=2", "2"},
        {"multipart/form-data", ""},
        {"multipart/form-datax; boundary=a", ""},
        {"text/plain; boundary=a", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(http::multipartBoundary(c.value), c.boundary);
    }
    // Only the type in front of the semicolon decides; the parameters need not be well formed.
    EXPECT_TRUE(http::isMultipartFormData("MULTIPART/FORM-DATA; x"));
    EXPECT_FALSE(http::isMultipartFormData("multipart/mixed"));
}

} // namespace
