/*
 * Keeps a single process-wide hand-over function in a function-local static. setHandOver replaces
 * it and handOver calls it, logging and returning false when none is installed or it declines the
 * destination.
 */
#include "account/LiveViewInputs.h"

#include "platform/base/Log.h"
#include "platform/ui/ViewController.h"

namespace {

LiveViewInputs::HandOver& installedHandOver() {
    static LiveViewInputs::HandOver handOver;
    return handOver;
}

}  // namespace

void LiveViewInputs::setHandOver(HandOver handOver) { installedHandOver() = std::move(handOver); }

bool LiveViewInputs::handOver(ui::ViewController& destination, const LiveViewInputs& inputs) {
    const auto& handOver = installedHandOver();
    if (handOver && handOver(destination, inputs)) return true;
    base::Log::log("[live view] the segue's destination \"" + destination.storyboardIdentifier() +
                   "\" takes no live-view inputs");
    return false;
}
