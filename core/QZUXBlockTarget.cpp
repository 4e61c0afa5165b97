/*
 * Keeps every block target alive in a list keyed by its owner's address. One destroy handler per
 * owner drops that list. Controls reach a target only through weak calls, so the owner's list
 * decides how long a target lives.
 */
#include "QZUXBlockTarget.h"

#include <map>
#include <vector>

#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace {

using Targets = std::vector<std::shared_ptr<QZUXBlockTarget>>;

// The targets of each living owner; an owner's list goes with it.
std::map<const void*, Targets>& targetsByOwner() {
    static auto* lists = new std::map<const void*, Targets>();
    return *lists;
}

template <class Owner>
std::shared_ptr<QZUXBlockTarget> retainedBy(Owner& owner, QZUXBlockTarget::Block block) {
    auto target = std::make_shared<QZUXBlockTarget>(std::move(block));
    const void* key = &owner;
    auto [list, made] = targetsByOwner().try_emplace(key);
    list->second.push_back(target);
    // Only the first target of an owner installs the handler; later targets join the same list.
    if (made) {
        owner.onDestroy([key] {
            auto found = targetsByOwner().find(key);
            if (found == targetsByOwner().end()) return;
            // Released outside the map: a block may own views whose own targets leave it too.
            Targets released = std::move(found->second);
            targetsByOwner().erase(found);
        });
    }
    return target;
}

}  // namespace

std::shared_ptr<QZUXBlockTarget> QZUXBlockTarget::targetWithBlock(Block block, ui::ViewController& owner) {
    return retainedBy(owner, std::move(block));
}

std::shared_ptr<QZUXBlockTarget> QZUXBlockTarget::targetWithBlock(Block block, ui::View& owner) {
    return retainedBy(owner, std::move(block));
}

void QZUXBlockTarget::invoke() const {
    if (block_) block_();
}

void QZUXBlockTarget::addTo(ui::Control& control, unsigned events) {
    // Bound weakly, so the control does not keep the target alive; the owner's list does.
    control.addAction(events, ui::Control::Action(weakly(&QZUXBlockTarget::invoke)));
}
