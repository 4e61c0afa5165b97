/*
 * Creates a fresh, uniquely named folder under the temporary folder, with mkdtemp filling in the
 * XXXXXX of the pattern in place.
 */
#include "TempFolder.h"

#include <cstdlib>
#include <stdexcept>

#include "platform/base/Paths.h"

TempFolder::TempFolder() {
    std::string pattern = base::Paths::temporary() + "/test-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}
