/*
 * Reads a multipart body arriving in pieces of any size through a small state machine: first
 * boundary, part headers, part body, and back to headers until the closing boundary. Input
 * collects in a buffer whose consumed prefix is marked by pos_; each step takes what it can and
 * reports whether another step is worth trying. Part bytes go to a temporary file or into memory
 * as soon as they cannot belong to a separator. begin must come first, and a failure holds until
 * the next reset. Files belong to the reader until the parts are taken.
 */
#include "core/io/http/JxHttpMultipartReader.h"

#include "core/os/SystemError.h"

#include "core/io/http/JxHttpMultipart.h"
#include "core/os/AppendFile.h"
#include "core/os/FileSystem.h"
#include "core/os/SystemError.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>

namespace jx {

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kBlankLine = "\r\n\r\n";

// Made absolute by text alone: no link is resolved and no length limit applies.
std::string absoluteFolder(std::string folder)
{
    for (char& c : folder) {
        if (c == '\\')
            c = '/';
    }
    std::filesystem::path path(folder);
    if (path.is_relative())
        path = std::filesystem::path(os::currentFolder()) / path;
    // Normalizing can leave a trailing slash, which the loop strips, except from the root:
    // "a/../tmp/" under /srv becomes "/srv/tmp".
    std::string out = path.lexically_normal().string();
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

} // namespace

JxHttpMultipartReader::~JxHttpMultipartReader()
{
    // Must precede reset, which forgets the paths without deleting the files.
    removeFiles();
    reset();
}

bool JxHttpMultipartReader::begin(const std::string& boundary, const JxHttpLimits& limits, const std::string& tempDir,
                                  std::string& error)
{
    reset();
    if (boundary.empty()) {
        error = "Missing multipart boundary";
        return false;
    }
    // Copied after reset, which puts the limits back to their defaults.
    limits_ = limits;
    tempDir_ = tempDir.empty() ? std::string("http_multipart_tmp") : tempDir;
    if (limits_.streamMultipart) {
        tempDir_ = absoluteFolder(tempDir_);
        if (!os::makeFolderPath(tempDir_)) {
            error = "Unable to create multipart temp directory";
            return false;
        }
    }
    delimiter_ = "--" + boundary;
    separator_ = "\r\n" + delimiter_;
    state_ = State::Boundary;
    return true;
}

void JxHttpMultipartReader::append(const char* data, std::size_t size)
{
    if (size == 0 || state_ == State::Done || state_ == State::Failed)
        return; // an epilogue, or bytes after a failure: nothing reads them
    buffer_.append(data, size);
}

bool JxHttpMultipartReader::feed(const char* data, std::size_t size, std::string& error)
{
    const std::size_t keep = separator_.size() - 1;
    // The shortcut needs at least keep new bytes, so the reads and the subtraction below stay in
    // range. More than keep bytes waiting can mean a whole separator whose two following bytes
    // have not come, which is left to the buffered path.
    if (state_ == State::PartBody && size >= keep && available_() <= keep) {
        // The bytes held back are data unless a separator begins among them; it would
        // end within the first keep bytes that follow.
        const std::size_t held = available_();
        if (held > 0) {
            std::string joint(front_(), held);
            joint.append(data, keep);
            // With separator "\r\n--X" keep is 4. Held "\r\n--" followed by "Xabc" matches at 0,
            // so everything goes through the buffer; held "lo\r\n" followed by "abcd" has no match
            // and is written as data. A match at or after held lies wholly in the new bytes and is
            // found below.
            if (joint.find(separator_) < held) {
                append(data, size);
                return process(error);
            }
            // The held bytes come before the new ones in the part, so they are written first, and
            // the buffer is cleared only after they have been used.
            if (!writeData_(front_(), held, error))
                return false;
            buffer_.clear();
            pos_ = 0;
        }
        // What stepPartBody_ would write from a buffer of these bytes, written from them.
        const void* found = ::memmem(data, size, separator_.data(), separator_.size());
        const std::size_t plain = found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - data)
                                                   : size - keep;
        if (plain > 0) {
            if (!writeData_(data, plain, error))
                return false;
            data += plain;
            size -= plain;
        }
    }
    append(data, size);
    return process(error);
}

