/*
 * Keeps one process-wide hand-over function and uses it to pass live-view inputs to a segue's
 * destination.
 */
#include "account/QZLiveViewInputs.h"

#include "platform/base/Log.h"
#include "platform/ui/ViewController.h"

namespace {

QZLiveViewInputs::HandOver& installedHandOver() {
    static QZLiveViewInputs::HandOver handOver;
    return handOver;
}

}  // namespace

void QZLiveViewInputs::setHandOver(HandOver handOver) { installedHandOver() = std::move(handOver); }

bool QZLiveViewInputs::handOver(ui::ViewController& destination, const QZLiveViewInputs& inputs) {
    const auto& handOver = installedHandOver();
    // With no function installed, or when it declines, the refusal is logged and false returned.
    if (handOver && handOver(destination, inputs)) return true;
    base::Log::log("[live view] the segue's destination \"" + destination.storyboardIdentifier() +
                   "\" takes no live-view inputs");
    return false;
}
