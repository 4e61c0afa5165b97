#pragma once
// The registry that stands in for a storyboard file: each scene identifier maps to a factory
// that makes the screen, and each segue identifier of a source scene maps to how the segue
// makes its destination and shows it (pushed on the source's navigation stack, or presented
// with a style). Screens made by instantiateViewController() know their storyboard and scene,
// which is how performSegue() finds their segues. Named storyboards are process-wide; the
// application registers "Main" in one table and tests register what they need.
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ViewController.h"

namespace ui {

enum class SegueKind { push, modal };

struct SegueDefinition {
    // The destination: a scene of the same storyboard, or a factory when one is given.
    std::string destinationIdentifier;
    std::function<std::shared_ptr<ViewController>()> destinationFactory;
    SegueKind kind = SegueKind::push;
    // Modal: the presentation and transition styles the segue sets (else the destination's own).
    std::optional<PresentationStyle> presentationStyle;
    std::optional<TransitionStyle> transitionStyle;
    bool animated = true;
};

class StoryboardSegue {
public:
    StoryboardSegue(std::string identifier, std::shared_ptr<ViewController> source,
                    std::shared_ptr<ViewController> destination)
        : identifier_(std::move(identifier)), source_(std::move(source)), destination_(std::move(destination)) {}

    const std::string& identifier() const { return identifier_; }
    const std::shared_ptr<ViewController>& source() const { return source_; }
    const std::shared_ptr<ViewController>& destination() const { return destination_; }

private:
    std::string identifier_;
    std::shared_ptr<ViewController> source_;
    std::shared_ptr<ViewController> destination_;
};

class Storyboard : public std::enable_shared_from_this<Storyboard> {
public:
    using Factory = std::function<std::shared_ptr<ViewController>()>;

    // The storyboard of that name, made empty on first ask.
    static std::shared_ptr<Storyboard> named(const std::string& name);
    static std::shared_ptr<Storyboard> main() { return named("Main"); }

    explicit Storyboard(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }

    void registerViewController(const std::string& identifier, Factory factory);
    void setInitialViewController(const std::string& identifier) { initialIdentifier_ = identifier; }
    void registerSegue(const std::string& sourceIdentifier, const std::string& segueIdentifier,
                       SegueDefinition definition);
    // Forgets every scene and segue.
    void clear();

    bool hasViewController(const std::string& identifier) const;
    // Null (logged) for an unknown identifier.
    std::shared_ptr<ViewController> instantiateViewController(const std::string& identifier);
    std::shared_ptr<ViewController> instantiateInitialViewController();
    std::optional<SegueDefinition> segue(const std::string& sourceIdentifier, const std::string& segueIdentifier) const;

    // Makes the destination, lets the source prepare, then pushes or presents. False (logged)
    // when the source's scene has no such segue or the destination cannot be made.
    bool performSegue(ViewController& source, const std::string& segueIdentifier, const std::any& sender);

private:
    std::shared_ptr<ViewController> makeDestination(const SegueDefinition& definition);
    static void show(ViewController& source, const std::shared_ptr<ViewController>& destination,
                     const SegueDefinition& definition);

    std::string name_;
    std::map<std::string, Factory> factories_;
    std::map<std::pair<std::string, std::string>, SegueDefinition> segues_;
    std::string initialIdentifier_;
};

}  // namespace ui
