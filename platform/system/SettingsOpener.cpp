/*
 * Keeps one process-wide opener; each request only bumps the count tests read and logs a line.
 */
#include "SettingsOpener.h"

#include "platform/base/Log.h"

namespace sys {

SettingsOpener& SettingsOpener::shared() {
    static SettingsOpener opener;
    return opener;
}

void SettingsOpener::openApplicationSettings() {
    ++openCount_;
    base::Log::log("Opening the application's page in Settings");
}

}  // namespace sys
