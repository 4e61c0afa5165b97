/*
 * Checks that NetworkInfo reports no radio access technology until one is set, and that its change
 * notification is posted once per real change. Setting kLTE twice counts once, and clearing back
 * to nullopt counts again. resetForTesting runs at both ends so the shared value does not carry
 * into other tests.
 */
#include <gtest/gtest.h>

#include "platform/base/NotificationCenter.h"
#include "platform/system/NetworkInfo.h"

using sys::NetworkInfo;

TEST(NetworkInfoTest, NoRadioUntilSetAndOneNoticePerChange) {
    NetworkInfo::resetForTesting();
    int notices = 0;
    // observer is only an address to register with and later remove by.
    int observer = 0;
    base::NotificationCenter::defaultCenter().addObserver(
        &observer, NetworkInfo::kRadioAccessTechnologyDidChangeNotification, nullptr, nullptr,
        [&](const base::Notification&) { ++notices; });
    NetworkInfo info;
    EXPECT_EQ(info.currentRadioAccessTechnology(), std::nullopt);

    NetworkInfo::setRadioAccessTechnology(sys::RadioAccessTechnology::kLTE);
    // Setting the value it already holds must post nothing, so notices stays at 1.
    NetworkInfo::setRadioAccessTechnology(sys::RadioAccessTechnology::kLTE);
    EXPECT_EQ(info.currentRadioAccessTechnology(), sys::RadioAccessTechnology::kLTE);
    EXPECT_EQ(notices, 1);

    NetworkInfo::setRadioAccessTechnology(std::nullopt);
    EXPECT_EQ(info.currentRadioAccessTechnology(), std::nullopt);
    EXPECT_EQ(notices, 2);

    base::NotificationCenter::defaultCenter().removeObserver(&observer);
    NetworkInfo::resetForTesting();
}
