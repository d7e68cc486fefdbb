#include "SnapshotHook.h"

#include "Platform.h"

namespace qd
{
namespace
{
    void report (const juce::String& message)
    {
        juce::Logger::writeToLog ("Vantor snapshot: " + message);
    }

    int numberFrom (const char* name, const char* fallback)
    {
        return vantor::platform::parseLeadingInt (vantor::platform::environmentVariable (name, fallback));
    }
} // namespace

bool isSnapshotPath (const juce::String& path)
{
    return path.startsWithChar ('/') && path.endsWith (".png") && path.length() > 5;
}

std::optional<SnapshotRequest> readSnapshotRequest()
{
    const auto path = vantor::platform::environmentVariable ("Vantor_SNAPSHOT", {});
    if (path.isEmpty())
        return std::nullopt;
    if (!isSnapshotPath (path))
    {
        report ("ignored \"" + path + "\": give an absolute path ending in .png");
        return std::nullopt;
    }

    SnapshotRequest request;
    request.file = juce::File (path);
    request.manual = numberFrom ("Vantor_MANUAL", "0") != 0;
    request.preset = numberFrom ("Vantor_PRESET", "-1");
    request.tab = numberFrom ("Vantor_TAB", "0");
    request.panel = numberFrom ("Vantor_PANEL", "-1");
    request.keys = numberFrom ("Vantor_KEYS", "0") != 0;
    return request;
}

juce::Result writeSnapshot (juce::Component& target, float scale, const juce::File& file)
{
    auto fail = [&file] (const juce::String& why)
    {
        const auto message = file.getFullPathName() + ": " + why;
        report (message);
        return juce::Result::fail (message);
    };

    if (!isSnapshotPath (file.getFullPathName()))
        return fail ("not an absolute path ending in .png");
    if (file.isDirectory())
        return fail ("a folder is in the way");
    if (file.exists() && !file.existsAsFile())
        return fail ("something other than a file is in the way");
    if (!file.getParentDirectory().isDirectory())
        return fail ("its folder does not exist");

    const auto image = target.createComponentSnapshot (target.getLocalBounds(), true, scale);

    // Written beside the target and moved over it, so a failed write leaves any old picture whole.
    juce::TemporaryFile temporary (file);
    {
        juce::FileOutputStream out (temporary.getFile(), 16384);
        if (out.failedToOpen())
            return fail ("cannot write there (" + out.getStatus().getErrorMessage() + ")");
        if (!juce::PNGImageFormat().writeImageToStream (image, out))
            return fail ("the picture could not be encoded");
        out.flush();
        if (out.getStatus().failed())
            return fail ("the write failed (" + out.getStatus().getErrorMessage() + ")");
    }
    if (!temporary.overwriteTargetFileWithTemporary())
        return fail ("the file could not be replaced");
    return juce::Result::ok();
}

void scheduleSnapshot (juce::Component& owner, std::function<void()> prepare, std::function<void()> write,
                       int prepareAfterMs, int writeAfterMs)
{
    juce::Component::SafePointer<juce::Component> safe (&owner);
    juce::Timer::callAfterDelay (prepareAfterMs,
                                 [safe, prepare = std::move (prepare)]
                                 {
                                     if (safe != nullptr && prepare)
                                         prepare();
                                 });
    juce::Timer::callAfterDelay (writeAfterMs,
                                 [safe, write = std::move (write)]
                                 {
                                     if (safe != nullptr && write)
                                         write();
                                 });
}
} // namespace qd
