// JxHttpMultipartReader.h: the streaming multipart/form-data reader. Body bytes go in as
// they arrive; parts with a file name are written straight into temporary files, other
// parts are kept in memory.
//   reader.begin(boundary, limits, limits.multipartTempDir, error);
//   reader.append(bytes, size); if (!reader.process(error)) ...;
// One thread at a time (the parser's). Failures give false and the message in error.
#pragma once
#include "core/io/http/JxHttpLimits.h"
#include "core/io/http/JxHttpMessage.h"
#include "core/io/http/JxHttpPartFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace jx {

class JxHttpMultipartReader {
public:
    enum class State { Boundary, PartHeaders, PartBody, Done, Failed };

    JxHttpMultipartReader() = default;
    // Removes the files of the current and finished parts.
    ~JxHttpMultipartReader();
    JxHttpMultipartReader(const JxHttpMultipartReader&) = delete;
    JxHttpMultipartReader& operator=(const JxHttpMultipartReader&) = delete;

    // Resets, then prepares for one body. tempDir empty means "http_multipart_tmp"; with
    // streamMultipart set it is made absolute and created. Fails with "Missing multipart
    // boundary" or "Unable to create multipart temp directory".
    [[nodiscard]] bool begin(const std::string& boundary, const JxHttpLimits& limits, const std::string& tempDir,
                             std::string& error);
    void append(const char* data, std::size_t size);
    // Consumes what the state machine can; false with a message once the body is bad
    // (the state is then Failed, and stays so).
    [[nodiscard]] bool process(std::string& error);
    // append, then process; inside a part's body the bytes that cannot begin a
    // separator go to the part straight from data, not through the buffer.
    [[nodiscard]] bool feed(const char* data, std::size_t size, std::string& error);

    State state() const noexcept { return state_; }
    // The answer a failure calls for: 400 for a bad body; for a part file that could not
    // be made or written, 507 where space ran out (ENOSPC, EDQUOT, EFBIG) and 500
    // otherwise, the message then ending in the call's error.
    int failureStatus() const noexcept { return failureStatus_; }
    bool inPart() const noexcept { return inPart_; }
    const std::vector<JxHttpMultipartPart>& parts() const noexcept { return parts_; }
    const JxHttpHeaders& formFields() const noexcept { return formFields_; }
    const std::string& tempDirectory() const noexcept { return tempDir_; }
    // Hands the finished parts (and the ownership of their files) and fields over.
    std::vector<JxHttpMultipartPart> takeParts();
    JxHttpHeaders takeFormFields();

    // Closes the open file and removes the files of the current and finished parts
    // (failures are ignored); the parts are forgotten.
    void removeFiles();
    // Closes the open file without removing anything and forgets the body; the file
    // counter is kept, so names never repeat within one reader.
    void reset();

private:
    // A part file's failure: the status and the message with the errno's text.
    bool failFile_(std::string& error, const char* message, const char* call, int err);
    // Each step answers whether it consumed or decided something.
    bool stepBoundary_(std::string& error);
    bool stepPartHeaders_(std::string& error);
    bool stepPartBody_(std::string& error);
    [[nodiscard]] bool writeData_(const char* data, std::size_t size, std::string& error);
    [[nodiscard]] bool finishPart_(std::string& error);
    bool fail_(std::string& error, const char* message);
    std::size_t available_() const noexcept { return buffer_.size() - pos_; }
    const char* front_() const noexcept { return buffer_.data() + pos_; }

    State state_ = State::Boundary;

    int failureStatus_ = 400;
    JxHttpLimits limits_;
    std::string tempDir_;
    std::string delimiter_;
    std::string separator_;
    std::string buffer_;
    std::size_t pos_ = 0;
    bool leadingChecked_ = false;
    std::vector<JxHttpMultipartPart> parts_;
    JxHttpHeaders formFields_;
    JxHttpMultipartPart current_;
    std::uint64_t currentBytes_ = 0;
    bool inPart_ = false;
    std::uint64_t fileCounter_ = 0;
    JxHttpPartFile file_;
};

} // namespace jx
