/*
 * Before each fixture test, sets the data root config key to a folder under the temporary
 * directory.
 */
#include "EncoderTestSupport.h"

#include <nlohmann/json.hpp>

#include "platform/base/Config.h"
#include "platform/base/Paths.h"

void EncoderTest::SetUp() {
    base::Config::shared().set(base::ConfigKey::kDataRoot, base::Paths::temporary() + "/data");
}
