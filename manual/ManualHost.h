#pragma once

#include "ManualView.h"

#include <memory>

namespace qd::manual
{
// Owns the one manual view that may be open over a parent component. The view's own close
// request is posted and carried out later, so a view is never deleted inside its own callback.
class ManualHost
{
public:
    ManualHost();
    ~ManualHost();

    // Opens the embedded manual over the whole parent, unless one is open already.
    void open (juce::Component& parent, const Theme& theme);

    bool isOpen() const noexcept { return view != nullptr; }

    // Called with true after a view opened and false after one closed.
    std::function<void (bool)> onChanged;

    // The open view. An owner that closes the manual itself resets this, then reports false
    // through onChanged.
    std::unique_ptr<ManualView> view;

private:
    void closeAsync (juce::Component::SafePointer<ManualView> requester);

    // Only its lifetime matters: posted closes hold a weak reference and do nothing once it is gone.
    std::shared_ptr<bool> alive;

    JUCE_DECLARE_NON_COPYABLE (ManualHost)
};
} // namespace qd::manual
