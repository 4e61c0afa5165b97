/*
 * Reads and writes the first-start flag in the standard defaults; only the exact text kOverValue
 * counts as over.
 */
#include "account/FirstStart.h"

#include "platform/base/UserDefaults.h"

namespace FirstStart {

bool isOver() { return base::UserDefaults::standard().stringForKey(kKey).value_or("") == kOverValue; }

void markOver() {
    if (isOver()) return;
    auto& defaults = base::UserDefaults::standard();
    defaults.setString(kOverValue, kKey);
    defaults.synchronize();
}

}  // namespace FirstStart
