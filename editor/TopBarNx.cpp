#include "TopBarNx.h"

#include "NativeSizeHints.h"
#include "UiFont.h"
#include "VantorProcessor.h"

#include <map>

namespace qd
{
namespace
{
    // The menu's fixed entries, "Init" and the folder, whose ids the presets step over.
    constexpr int kFixedItems = 2;

    // Limits what a person types into the name box, never the name it is given: a name read from a
    // file or a state shows whole, and is laid in again in other fonts whole.
    class TypedNameLimit : public juce::TextEditor::LengthAndCharacterRestriction
    {
    public:
        TypedNameLimit()
            : LengthAndCharacterRestriction (kMaxTypedPresetNameLength, {})
        {
        }

        juce::String filterNewText (juce::TextEditor& box, const juce::String& text) override
        {
            return passing ? text : LengthAndCharacterRestriction::filterNewText (box, text);
        }

        bool passing = false;
    };

    // A text box holds one font per stretch of text and draws missing characters as boxes, so a name
    // in another script is laid in again in stretches of fonts that have its characters.
    void showInFontsThatHaveIt (juce::TextEditor& box, const juce::Font& base, BarLookAndFeelNx& look)
    {
        const auto text = box.getText();
        auto& properties = box.getProperties();
        if (properties.contains ("fittedText") && properties["fittedText"].toString() == text)
            return;
        properties.set ("fittedText", text);

        const auto runs = look.fontRuns (text, base);
        const bool plain = runs.size() == 1 && runs[0].second == base;
        const bool wasMixed = properties["mixedFonts"];
        properties.set ("mixedFonts", !plain);
        if (plain)
        {
            if (wasMixed)
                box.applyFontToAllText (base);
            return;
        }

        const auto selection = box.getHighlightedRegion();
        const auto caret = box.getCaretPosition();
        auto* limit = dynamic_cast<TypedNameLimit*> (box.getInputFilter());
        if (limit != nullptr)
            limit->passing = true;
        box.clear();
        for (const auto& run : runs)
        {
            box.setFont (run.second);
            box.insertTextAtCaret (run.first);
        }
        if (limit != nullptr)
            limit->passing = false;
        box.setFont (base);
        if (selection.isEmpty())
            box.setCaretPosition (caret);
        else
            box.setHighlightedRegion (selection);
    }
} // namespace

TopBarNx::TopBarNx (VantorProcessor& p)
    : processor (p)
{
    lnf.setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff17171a));
    lnf.setColour (juce::PopupMenu::textColourId, juce::Colour (0xffe6e2d6));
    lnf.setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff3a2420));
    lnf.setColour (juce::PopupMenu::headerTextColourId, juce::Colour (0xffff7a52));
    lnf.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff17171a));
    lnf.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff3a2420));
    lnf.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffbdb9ae));
    lnf.setColour (juce::TextButton::textColourOnId, juce::Colour (0xffffb49a));
    lnf.setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff2a2a2e));

    setLookAndFeel (&lnf);

    // The keys stay with the host or the panel: a button holding the focus would take Return and the
    // space bar, and the preset stepper would throw away a sound made by hand.
    for (auto* b : { &prevButton, &nextButton, &saveButton, &randomButton, &presetButton, &synthButton,
                     &settingsButton, &manualButton })
    {
        b->setWantsKeyboardFocus (false);
        b->setMouseClickGrabsKeyboardFocus (false);
        addAndMakeVisible (b);
    }

    prevButton.onClick = [this] { stepPreset (-1); };
    nextButton.onClick = [this] { stepPreset (1); };
    saveButton.onClick = [this] { save(); };
    randomButton.onClick = [this] { processor.randomPatch(); };
    presetButton.onClick = [this] { showPresetMenu(); };
    synthButton.onClick = [this] { setTab (0); };
    settingsButton.onClick = [this] { setTab (1); };
    manualButton.onClick = [this]
    {
        if (onManual)
            onManual();
    };

    randomButton.setTooltip (
        "Random patch: new drone chords, characters and effects (keeps cables and mixer)");

    setTab (0);
    refreshPresetName();
}

TopBarNx::~TopBarNx()
{
    // A dialog left open would save into a processor that may be about to go; its callback finds
    // this bar gone and does nothing.
    cancelSaveDialog();

    setLookAndFeel (nullptr);
}

void TopBarNx::cancelSaveDialog()
{
    shownWatch.dialogClosed();
    if (auto* dialog = saveDialog.getComponent())
        dialog->exitModalState (0);
}

bool TopBarNx::isOnScreen() const
{
    if (!isShowing())
        return false;
    auto* peer = getPeer();
    return peer != nullptr && isNativeWindowViewable (*peer);
}

