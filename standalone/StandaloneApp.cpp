// The standalone program's application: JUCE's own, except that the settings file is checked by
// our reader before JUCE's reads it. A file JUCE's reader would hang or overflow its stack on, or a
// value the standalone would abort on, would otherwise keep the program from ever starting.

// Ahead of the plug-in client's headers, which define Component as a macro.
#include "VantorEditor.h"

#include <juce_audio_plugin_client/utility/juce_CheckSettingMacros.h>
#include <juce_audio_plugin_client/utility/juce_IncludeModuleHeaders.h>
#include <juce_audio_plugin_client/utility/juce_IncludeSystemHeaders.h>
#include <juce_core/system/juce_TargetPlatform.h>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "SettingsFileCheck.h"

namespace
{
class VantorStandaloneApp final : public juce::JUCEApplication
{
public:
    VantorStandaloneApp()
    {
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
#if JUCE_LINUX || JUCE_BSD
        options.folderName = "~/.config";
#else
        options.folderName = "";
#endif
    }

    const juce::String getApplicationName() override
    {
        return juce::CharPointer_UTF8 (JucePlugin_Name);
    }
    const juce::String getApplicationVersion() override
    {
        return JucePlugin_VersionString;
    }
    bool moreThanOneInstanceAllowed() override
    {
        return true;
    }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        // A file it cannot use is kept beside it as "<name>.bad" (or .bad.1, ...), and the program
        // starts with what it could use of it; where it cannot be kept, it is left as it is.
        settings = vantor::openCheckedSettings (options);
        mainWindow = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            settings.get(), false, juce::String(), nullptr,
            juce::Array<juce::StandalonePluginHolder::PluginInOuts>());
        // JUCE opens the window at the editor's size, which with the window's frame can be taller
        // than a small screen.
        if (auto* processor = mainWindow->getAudioProcessor())
            if (auto* editor = dynamic_cast<VantorEditor*> (processor->getActiveEditor()))
                editor->fitOnScreen();
        // Until now the native window went through JUCE's in-between sizes, each asked of the window
        // manager, which answers in its own time: a late answer read back once the window's border had
        // grown would squeeze the editor. A new native window starts at the settled size, and nothing
        // is pending for it.
        mainWindow->removeFromDesktop();
        mainWindow->addToDesktop();
        mainWindow->setVisible (true);
    }

    void shutdown() override
    {
        mainWindow = nullptr;
        if (auto* file = dynamic_cast<juce::PropertiesFile*> (settings.get()))
            file->saveIfNeeded();
        settings = nullptr;
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100,
                                         []
                                         {
                                             if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                 app->systemRequestedQuit();
                                         });
        }
        else
        {
            quit();
        }
    }

private:
    juce::PropertiesFile::Options options;
    std::unique_ptr<juce::PropertySet> settings;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new VantorStandaloneApp();
}
