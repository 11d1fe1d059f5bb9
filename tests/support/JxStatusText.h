// JxStatusText.h: for tests and helper programs that read a failed call's text after the
// call, as they did when the text came through an out-parameter.
//   std::string error;
//   if (!jx::test::keepText(section.map(0, view), error)) return fail(error);
// keepText gives the call's own answer on and copies a failure's text into text (which
// it leaves alone on success). Any thread.
#pragma once
#include "core/os/Status.h"
#include "core/os/Wait.h"

#include <string>
#include <utility>

namespace jx::test {

inline bool keepText(const os::Status& status, std::string& text)
{
    if (!status)
        text = status.text();
    return status.ok();
}

template <class T>
T keepText(os::WithStatus<T> result, std::string& text)
{
    if (!result.status)
        text = result.status.text();
    return std::move(result.value);
}

inline os::WaitResult keepText(os::WaitResult result, std::string& text)
{
    if (result.status == os::WaitStatus::Failed)
        text = result.failure.text();
    return result;
}

} // namespace jx::test