TopBarNx::ShownWatch::ShownWatch (TopBarNx& b)
    : juce::ComponentMovementWatcher (&b)
    , bar (b)
{
}

void TopBarNx::ShownWatch::dialogOpened()
{
    // A host's hiding its window reaches no listener: while the dialog is open, the window is looked
    // at now and then. The program's own window is JUCE's, which tells.
    if (!juce::JUCEApplicationBase::isStandaloneApp())
        startTimer (250);
}

void TopBarNx::ShownWatch::dialogClosed()
{
    stopTimer();
}

void TopBarNx::ShownWatch::componentPeerChanged()
{
    check();
}

void TopBarNx::ShownWatch::componentVisibilityChanged()
{
    check();
}

void TopBarNx::ShownWatch::timerCallback()
{
    check();
}

void TopBarNx::ShownWatch::check()
{
    if (bar.saveDialog == nullptr)
        stopTimer();
    else if (!bar.isOnScreen())
        bar.cancelSaveDialog();
}

void TopBarNx::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1f1f22), 0.0f, 0.0f, juce::Colour (0xff121214),
                                             0.0f, (float) h, false));
    g.fillAll();
    g.setColour (juce::Colour (0xff000000));
    g.fillRect (0, h - 1, w, 1);

    static const juce::Font logoFont = uiFont (26.0f, juce::Font::bold).withHorizontalScale (0.8f);
    static const juce::Font makerFont (10.0f, juce::Font::bold);

    g.setColour (juce::Colour (0xffeeebe2));
    g.setFont (logoFont);
    g.drawText ("Vantor", juce::Rectangle<float> (18.0f, 0.0f, 100.0f, (float) h),
                juce::Justification::centredLeft, true);

    g.setColour (juce::Colour (0xff8d8a82));
    g.setFont (makerFont);
    g.drawText ("HALVANE", juce::Rectangle<float> (88.0f, 0.0f, 120.0f, (float) h),
                juce::Justification::centredLeft, true);
}

void TopBarNx::resized()
{
    const int cx = getWidth() / 2;
    const int y = getHeight() / 2 - 13;
    prevButton.setBounds (cx - 250, y, 28, 26);
    presetButton.setBounds (cx - 220, y, 330, 26);
    nextButton.setBounds (cx + 112, y, 28, 26);
    saveButton.setBounds (cx + 146, y, 54, 26);
    randomButton.setBounds (cx + 204, y, 74, 26);
    const int manualX = getWidth() - 100;
    manualButton.setBounds (manualX, y, 82, 26);
    settingsButton.setBounds (manualX - 106, y, 96, 26);
    synthButton.setBounds (manualX - 106 - 76, y, 72, 26);
}

void TopBarNx::setTab (int newTab)
{
    tab = newTab;
    synthButton.setToggleState (newTab == 0, juce::dontSendNotification);
    settingsButton.setToggleState (newTab == 1, juce::dontSendNotification);
    if (onTabChanged)
        onTabChanged (newTab);
}

void TopBarNx::refreshPresetName()
{
    const auto list = processor.presets();
    const int current = processor.getCurrentProgram();

    juce::String category;
    if ((size_t) (unsigned) current < list->size())
    {
        const auto& entry = (*list)[(size_t) current];
        if (processor.getPresetName() == entry.name)
            category = entry.category;
    }

    const auto name = processor.getPresetName();
    presetButton.setButtonText (category.isEmpty() ? name : category.toUpperCase() + "   " + name);
    repaint();
}

void TopBarNx::stepPreset (int step)
{
    const int n = (int) processor.presets()->size();
    if (n <= 0)
        return;
    processor.loadPreset (((processor.getCurrentProgram() + step) % n + n) % n);
}

int TopBarNx::presetItemId (int index) noexcept
{
    return index + 1 < kInitItem ? index + 1 : index + 1 + kFixedItems;
}

int TopBarNx::presetIndexOfItem (int itemId) noexcept
{
    if (itemId >= 1 && itemId < kInitItem)
        return itemId - 1;
    if (itemId > kShowFolderItem)
        return itemId - 1 - kFixedItems;
    return -1;
}

juce::PopupMenu TopBarNx::buildPresetMenu() const
{
    const auto list = processor.presets();
    const int current = processor.getCurrentProgram();

    juce::StringArray keys;
    std::map<juce::String, juce::PopupMenu> submenus;
    for (size_t i = 0; i < list->size(); ++i)
    {
        const auto& entry = (*list)[i];
        const auto key = entry.category.isEmpty() ? juce::String ("Other") : entry.category;
        if (!keys.contains (key))
            keys.add (key);
        submenus[key].addItem (presetItemId ((int) i), entry.name, true, (int) i == current);
    }

    juce::PopupMenu menu;
    for (auto& key : keys)
        menu.addSubMenu (key, submenus[key]);
    menu.addSeparator();
    menu.addItem (kInitItem, "Init");
    menu.addItem (kShowFolderItem, "Show user presets folder");
    return menu;
}

