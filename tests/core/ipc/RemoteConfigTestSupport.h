// RemoteConfigTestSupport.h: what the configuration tests share: a private folder that is
// the current directory meanwhile, JSON in short, the compact text of a value for
// comparing, and whole-file reads and writes.
//   jx::test::ConfigFolder folder;  EXPECT_EQ(compact(json(readText(path))), R"({"a":1})");
// Test thread only (the current directory is the process's).
#pragma once
#include "core/runtime/RuntimeTestSupport.h"
#include "core/types/JxJsonDocument.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdlib.h>
#include <string>

namespace jx::test {

// A fresh folder under /tmp, made the current directory; the old one is current again and
// the folder is gone when the object ends.
class ConfigFolder {
public:
    ConfigFolder()
    {
        char pattern[] = "/tmp/jxcfg-XXXXXX";
        if (::mkdtemp(pattern) != nullptr) {
            path_ = pattern;
            old_ = std::filesystem::current_path();
            std::filesystem::current_path(path_);
        }
    }
    ~ConfigFolder()
    {
        if (path_.empty()) {
            return;
        }
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
        std::filesystem::remove_all(path_, ec);
    }
    ConfigFolder(const ConfigFolder&) = delete;
    ConfigFolder& operator=(const ConfigFolder&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::filesystem::path old_;
};

inline JxJsonValue json(const std::string& text) { return JxJsonDocument::fromJson(JxString(text)).root(); }

// The compact text without the blank the writer puts after a key.
inline std::string compact(const JxJsonValue& v)
{
    std::string s = JxJsonDocument(v).toJson();
    for (std::size_t at = 0; (at = s.find("\": ", at)) != std::string::npos;) {
        s.erase(at + 2, 1);
    }
    return s;
}
inline std::string compact(const JxString& text) { return compact(json(text)); }
inline std::string compact(const char* text) { return compact(json(text)); }

// The whole file, or an empty text when it cannot be read.
inline std::string readText(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Turns the loop for ms milliseconds: for what must not happen meanwhile.
inline void settle(JxCoreApplication& app, int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    (void)spinUntil(app, [&] { return std::chrono::steady_clock::now() >= until; }, ms + 5000);
}

inline void writeText(const std::filesystem::path& p, const std::string& text)
{
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

} // namespace jx::test