bool JxHttpMultipartReader::process(std::string& error)
{
    // The first failure gave the specific message; later calls get this general one.
    if (state_ == State::Failed) {
        error = "Malformed multipart body";
        return false;
    }
    bool progress = true;
    while (progress && state_ != State::Failed && state_ != State::Done) {
        switch (state_) {
        case State::Boundary: progress = stepBoundary_(error); break;
        case State::PartHeaders: progress = stepPartHeaders_(error); break;
        case State::PartBody: progress = stepPartBody_(error); break;
        default: progress = false; break;
        }
    }
    if (state_ == State::Done) {
        buffer_.clear();
        pos_ = 0;
    } else if (pos_ > 0) {
        // Whatever is left is a part of one line or separator: the move is short.
        buffer_.erase(0, pos_);
        pos_ = 0;
    }
    // True also means that more input is needed; only state() tells whether the closing boundary
    // was reached.
    return state_ != State::Failed;
}

bool JxHttpMultipartReader::stepBoundary_(std::string& error)
{
    // This state serves the first delimiter only, since stepPartBody_ consumes the later ones. The
    // flag keeps the optional leading line break from being skipped twice when the delimiter
    // arrives in a later call.
    if (!leadingChecked_) {
        if (available_() < kCrLf.size())
            return false;
        if (std::string_view(front_(), 2) == kCrLf)
            pos_ += 2;
        leadingChecked_ = true;
    }
    // Two bytes beyond the delimiter are needed to tell the closing "--" from a line break.
    if (available_() < delimiter_.size() + 2)
        return false;
    if (std::memcmp(front_(), delimiter_.data(), delimiter_.size()) != 0)
        return fail_(error, "Malformed multipart boundary");
    pos_ += delimiter_.size();
    const std::string_view next(front_(), 2);
    pos_ += 2;
    if (next == "--") {
        state_ = State::Done;
    } else if (next == kCrLf) {
        state_ = State::PartHeaders;
    } else {
        return fail_(error, "Malformed multipart boundary delimiter");
    }
    return true;
}

bool JxHttpMultipartReader::stepPartHeaders_(std::string& error)
{
    const std::string_view rest(front_(), available_());
    const std::size_t blank = rest.find(kBlankLine);
    if (blank == std::string_view::npos) {
        // Bounds the buffer while the blank line is missing. With a limit of 100, 104 bytes still
        // wait, because a block of exactly 100 may be followed by its blank line; at 105 no
        // permitted block is possible.
        if (rest.size() > limits_.maxMultipartPartHeaderBytes + kBlankLine.size())
            return fail_(error, "Multipart part headers too large");
        return false;
    }
    JxHttpHeaders headers;
    if (!http::parsePartHeaderBlock(rest.substr(0, blank), limits_.maxMultipartPartHeaderBytes, headers, error) ||
        !http::openPart(std::move(headers), current_, error)) {
        // The helper has already filled error, so the state is set directly; fail_ would replace
        // the message.
        state_ = State::Failed;
        return false;
    }
    pos_ += blank + kBlankLine.size();
    currentBytes_ = 0;
    inPart_ = true;
    if (current_.isFile) {
        current_.storedInFile = true;
        // The reader's address keeps the names of readers alive at the same time in one process
        // apart.
        const std::string prefix =
            tempDir_ + (tempDir_.back() == '/' ? "" : "/") + "multipart_" +
            std::to_string(reinterpret_cast<std::uintptr_t>(this)) + "_";
        if (!file_.create(prefix, fileCounter_, current_.tempFilePath)) {
            // Saved before the close, which may change errno.
            const int err = errno;
            file_.close();
            return failFile_(error, "Unable to open multipart temp file", "open", err);
        }
    }
    state_ = State::PartBody;
    return true;
}

bool JxHttpMultipartReader::stepPartBody_(std::string& error)
{
    const std::size_t avail = available_();
    const void* found = ::memmem(front_(), avail, separator_.data(), separator_.size());
    if (found == nullptr) {
        // The last (separator - 1) bytes may begin a separator; the rest is data.
        const std::size_t keep = separator_.size() - 1;
        if (avail <= keep)
            return false;
        // With a 5-byte separator and 10 bytes available, 6 are written and 4 stay for the next
        // call.
        if (!writeData_(front_(), avail - keep, error))
            return false;
        pos_ += avail - keep;
        return false;
    }
    const std::size_t at = static_cast<const char*>(found) - front_();
    if (at > 0) {
        if (!writeData_(front_(), at, error))
            return false;
        pos_ += at;
    }
    // The separator stays unconsumed until its two following bytes arrive. Data written above
    // counts as progress, so the loop comes back, finds the separator at offset 0 and then stops
    // to wait.
    if (available_() < separator_.size() + 2)
        return at > 0;
    pos_ += separator_.size();
    const std::string_view next(front_(), 2);
    const bool last = next == "--";
    if (!last && next != kCrLf)
        return fail_(error, "Malformed multipart boundary delimiter");
    pos_ += 2;
    // Comes before the state change, so that a refusal here is not overwritten and stays Failed.
    if (!finishPart_(error))
        return false;
    state_ = last ? State::Done : State::PartHeaders;
    return true;
}

