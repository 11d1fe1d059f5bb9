// SnapshotTestSupport.h: what the renderer's tests share: a private temporary folder, a
// program run as a child with its output captured, and the PNG checker's findings.
//   jx::test::TempFolder dir;   auto run = jx::test::runProgram({JX_SNAPSHOT_PROGRAM, dir.path()});
//   auto facts = jx::test::checkPng(dir.path() + "/console_vpn_login.png");
// Test thread only.
#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace jx::test {

// A fresh folder under $TMPDIR (else /tmp), removed with everything in it at the end;
// made writable again first, so a test may take its rights away.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const noexcept { return path_; }

private:
    std::string path_;
};

struct ProgramRun {
    bool started = false;
    bool ended = false;  // false: killed at the time limit
    int exitCode = -1;   // -1 when it did not exit normally
    std::string out;
    std::string err;
};

struct ProgramOptions {
    // Variables set in the child's environment (name, value), and names removed from it.
    std::vector<std::pair<std::string, std::string>> set;
    std::vector<std::string> unset;
    // A file size limit in bytes for the child (0: none); SIGXFSZ is ignored there, so a
    // write past it fails with EFBIG, unless fileSizeSignal leaves the signal's default.
    unsigned long fileSizeLimit = 0;
    bool fileSizeSignal = false;
    // Scaled by JX_TEST_TIME_SCALE.
    std::chrono::milliseconds timeLimit = std::chrono::seconds(60);
};

// argv[0] is the program's path. Waits for the child to end (or kills it at the limit).
ProgramRun runProgram(const std::vector<std::string>& argv, const ProgramOptions& options = {});

// tests/.../png_check.py on the file (and, when given, the BGRX source it must hold):
// its name=value findings; "ok" is "1" when every check passed, else "error" says why.
std::map<std::string, std::string> checkPng(const std::string& png, const std::string& source = {},
                                            int width = 0, int height = 0, int stride = 0);

// A PNG read back with Cairo's reader (libpng), for probing colours.
class DecodedPicture {
public:
    explicit DecodedPicture(const std::string& path);
    ~DecodedPicture();
    DecodedPicture(const DecodedPicture&) = delete;
    DecodedPicture& operator=(const DecodedPicture&) = delete;

    bool valid() const noexcept { return width_ > 0; }
    int width() const noexcept { return width_; }
    int height() const noexcept { return height_; }
    // 0xRRGGBB; 0 outside the picture.
    std::uint32_t at(int x, int y) const;

private:
    void* surface_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

// The whole file, or empty.
std::string readWholeFile(const std::string& path);
void writeWholeFile(const std::string& path, const std::string& bytes);

} // namespace jx::test
