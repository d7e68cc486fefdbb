// The standalone program's application: JUCE's own, except that the settings file is checked by
// our reader before JUCE's reads it, and written whole or not at all. A file JUCE's reader would
// hang or overflow its stack on, or a value the standalone would abort on, would otherwise keep the
// program from ever starting. However the program is ended (its close button, Ctrl+C or the
// terminal closing, a logout, the X server going away), the sound is saved first.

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

#include "SettingsFile.h"

#include <atomic>
#include <cstdio>

#if JUCE_LINUX || JUCE_BSD
#include <cerrno>
#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace
{
#if JUCE_LINUX || JUCE_BSD
// Ctrl+C in the terminal (SIGINT), the terminal closing (SIGHUP) and a logout or shutdown (SIGTERM)
// quit as the close button does. The handler only writes a byte to a pipe; the message thread reads
// it and asks the application to quit, which saves the sound on the way. The handlers stay for the
// life of the process, so a second signal during the quit is no more than another byte.
namespace quitSignals
{
    int pipeEnds[2] = { -1, -1 };

    void handle (int)
    {
        const int savedErrno = errno;
        const char byte = 0;
        [[maybe_unused]] const auto written = ::write (pipeEnds[1], &byte, 1);
        errno = savedErrno;
    }

    // The end the message thread reads, or -1 where no pipe could be made.
    int install()
    {
        if (pipeEnds[0] >= 0)
            return pipeEnds[0];
        if (::pipe2 (pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
            return -1;

        struct sigaction action = {};
        action.sa_handler = handle;
        sigemptyset (&action.sa_mask);
        action.sa_flags = SA_RESTART;
        // SIGINT's handler is JUCE's own by now, which quits without saving the sound. A terminal
        // closing or a logout that the program was started to outlive (nohup) stays ignored.
        sigaction (SIGINT, &action, nullptr);
        for (const int s : { SIGTERM, SIGHUP })
        {
            struct sigaction previous = {};
            if (sigaction (s, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
                sigaction (s, &action, nullptr);
        }
        return pipeEnds[0];
    }

    void drain (int fd)
    {
        char bytes[64];
        while (::read (fd, bytes, sizeof (bytes)) > 0)
        {
        }
    }
} // namespace quitSignals

// Xlib's handler for a lost connection to the X server, as JUCE loads the library (by name, at
// run time). The handler is called on the thread whose X call failed, and when it returns Xlib
// ends the process.
using XIOErrorHandler = int (*) (void* display);
using XSetIOErrorHandlerFn = XIOErrorHandler (*) (XIOErrorHandler);

XSetIOErrorHandlerFn findXSetIOErrorHandler()
{
    if (void* xlib = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD))
    {
        auto* fn = reinterpret_cast<XSetIOErrorHandlerFn> (dlsym (xlib, "XSetIOErrorHandler"));
        dlclose (xlib);
        return fn;
    }
    return nullptr;
}
#endif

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
#if JUCE_LINUX || JUCE_BSD
        quitSignalsRead = quitSignals::install();
        if (quitSignalsRead >= 0)
            juce::LinuxEventLoop::registerFdCallback (quitSignalsRead,
                                                      [this] (int fd)
                                                      {
                                                          quitSignals::drain (fd);
                                                          systemRequestedQuit();
                                                      });
#endif

        // A file it cannot use is kept beside it as "<name>.bad" (or .bad.1, ...), and the program
        // starts with what it could use of it; where it cannot be kept, it is left as it is.
        settings = vantor::openSettings (options);
        if (auto* file = dynamic_cast<vantor::SettingsFile*> (settings.get()))
            file->setFailureReport ([this] (const juce::String& message) { reportSaveFailure (message); });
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

#if JUCE_LINUX || JUCE_BSD
        // JUCE has its connection to the X server and its handler for losing it by now.
        if (auto* setHandler = findXSetIOErrorHandler())
        {
            running = this;
            previousXIOErrorHandler = setHandler (xConnectionLost);
        }
#endif
    }

    void shutdown() override
    {
        shuttingDown = true;
        mainWindow = nullptr;
        if (auto* file = dynamic_cast<vantor::SettingsFile*> (settings.get()))
            file->saveIfNeeded();
#if JUCE_LINUX || JUCE_BSD
        if (quitSignalsRead >= 0)
            juce::LinuxEventLoop::unregisterFdCallback (quitSignalsRead);
        running = nullptr;
#endif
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
    // One line on the standard error for every failure reported, and a message box while the
    // window is there to show it.
    void reportSaveFailure (const juce::String& message)
    {
        std::fprintf (stderr, "%s\n", message.toRawUTF8());
        std::fflush (stderr);
        if (mainWindow != nullptr && !shuttingDown && !displayLost &&
            juce::MessageManager::existsAndIsCurrentThread())
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon,
                                                    "Settings not saved", message);
    }

#if JUCE_LINUX || JUCE_BSD
    // Neither the sound nor the settings file needs X. Only on the message thread, which is where
    // JUCE makes its X calls: it is stopped inside one, between JUCE's own steps, and none of our
    // locks is held across an X call. Elsewhere the message thread could be changing what is saved.
    void saveWithoutDisplay()
    {
        displayLost = true;
        if (!juce::MessageManager::existsAndIsCurrentThread())
        {
            std::fputs ("The connection to the X server was lost outside the message thread; the sound "
                        "since the last save is not saved.\n",
                        stderr);
            return;
        }
        if (mainWindow != nullptr && !shuttingDown)
            mainWindow->pluginHolder->savePluginState();
        if (auto* file = dynamic_cast<vantor::SettingsFile*> (settings.get()))
            file->saveIfNeeded();
    }

    static int xConnectionLost (void* display)
    {
        if (auto* app = running.load())
            app->saveWithoutDisplay();
        return previousXIOErrorHandler != nullptr ? previousXIOErrorHandler (display) : 0;
    }

    static inline std::atomic<VantorStandaloneApp*> running{ nullptr };
    static inline XIOErrorHandler previousXIOErrorHandler = nullptr;
    int quitSignalsRead = -1;
#endif

    juce::PropertiesFile::Options options;
    std::unique_ptr<juce::PropertySet> settings;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    bool shuttingDown = false;
    // Set on whichever thread lost the X connection.
    std::atomic<bool> displayLost{ false };
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new VantorStandaloneApp();
}
