#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <vector>

class VantorProcessor;
struct SettingSpec;

namespace qd
{
// The record of the setting with exactly this id, or null.
const SettingSpec* findSettingSpec (const juce::String& id);

// The SETTINGS page: 33 settings as knobs and lists in five cards, with MIDI learn.
class ExtViewNx
    : public juce::Component
    , private juce::Timer
{
public:
    explicit ExtViewNx (VantorProcessor& processor);
    ~ExtViewNx() override;

    struct Item
    {
        juce::String settingId;
        juce::String label;
        juce::String sprite; // knob sprite sheet; empty for lists
        bool isList = false;
        float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
        int paramIndex = -1; // in the processor's paramIds
        std::atomic<float>* value = nullptr;
        const SettingSpec* spec = nullptr; // null for an id the settings table lacks
        juce::StringArray choices;         // a list's entries; empty for knobs

        juce::Rectangle<float> bounds() const noexcept { return { x, y, w, h }; }
    };

    struct Card
    {
        juce::String title;
        float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
    };

    struct ItemDef
    {
        const char* sprite;
        int kind; // 0 knob, 1 list, 2 wide list
        const char* label;
        const char* settingId;
    };

    void buildCards();

    const std::vector<Item>& getItems() const noexcept { return items; }
    const std::vector<Card>& getCards() const noexcept { return cards; }

    // The item a press at this point belongs to: the first whose grown rectangle holds it.
    const Item* itemAt (juce::Point<float> pos) const;

    // The lowest controller mapped to this setting, or -1.
    int controllerFor (const juce::String& settingId) const;

    // One timer tick: repaints when a shown value or controller changed. True when it repainted.
    bool checkForChanges();

    void paint (juce::Graphics& g) override;
    void visibilityChanged() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

    // The right-click menu's entries.
    enum MenuItem : int
    {
        learnItem = 1,
        clearItem = 2,
        resetItem = 3
    };
    juce::PopupMenu buildMenu (const juce::String& settingId) const;
    void menuChosen (const juce::String& settingId, int result);

private:
    void timerCallback() override;
    void addCard (const juce::String& title, float y, float height, const std::vector<ItemDef>& defs);
    float rawValue (const juce::String& settingId) const;
    static float rawValue (const Item& item);
    int controllerFor (int paramIndex) const;
    // Sets a setting inside a host change gesture of its own.
    void setWithGesture (const juce::String& settingId, float plainValue);
    void endDrag();
    uint64_t shownHash() const;
    const juce::Image& staticLayer (int panelColour, float scale);

    VantorProcessor& processor;
    std::vector<Item> items;
    std::vector<Card> cards;
    const Item* dragItem = nullptr;
    float dragStartY = 0.0f;
    float dragStartValue = 0.0f;
    bool dragMoved = false;
    juce::RangedAudioParameter* dragParameter = nullptr;
    uint64_t lastHash = 0;
    float runningX = 30.0f;

    // A knob's picture at its current frame, redrawn only when the frame moves.
    struct KnobPicture
    {
        int frame = -1;
        juce::Image image;
        juce::Point<int> origin;
    };
    const KnobPicture& knobPicture (size_t itemIndex, int frame);
    std::vector<KnobPicture> knobPictures;

    // Everything that does not follow the values, drawn once per panel colour and size.
    juce::Image layer;
    int layerColour = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExtViewNx)
};
} // namespace qd
