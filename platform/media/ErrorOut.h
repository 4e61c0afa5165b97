#pragma once
// For calls that answer false and say why through an optional error text.
#include <string>
#include <utility>

namespace media {

inline bool fail(std::string* error, std::string reason) {
    if (error) *error = std::move(reason);
    return false;
}

}  // namespace media
