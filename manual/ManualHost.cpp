/*
 * Opens the manual view over a parent and takes it down again on request. A close travels through
 * the message queue, and the posted callback checks that the host still exists and that no other
 * view has taken over before it deletes the view and reports the change.
 */
#include "ManualHost.h"

#include "ManualEmbedded.h"

namespace qd::manual
{
ManualHost::ManualHost()
    : alive (std::make_shared<bool> (true))
{
}

ManualHost::~ManualHost() = default;

void ManualHost::open (juce::Component& parent, const Theme& theme)
{
    if (view != nullptr)
        return;

    auto made = makeEmbedded (theme);
    juce::Component::SafePointer<ManualView> requester (made.get());
    made->onClose = [this, requester] { closeAsync (requester); };
    parent.addAndMakeVisible (*made);
    made->setBounds (parent.getLocalBounds());
    made->grabKeyboardFocus();
    view = std::move (made);

    if (onChanged)
        onChanged (true);
}

void ManualHost::closeAsync (juce::Component::SafePointer<ManualView> requester)
{
    juce::MessageManager::callAsync (
        [host = this, weak = std::weak_ptr<bool> (alive), requester]
        {
            // The host is captured as a raw pointer, so this test has to precede any use of it.
            if (weak.expired())
                return;
            // A close asked for by a view that has since been replaced leaves the new view alone.
            if (host->view != nullptr && host->view.get() != requester.getComponent())
                return;
            host->view.reset();
            if (host->onChanged)
                host->onChanged (false);
        });
}
} // namespace qd::manual
