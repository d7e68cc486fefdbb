/*
 * Loads the checked settings into a property set and writes them back by replacing the whole file.
 * openSettings takes the values that passed the check and copies them into a SettingsFile. From
 * then on a change marks the set unsaved and, depending on the options, starts a timer or saves at
 * once. A save turns the values into XML bytes and hands them to replaceFileWhole, and only its
 * success clears the mark. The mark, the failure flag and the report share the property set's
 * lock.
 */
#include "SettingsFile.h"
#include "Platform.h"

namespace vantor
{
namespace
{
    // A save writes and renames its temporary file within moments; one this old was cut short, in
    // this program or another instance of it.
    constexpr juce::int64 kLeftoverAgeMs = 60 * 60 * 1000;

    // The hidden temporary file a save writes beside the file: "." + name + "_temp" + hexadecimal
    // digits (and a number JUCE may add) + the file's extension.
    bool isSaveLeftover (const juce::File& candidate, const juce::File& file)
    {
        // For "app.settings", ".app_temp1a2f.settings" leaves the middle "1a2f" and matches;
        // ".app_tempo.settings" leaves "o" and does not.
        const auto name = candidate.getFileName(),
                   prefix = "." + file.getFileNameWithoutExtension() + "_temp";
        if (!name.startsWith (prefix) || !name.endsWith (file.getFileExtension()))
            return false;
        const auto middle =
            name.substring (prefix.length(), name.length() - file.getFileExtension().length());
        return middle.isNotEmpty() && middle.containsOnly ("0123456789abcdef_");
    }

