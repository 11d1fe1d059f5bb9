// JxLaunchTraceConfig.h: the launcher's trace settings, a remote object (jxlaunch/trace
// in the launcher's sys) whose four bound values decide where the process logger writes
// and which lines it keeps. They follow the layer files under the configuration root and
// the values peers send, at run time.
//   new jx::launch::JxLaunchTraceConfig(sys, root + "/systemConfig", baseDir, &root);
// Main thread: built there, and its change hook runs there.
#pragma once
#include "core/ipc/JxRemoteObject.h"
#include "core/types/JxString.h"

namespace jx::launch {

class JxLaunchTraceConfig : public JxRemoteObject {
    JX_OBJECT(JxLaunchTraceConfig, JxRemoteObject)

public:
    // Reads the layers under configRoot (when not empty), binds "trace/to_console",
    // "trace/to_file", "trace/file_path" and "trace/filter_regex", and applies them.
    JxLaunchTraceConfig(const JxString& sys, const JxString& configRoot, const JxString& baseDir,
                        JxObject* parent = nullptr);
    ~JxLaunchTraceConfig() override;

    bool toConsole() const noexcept { return toConsole_; }
    bool toFile() const noexcept { return toFile_; }
    const JxString& filePath() const noexcept { return filePath_; }
    const JxString& filterRegex() const noexcept { return filterRegex_; }

private:
    friend struct JxLaunchTraceConfigTestAccess;

    // The default of "trace/file_path": baseDir joined with "log/JxLaunch.log", absolute.
    static JxString defaultFilePath_(const JxString& baseDir);
    // Console, file path, file output (with a path only), message filter: in this order.
    void applyToLogger_();
    void traceChanged_();

    JxString baseDir_;
    bool toConsole_ = true;
    bool toFile_ = false;
    JxString filePath_;
    JxString filterRegex_;
};

} // namespace jx::launch
