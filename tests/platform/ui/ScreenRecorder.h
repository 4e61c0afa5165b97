#pragma once
// Test screens that write every life-cycle call they receive into a shared journal, so tests can
// compare the order of appearance calls across several screens.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ViewController.h"

namespace ui::testing {

using Journal = std::shared_ptr<std::vector<std::string>>;

inline Journal makeJournal() { return std::make_shared<std::vector<std::string>>(); }

class JournalScreen : public ViewController {
public:
    JournalScreen(std::string name, Journal journal) : name_(std::move(name)), journal_(std::move(journal)) {}

    void viewDidLoad() override { note("load"); }
    void viewWillAppear(bool) override { note("willAppear"); }
    void viewDidAppear(bool) override { note("didAppear"); }
    void viewWillDisappear(bool) override { note("willDisappear"); }
    void viewDidDisappear(bool) override { note("didDisappear"); }

    const std::string& name() const { return name_; }

protected:
    void note(const std::string& event) { journal_->push_back(name_ + "." + event); }

private:
    std::string name_;
    Journal journal_;
};

inline std::shared_ptr<JournalScreen> makeScreen(const std::string& name, const Journal& journal) {
    return std::make_shared<JournalScreen>(name, journal);
}

}  // namespace ui::testing