    void removeSaveLeftovers (const juce::File& file)
    {
        // A file dated in the future has a negative age and stays.
        const auto now = juce::Time::getCurrentTime();
        for (const auto& entry :
             juce::RangedDirectoryIterator (file.getParentDirectory(), false, ".*", juce::File::findFiles))
            if (isSaveLeftover (entry.getFile(), file) &&
                (now - entry.getModificationTime()).inMilliseconds() > kLeftoverAgeMs)
                entry.getFile().deleteFile();
    }
} // namespace

juce::Result replaceFileWhole (const juce::File& file, const juce::MemoryBlock& bytes)
{
    const auto size = (juce::int64) bytes.getSize();
    // Its destructor deletes the temporary file, so every early return below cleans up. It is
    // declared outside the stream's block because the stream has to be closed first.
    const juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    const auto& written = temporary.getFile();
    {
        juce::FileOutputStream stream (written);
        if (!stream.openedOk())
            return juce::Result::fail ("it cannot be written to the folder " +
                                       file.getParentDirectory().getFullPathName() + " (" +
                                       stream.getStatus().getErrorMessage() + ")");

        // A write cut short leaves no error on the stream: the size on the disk tells.
        stream.write (bytes.getData(), bytes.getSize());
        stream.flush(); // also asks the system to put the file on the disk
        if (stream.getStatus().failed())
            return juce::Result::fail ("it could not be written (" + stream.getStatus().getErrorMessage() +
                                       ")");
    }

    juce::MemoryBlock back;
    if (written.getSize() != size || !written.loadFileAsData (back) || back != bytes)
    {
        // Only the message depends on this. The temporary file still takes up its space here: with
        // 5000 bytes to write and 3000 left free, the disk is named as the cause.
        if (file.getParentDirectory().getBytesFreeOnVolume() < size)
            return juce::Result::fail ("there is no room for it on the disk");
        return juce::Result::fail ("it could not be written whole");
    }

    if (!temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("it could not replace the file there");
    platform::syncFolder (file.getParentDirectory());
    return juce::Result::ok();
}

juce::MemoryBlock propertiesFileBytes (const juce::StringPairArray& values)
{
    // As juce::PropertiesFile::saveAsXml builds its document and XmlElement::writeTo writes it.
    juce::XmlElement doc ("PROPERTIES");
    for (int i = 0; i < values.size(); ++i)
    {
        // checkSettingsFile reads this back the same way: the first child if there is one,
        // otherwise "val".
        auto* e = doc.createNewChildElement ("VALUE");
        e->setAttribute ("name", values.getAllKeys()[i]);
        if (auto child = juce::parseXML (values.getAllValues()[i]))
            e->addChildElement (child.release());
        else
            e->setAttribute ("val", values.getAllValues()[i]);
    }

    juce::MemoryOutputStream out;
    doc.writeTo (out, {});
    return out.getMemoryBlock();
}

SettingsFile::SettingsFile (const juce::File& f, const juce::PropertiesFile::Options& o)
    : juce::PropertySet (o.ignoreCaseOfKeyNames)
    , file (f)
    , options (o)
{
}

// A failure here still reaches the report, so whatever the report captures must outlive this
// object.
SettingsFile::~SettingsFile()
{
    saveIfNeeded();
}

void SettingsFile::setFailureReport (FailureReport report)
{
    const juce::ScopedLock sl (getLock());
    failureReport = std::move (report);
}

bool SettingsFile::save()
{
    juce::String failure;
    FailureReport report;
    {
        const juce::ScopedLock sl (getLock());
        // This save replaces the one the timer was waiting for. After a failure nothing restarts
        // the timer but the next change; the mark stays set, so the destructor tries again.
        stopTimer();

        if (options.doNotSave || file == juce::File())
            return false;

        juce::Result result = juce::Result::ok();
        if (file.isDirectory())
            result = juce::Result::fail ("a folder has its name");
        else if (const auto folder = file.getParentDirectory().createDirectory(); folder.failed())
            result = juce::Result::fail ("its folder cannot be made (" + folder.getErrorMessage() + ")");
        else
        {
            // Taken under the set's lock, so the bytes are one consistent state of the values.
            const auto bytes = propertiesFileBytes (getAllProperties());
            // Held until the file has been replaced, so programs sharing this lock write one after
            // the other. Without a lock in the options it stays null and the save goes ahead.
            const std::unique_ptr<juce::InterProcessLock::ScopedLockType> processLock (
                options.processLock != nullptr
                    ? new juce::InterProcessLock::ScopedLockType (*options.processLock)
                    : nullptr);
            if (processLock != nullptr && !processLock->isLocked())
                result = juce::Result::fail ("another program holds it");
            else
                result = replaceFileWhole (file, bytes);
        }

        if (result.wasOk())
        {
            needsWriting = false;
            // Lets the next failure be reported again.
            failureReported = false;
            return true;
        }
        if (failureReported)
            return false;
        failureReported = true;
        failure = "The settings could not be saved to " + file.getFullPathName() + ": " +
                  result.getErrorMessage() +
                  (file.existsAsFile() ? ". The file keeps the settings saved before." : ".");
        // Copied so that it can be called below, after save() has let go of its hold on the lock;
        // a handler may take its time.
        report = failureReport;
    }

    if (report)
        report (failure);
    return false;
}

// True also when there was nothing to save.
bool SettingsFile::saveIfNeeded()
{
    {
        // Released before save(), which would otherwise call the report with this hold still in
        // place.
        const juce::ScopedLock sl (getLock());
        if (!needsWriting)
            return true;
    }
    return save();
}

bool SettingsFile::needsToBeSaved() const
{
    const juce::ScopedLock sl (getLock());
    return needsWriting;
}

// Setting the mark starts no timer: the write waits for the next change, an explicit save or the
// destructor.
void SettingsFile::setNeedsToBeSaved (bool needed)
{
    const juce::ScopedLock sl (getLock());
    needsWriting = needed;
    if (!needed)
        stopTimer();
}

void SettingsFile::propertyChanged()
{
    needsWriting = true;
    // Each change restarts the countdown, so a burst is saved once: with 2000 ms, changes at 0 and
    // 1500 ms are written at 3500 ms. A negative delay leaves saving to explicit calls and the
    // destructor.
    if (options.millisecondsBeforeSaving > 0)
        startTimer (options.millisecondsBeforeSaving);
    else if (options.millisecondsBeforeSaving == 0)
        saveIfNeeded();
}

void SettingsFile::timerCallback()
{
    // JUCE timers repeat, but save() stops this one, so a failed save is not retried at every
    // interval.
    saveIfNeeded();
}

std::unique_ptr<juce::PropertySet> openSettings (const juce::PropertiesFile::Options& options,
                                                 SettingsFileCheck* report)
{
    // The check's own set only reads the file here; the values it holds move to a set that
    // writes whole files.
    auto readOnly = options;
    // Keeps the check's own set from writing the file, even when it is marked unsaved and
    // destroyed at the end of this function.
    readOnly.doNotSave = true;
    SettingsFileCheck check;
    auto checked = openCheckedSettings (readOnly, &check);

    std::unique_ptr<juce::PropertySet> settings;
    if (check.outcome == SettingsFileCheck::Outcome::leftAlone)
    {
        settings = std::move (checked);
    }
    else
    {
        removeSaveLeftovers (options.getDefaultFile());
        auto file = std::make_unique<SettingsFile> (options.getDefaultFile(), options);
        // Each value added counts as a change and marks the set unsaved, so the mark is put right
        // only after the copying.
        file->addAllPropertiesFrom (*checked);
        // A file set aside is written again with what was kept of it; one read as it is waits
        // for a change.
        file->setNeedsToBeSaved (check.outcome != SettingsFileCheck::Outcome::readAsIs);
        settings = std::move (file);
    }

    // Moved out last, because the outcome is still needed above.
    if (report != nullptr)
        *report = std::move (check);
    return settings;
}
} // namespace vantor
