/*
 * Keeps, per named storyboard, a map from scene identifiers to factories and from (source scene,
 * segue identifier) pairs to segue definitions. instantiateViewController() runs a factory and
 * tags the new screen with this storyboard and its scene. performSegue() later uses that scene
 * identifier to find the segue, builds the destination, lets the source prepare, then pushes onto
 * a navigation stack or presents modally. Registrations can be replaced at any time and clear()
 * empties them.
 */
#include "Storyboard.h"

#include "NavigationController.h"
#include "platform/base/Log.h"

namespace ui {

std::shared_ptr<Storyboard> Storyboard::named(const std::string& name) {
    // A function-local static: each name gets one storyboard, made on first ask and kept for the
    // life of the process, so repeated calls return the same pointer.
    static std::map<std::string, std::shared_ptr<Storyboard>> boards;
    auto& board = boards[name];
    if (!board) board = std::make_shared<Storyboard>(name);
    return board;
}

void Storyboard::registerViewController(const std::string& identifier, Factory factory) {
    // Registering an identifier again replaces its factory.
    factories_[identifier] = std::move(factory);
}

void Storyboard::registerSegue(const std::string& sourceIdentifier, const std::string& segueIdentifier,
                               SegueDefinition definition) {
    segues_[{sourceIdentifier, segueIdentifier}] = std::move(definition);
}

void Storyboard::clear() {
    factories_.clear();
    segues_.clear();
    // The name stays and the storyboard stays in the named table, so later registrations refill
    // the same object.
    initialIdentifier_.clear();
}

bool Storyboard::hasViewController(const std::string& identifier) const { return factories_.count(identifier) > 0; }

std::shared_ptr<ViewController> Storyboard::instantiateViewController(const std::string& identifier) {
    auto found = factories_.find(identifier);
    // An unknown identifier, an empty factory and a factory that returns null all end in the same
    // logged null.
    auto controller = found == factories_.end() || !found->second ? nullptr : found->second();
    if (!controller) {
        base::Log::log("ui: storyboard " + name_ + " has no screen " + identifier);
        return nullptr;
    }
    // shared_from_this() needs this storyboard to be owned by a shared_ptr, as named() makes it.
    controller->setStoryboard(shared_from_this(), identifier);
    return controller;
}

std::shared_ptr<ViewController> Storyboard::instantiateInitialViewController() {
    // An initial identifier that was never set is looked up as it is and fails like any unknown
    // scene.
    return instantiateViewController(initialIdentifier_);
}

std::optional<SegueDefinition> Storyboard::segue(const std::string& sourceIdentifier,
                                                 const std::string& segueIdentifier) const {
    auto found = segues_.find({sourceIdentifier, segueIdentifier});
    if (found == segues_.end()) return std::nullopt;
    return found->second;
}

std::shared_ptr<ViewController> Storyboard::makeDestination(const SegueDefinition& definition) {
    // A segue's own factory takes precedence, and its result is returned as made, without
    // setStoryboard.
    if (definition.destinationFactory) return definition.destinationFactory();
    return instantiateViewController(definition.destinationIdentifier);
}

bool Storyboard::performSegue(ViewController& source, const std::string& segueIdentifier, const std::any& sender) {
    // The segue is looked up in this storyboard under the source's scene identifier.
    auto definition = segue(source.storyboardIdentifier(), segueIdentifier);
    if (!definition) {
        base::Log::log("ui: screen " + source.storyboardIdentifier() + " has no segue " + segueIdentifier);
        return false;
    }
    auto destination = makeDestination(*definition);
    // No separate log here; an unknown destination scene is already logged by
    // instantiateViewController.
    if (!destination) return false;
    StoryboardSegue segue(segueIdentifier, source.shared_from_this(), destination);
    // The source prepares before show() runs, so it can configure the destination before it is
    // pushed or presented.
    source.prepareForSegue(segue, sender);
    show(source, destination, *definition);
    return true;
}

// A push without a navigation stack falls back to a presentation, as a "show" segue does.
void Storyboard::show(ViewController& source, const std::shared_ptr<ViewController>& destination,
                      const SegueDefinition& definition) {
    // A source that is itself a navigation controller pushes onto its own stack; otherwise the one
    // it sits in is used.
    auto navigation = std::dynamic_pointer_cast<NavigationController>(source.shared_from_this());
    if (!navigation) navigation = source.navigationController();
    if (definition.kind == SegueKind::push && navigation) {
        navigation->pushViewController(destination, definition.animated);
        return;
    }
    // Styles are set only when the segue gives them, so the destination otherwise keeps its own.
    if (definition.presentationStyle) destination->setModalPresentationStyle(*definition.presentationStyle);
    if (definition.transitionStyle) destination->setModalTransitionStyle(*definition.transitionStyle);
    source.present(destination, definition.animated);
}

}  // namespace ui
