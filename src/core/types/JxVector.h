// JxVector.h: the framework's vector, a std::vector with index-checked removal.
//   JxVector<int> v{1, 2, 3};
//   v.removeAt(0); // {2, 3}
// A plain value; one thread at a time.
#pragma once
#include <stdexcept>
#include <vector>

namespace jx {

template <class T>
class JxVector : public std::vector<T> {
public:
    using std::vector<T>::vector;
    JxVector() = default;
    JxVector(const std::vector<T>& other) : std::vector<T>(other) {}
    JxVector(std::vector<T>&& other) noexcept : std::vector<T>(std::move(other)) {}

    // Removes the element and shifts the rest down. Throws std::out_of_range
    // "JxVector::removeAt index out of range" for an index below 0 or not below the size.
    void removeAt(int index)
    {
        if (index < 0 || static_cast<typename std::vector<T>::size_type>(index) >= this->size())
            throw std::out_of_range("JxVector::removeAt index out of range");
        this->erase(this->begin() + index);
    }
};

} // namespace jx
