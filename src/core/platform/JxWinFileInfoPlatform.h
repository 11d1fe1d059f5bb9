// JxWinFileInfoPlatform.h: small 8-bit file queries used by the settings store.
//   bool there = JxWinFileInfoPlatform::instance().exists(path);
// Any thread: no state. Failures answer false, 0 or the path unchanged.
#pragma once
#include <cstdint>
#include "core/types/JxString.h"

#include <string>

namespace jx {

class JxFileInfoPlatform {
public:
    virtual ~JxFileInfoPlatform() = default;

    virtual bool exists(const JxString& path) const = 0;
    virtual bool isFile(const JxString& path) const = 0;
    virtual bool isDir(const JxString& path) const = 0;
    virtual JxString absolutePath(const JxString& path) const = 0;
    // 0 for a missing file and for a directory.
    virtual std::uint64_t size(const JxString& path) const = 0;
    // In place: every '\' becomes '/', the native separator here.
    virtual void toNativeSeparators(JxString& path) const = 0;
};

class JxWinFileInfoPlatform final : public JxFileInfoPlatform {
public:
    // The process-wide file-information platform.
    static JxFileInfoPlatform& instance();

    bool exists(const JxString& path) const override;
    bool isFile(const JxString& path) const override;
    bool isDir(const JxString& path) const override;
    JxString absolutePath(const JxString& path) const override;
    std::uint64_t size(const JxString& path) const override;
    void toNativeSeparators(JxString& path) const override;
};

} // namespace jx
