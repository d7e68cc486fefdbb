#include "SnapshotHook.h"

#include "Platform.h"

#include <filesystem>
#include <system_error>

namespace qd
{
namespace
{
    int numberFrom (const char* name, const char* fallback)
    {
        return vantor::platform::parseLeadingInt (vantor::platform::environmentVariable (name, fallback));
    }

    // What lies at the path, links followed to the end: a picture may only replace a regular file.
    // Nothing there (or a link to nothing) is fine; so is a link to a regular file, which the
    // picture replaces while the file it names is left alone.
    juce::Result checkWhatIsThere (const juce::File& file)
    {
        namespace fs = std::filesystem;
        std::error_code error;
        const auto there = fs::status (fs::u8path (file.getFullPathName().toStdString()), error);
        switch (there.type())
        {
            case fs::file_type::not_found:
            case fs::file_type::regular: return juce::Result::ok();
            case fs::file_type::directory: return juce::Result::fail ("a folder is in the way");
            case fs::file_type::none:
            case fs::file_type::unknown:
                return juce::Result::fail ("what is there cannot be examined (" +
                                           juce::String (error.message()) + ")");
            default: return juce::Result::fail ("something other than a file is in the way");
        }
    }
} // namespace

bool isSnapshotPath (const juce::String& path)
{
    // The File constructor wants an absolute path; "~/x.png" is one where the platform expands it.
    return juce::File::isAbsolutePath (path) && path.endsWithIgnoreCase (".png") &&
           juce::File (path).getFileName().length() > 4;
}

std::optional<SnapshotRequest> readSnapshotRequest()
{
    const auto path = vantor::platform::environmentVariable ("Vantor_SNAPSHOT", {});
    if (path.isEmpty())
        return std::nullopt;
    if (!isSnapshotPath (path))
        return std::nullopt;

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
    { return juce::Result::fail (file.getFullPathName() + ": " + why); };

    if (!isSnapshotPath (file.getFullPathName()))
        return fail ("not an absolute path ending in .png");
    if (const auto there = checkWhatIsThere (file); there.failed())
        return fail (there.getErrorMessage());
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
