/*
 * Keeps one process-wide configured flag. exchange sets it and returns the old value in one atomic
 * step, so a second configure throws.
 */
#include "Analytics.h"

#include <stdexcept>

namespace sys {

Analytics& Analytics::shared() {
    static Analytics analytics;
    return analytics;
}

void Analytics::configure() {
    if (configured_.exchange(true)) throw std::logic_error("analytics configured twice");
}

}  // namespace sys
