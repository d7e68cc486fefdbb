#pragma once

#include <juce_core/juce_core.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace vantor::test
{
// A file system of its own, of a few pages, mounted on the folder in this thread's own mount
// namespace (as root); programs started from this thread see it too. Unmounted at the end.
struct SmallFileSystem
{
    juce::File dir;
    bool mounted = false;

    SmallFileSystem (const juce::File& folder, int kilobytes)
        : dir (folder)
    {
        const auto path = dir.getFullPathName().toStdString();
        const auto size = "size=" + std::to_string (kilobytes) + "k";
        mounted = geteuid() == 0 && dir.createDirectory() && unshare (CLONE_NEWNS) == 0 &&
                  mount ("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                  mount ("tmpfs", path.c_str(), "tmpfs", 0, size.c_str()) == 0;
    }

    ~SmallFileSystem()
    {
        if (mounted)
            umount2 (dir.getFullPathName().toRawUTF8(), MNT_DETACH);
    }

    juce::int64 bytesFree() const
    {
        struct statvfs s = {};
        return statvfs (dir.getFullPathName().toRawUTF8(), &s) == 0
                   ? (juce::int64) s.f_bavail * (juce::int64) s.f_frsize
                   : -1;
    }

    // Fills it with one more file until only this much is free.
    bool leaveFree (juce::int64 bytes) const
    {
        juce::FileOutputStream out (dir.getChildFile ("filler"));
        const juce::MemoryBlock zeros ((size_t) std::max<juce::int64> (0, bytesFree() - bytes), true);
        out.write (zeros.getData(), zeros.getSize());
        out.flush();
        return bytesFree() == bytes;
    }

    JUCE_DECLARE_NON_COPYABLE (SmallFileSystem)
};
} // namespace vantor::test
