// JxList.h: the framework's list template, copyable and passed by value (signal
// arguments such as a list of TLS error texts).
//   JxList<JxString> errors{JxString("expired"), JxString("untrusted")};
//   errors.removeAt(1);
// A plain value; one thread at a time.
#pragma once
#include "core/types/JxVector.h"

namespace jx {

template <class T>
class JxList : public JxVector<T> {
public:
    using JxVector<T>::JxVector;
    JxList() = default;
};

} // namespace jx
