// FuzzTempFolder.h: a private temporary folder for one fuzz process, removed at exit,
// and the helpers the HTTP targets share to describe what they parsed.
// One thread (libFuzzer's).
#pragma once
#include "core/io/http/JxHttpMessage.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace jx::fuzz {

// Made on first use; its destructor removes it when the process exits.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "jx_fuzz_http_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        path_ = pattern;
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

inline const std::string& tempFolder()
{
    static const TempFolder folder;
    return folder.path();
}

inline std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec)) {
        if (!entry.is_directory())
            out.push_back(entry.path().string());
    }
    return out;
}

inline std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Everything about the parts but where their files lie (two readers name them apart).
inline std::string describeParts(const std::vector<JxHttpMultipartPart>& parts, const JxHttpHeaders& fields)
{
    std::string out;
    for (const JxHttpMultipartPart& p : parts) {
        out += "part " + p.name + "|" + p.fileName + "|" + p.contentType + "|" + std::to_string(p.size) + "|" +
               (p.storedInFile ? "file:" + fileText(p.tempFilePath) : "mem:" + p.data.toStdString()) +
               (p.isFile ? "|isFile" : "") + "\n";
        for (const auto& [k, v] : p.headers)
            out += "  " + k + "=" + v + "\n";
    }
    for (const auto& [k, v] : fields)
        out += "field " + k + "=" + v + "\n";
    return out;
}

} // namespace jx::fuzz