void TopBarNx::showPresetMenu()
{
    auto menu = buildPresetMenu();
    // A menu does not take its target's look-and-feel, so it is given the bar's.
    menu.setLookAndFeel (&lnf);
    menu.showMenuAsync (
        juce::PopupMenu::Options().withTargetComponent (&presetButton),
        [safe = juce::Component::SafePointer<TopBarNx> (this), shown = processor.presets()] (int result)
        {
            auto* bar = safe.getComponent();
            if (bar == nullptr)
                return;
            // The list may have been rescanned while the menu was open: the chosen
            // entry is looked up again by its file or name.
            const auto now = bar->processor.presets();
            const auto shownIndex = (size_t) (unsigned) presetIndexOfItem (result);
            if (now != shown && shownIndex < shown->size())
            {
                const auto& chosen = (*shown)[shownIndex];
                result = 0;
                for (size_t i = 0; i < now->size() && result == 0; ++i)
                {
                    const auto& e = (*now)[i];
                    if (e.isFactory == chosen.isFactory && e.name == chosen.name && e.file == chosen.file)
                        result = presetItemId ((int) i);
                }
            }
            bar->presetMenuChosen (result);
        });
}

void TopBarNx::presetMenuChosen (int result)
{
    if (result == kInitItem)
    {
        processor.applyPreset (PresetState());
        return;
    }
    if (result == kShowFolderItem)
    {
        const auto folder = VantorProcessor::userPresetFolder();
        folder.createDirectory();
        folder.revealToUser();
        return;
    }
    const int index = presetIndexOfItem (result);
    if (index >= 0)
        processor.loadPreset (index);
}

void TopBarNx::save()
{
    if (auto* open = saveDialog.getComponent())
    {
        open->toFront (true);
        return;
    }

    auto* dialog = new juce::AlertWindow (
        "Save preset", "The preset keeps the panel, the cables, the keyboard sequence and the settings.",
        juce::MessageBoxIconType::NoIcon);
    // The whole name the preset has, however long: a shorter one would save into another file.
    dialog->addTextEditor ("name", processor.getPresetName(), {}, false);
    dialog->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    saveDialog = dialog;

    // The name box comes first when the window takes focus (its buttons ask to be first), and it
    // selects its text then, so typing replaces the name and Return saves what was typed.
    auto* nameBox = dialog->getTextEditor ("name");
    nameBox->setInputFilter (new TypedNameLimit(), true);
    nameBox->setExplicitFocusOrder (1);
    nameBox->onTextChange = [safe = juce::Component::SafePointer<TopBarNx> (this),
                             box = juce::Component::SafePointer<juce::TextEditor> (nameBox),
                             base = nameBox->getFont()]
    {
        if (safe != nullptr && box != nullptr)
            showInFontsThatHaveIt (*box, base, safe->lnf);
    };
    showInFontsThatHaveIt (*nameBox, nameBox->getFont(), lnf);

    dialog->enterModalState (
        true,
        juce::ModalCallbackFunction::create (
            [safe = juce::Component::SafePointer<TopBarNx> (this),
             window = juce::Component::SafePointer<juce::AlertWindow> (dialog)] (int result)
            {
                // The window is deleted only after this returns.
                auto* bar = safe.getComponent();
                if (bar != nullptr)
                    bar->shownWatch.dialogClosed();
                if (bar == nullptr || window == nullptr || result != 1)
                    return;
                bar->saveDialogFinished (window->getTextEditorContents ("name"));
            }),
        true);
    nameBox->grabKeyboardFocus();
    shownWatch.dialogOpened();
}

void TopBarNx::saveDialogFinished (const juce::String& typed)
{
    const auto name = typed.trim();
    if (name.isEmpty())
        return;

    if (!processor.saveUserPreset (name))
        tellSaveFailed (name);
}

void TopBarNx::tellSaveFailed (const juce::String& name)
{
    // Told, because the bar would otherwise show the name as if the preset had been saved.
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle ("The preset \"" + name + "\" was not saved")
                                      .withMessage ("The disk is full or the folder " +
                                                    VantorProcessor::userPresetFolder().getFullPathName() +
                                                    " cannot be written. Nothing was changed.")
                                      .withButton ("OK"),
                                  nullptr);
}
} // namespace qd
