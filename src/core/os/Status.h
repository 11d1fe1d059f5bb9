// Status.h: the result of a run-time call of the operating-system layer: success, or
// the failed call with its errno and the text "<call>(<subject>) failed: ENOENT (...)".
//   jx::os::Status s = jx::os::renameFile(from, to);
//   if (!s) log(s.text());
// A value type: each caller holds its own, so failures of two threads never cross.
// A call that also gives a value returns WithStatus<T> (or a struct of its own, as
// FileBytes): the value, default-made unless status is a success.
#pragma once
#include <string>
#include <string_view>
#include <utility>

namespace jx::os {

class [[nodiscard]] Status {
public:
    // Success.
    Status() = default;

    // A failed call with its errno: text() is "<call>(<subject>) failed: <NAME> (<text>)".
    static Status fromErrno(std::string_view call, int err, std::string_view subject = {});
    // A failure that no errno names (a bad argument, a refused size): text() is as given.
    static Status failure(std::string text) { return Status(0, std::move(text)); }

    bool ok() const { return failed_ == false; }
    explicit operator bool() const { return ok(); }
    // The errno of the failed call; 0 on success or for a failure without one.
    int error() const { return error_; }
    // Empty on success.
    const std::string& text() const { return text_; }

private:
    Status(int err, std::string text) : failed_(true), error_(err), text_(std::move(text)) {}

    bool failed_ = false;
    int error_ = 0;
    std::string text_;
};

template <class T>
struct [[nodiscard]] WithStatus {
    T value{};
    Status status;
};

} // namespace jx::os