bool JxHttpMultipartReader::writeData_(const char* data, std::size_t size, std::string& error)
{
    if (!inPart_)
        return fail_(error, "Multipart state mismatch");
    if (current_.storedInFile) {
        if (!file_.isOpen())
            return fail_(error, "Multipart file stream not open");
        if (!file_.write(data, size))
            return failFile_(error, "Unable to write multipart file data", "write", errno);
    } else {
        // Checked before appending and over all pieces of the field: with a limit of 10 and 8
        // bytes held, 2 more fit and 3 fail.
        if (!current_.isFile && currentBytes_ + size > limits_.maxMultipartFieldBytes)
            return fail_(error, "Multipart form field too large");
        current_.data.append(data, size);
    }
    currentBytes_ += size;
    current_.size += size;
    return true;
}

bool JxHttpMultipartReader::finishPart_(std::string& error)
{
    if (!inPart_)
        return fail_(error, "Multipart state mismatch");
    file_.close();
    // On refusal inPart_ stays true, so removeFiles still deletes this part's file.
    if (parts_.size() >= limits_.maxMultipartParts)
        return fail_(error, "Too many multipart parts");
    if (!current_.isFile && !current_.name.empty())
        formFields_[current_.name] = current_.data.toStdString();
    parts_.push_back(std::move(current_));
    // A moved-from part keeps its flags and size, and openPart does not clear the fields it finds
    // no value for, so the next part needs a fresh record.
    current_ = JxHttpMultipartPart();
    currentBytes_ = 0;
    inPart_ = false;
    return true;
}

bool JxHttpMultipartReader::failFile_(std::string& error, const char* message, const char* call, int err)
{
    // The server's trouble, not the client's: a full disk is told as such.
    failureStatus_ = err == ENOSPC || err == EDQUOT || err == EFBIG ? 507 : 500;
    (void)fail_(error, message);
    // Appended after fail_, which assigns error anew.
    error += ": " + os::detail::callError(call, err);
    return false;
}

bool JxHttpMultipartReader::fail_(std::string& error, const char* message)
{
    // failureStatus_ is left alone, so a malformed body answers with the 400 set by reset.
    error = message;
    state_ = State::Failed;
    return false;
}

std::vector<JxHttpMultipartPart> JxHttpMultipartReader::takeParts()
{
    std::vector<JxHttpMultipartPart> out = std::move(parts_);
    // With the list empty, neither removeFiles nor the destructor deletes files that now belong to
    // the caller.
    parts_.clear();
    return out;
}

JxHttpHeaders JxHttpMultipartReader::takeFormFields()
{
    JxHttpHeaders out = std::move(formFields_);
    formFields_.clear();
    return out;
}

void JxHttpMultipartReader::removeFiles()
{
    // Closed first, so that the current part's file is no longer open when it is removed.
    file_.close();
    if (inPart_ && current_.storedInFile && !current_.tempFilePath.empty())
        JxHttpPartFile::remove(current_.tempFilePath);
    current_.tempFilePath.clear();
    for (const JxHttpMultipartPart& part : parts_) {
        if (part.storedInFile && !part.tempFilePath.empty())
            JxHttpPartFile::remove(part.tempFilePath);
    }
    // Forgotten, so a later removal cannot hit a file that reuses a name.
    parts_.clear();
}

void JxHttpMultipartReader::reset()
{
    file_.close();
    // The folder and separator strings are not cleared here; begin sets them anew for the next
    // body.
    failureStatus_ = 400;
    buffer_.clear();
    pos_ = 0;
    leadingChecked_ = false;
    parts_.clear();
    formFields_.clear();
    current_ = JxHttpMultipartPart();
    currentBytes_ = 0;
    inPart_ = false;
    state_ = State::Boundary;
    limits_ = JxHttpLimits();
}

} // namespace jx
