#pragma once
// The failure of the database file itself: it cannot be opened, read or written, or it holds a
// newer schema than the application knows. Misuse by the caller (an unknown property, a change
// outside a write transaction) is a std::logic_error instead.
#include <stdexcept>

namespace store {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace store
