// Writes every panel asset (ui.json, backgrounds, sprites) into one folder, and optionally a
// preview of the whole panel per colour into another.
//
//   vantor_panelgen <asset folder> [--preview <folder>]

#include "CableColours.h"
#include "PanelArt.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <iostream>

namespace
{
// Returns false when the file can't be opened or the encoder fails. The old file is deleted by
// then, so a failed write doesn't leave the previous picture in place.
bool writePng (const juce::Image& img, const juce::File& file)
{
    // FileOutputStream opens an existing file at its end, so without this delete a second run
    // would append the new picture after the old bytes.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (img, out);
}

bool writeJpeg (const juce::Image& img, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::JPEGImageFormat jpeg;
    // The scale runs from 0 to 1; a higher value keeps more detail and makes the file larger.
    jpeg.setQuality (0.86f);
    return out.openedOk() && jpeg.writeImageToStream (img, out);
}
} // namespace

// Exit codes: 2 when the asset folder argument is missing, 1 when a check or a write fails, 0 on
// success.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    // Development aid: cut a region out of a picture to look at it closely.
    if (argc == 8 && juce::String (argv[1]) == "--crop")
    {
        const auto cwd = juce::File::getCurrentWorkingDirectory();
        const auto img = juce::ImageFileFormat::loadFrom (cwd.getChildFile (argv[2]));
        // Left, top, width and height in pixels: "10 20 300 200" covers x 10 to 309 and y 20 to
        // 219.
        const juce::Rectangle<int> area (std::atoi (argv[3]), std::atoi (argv[4]), std::atoi (argv[5]),
                                         std::atoi (argv[6]));
        // The clipped image still refers to the source's pixels; createCopy turns the region into
        // a picture of its own.
        return writePng (img.getClippedImage (area).createCopy(), cwd.getChildFile (argv[7])) ? 0 : 1;
    }
    if (argc < 2)
    {
        std::cerr << "usage: vantor_panelgen <asset folder> [--preview <folder>]\n";
        return 2;
    }
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto out = cwd.getChildFile (juce::String::fromUTF8 (argv[1]));
    juce::File preview;
    // The bound i + 1 < argc keeps argv[i + 1] valid, so a trailing "--preview" without a folder
    // is ignored. If the option is repeated, the last folder wins.
    for (int i = 2; i + 1 < argc; ++i)
        if (juce::String (argv[i]) == "--preview")
            preview = cwd.getChildFile (juce::String::fromUTF8 (argv[i + 1]));
    if (!out.createDirectory())
    {
        std::cerr << "cannot create " << out.getFullPathName() << "\n";
        return 1;
    }

    using namespace panelgen;
    // Every jack is printed with a legend, once: a jack added to the table needs one here as well.
    for (const auto& jack : jacks())
    {
        const auto& legends = design().jackLegends;
        // Both 0 and 2 matches stop the run here, before any asset is written.
        const auto n = std::count_if (legends.begin(), legends.end(),
                                      [&] (const JackLegend& l) { return l.id == jack.id; });
        if (n != 1)
        {
            std::cerr << "jack " << jack.id << " has " << n << " legends, not one\n";
            return 1;
        }
    }

    // Shared by the pool threads and this thread, hence atomic. It must outlive the pool, because
    // the jobs hold it by reference.
    std::atomic<bool> ok{ true };
    std::vector<std::function<void()>> jobs;

    // The write stands left of &&, so it is carried out even if another asset has already failed.
    // The text is written as UTF-8 without a byte order mark.
    jobs.push_back (
        [&] { ok = out.getChildFile ("ui.json").replaceWithText (uiJson(), false, false, nullptr) && ok; });
    // The jobs run after this loop has ended, so each takes its own copy of the sheet; only
    // objects that live until the pool is done are captured by reference.
    for (auto& sheet : knobSheets())
        jobs.push_back (
            [&, sheet] {
                ok =
                    writePng (renderKnobSheet (sheet), out.getChildFile ("knob_" + sheet.key + ".png")) && ok;
            });
    for (auto& sheet : buttonSheets())
        jobs.push_back (
            [&, sheet]
            { ok = writePng (renderButton (sheet), out.getChildFile (sheet.file + ".png")) && ok; });
    const char* bats[] = { "bat_up.png", "bat_mid.png", "bat_down.png" };
    // The index is captured by value: by reference, the jobs would read i after its lifetime. It
    // selects both the picture to render and its file name, so the order of bats must match what
    // renderBat expects.
    for (int i = 0; i < 3; ++i)
        jobs.push_back ([&, i] { ok = writePng (renderBat (i), out.getChildFile (bats[i])) && ok; });
    jobs.push_back ([&] { ok = writePng (renderDroneKeyDown(), out.getChildFile ("dkey_down.png")) && ok; });
    jobs.push_back ([&] { ok = writePng (renderJoystickCap(), out.getChildFile ("joy_cap.png")) && ok; });
    for (auto& colour : kCableColours)
        jobs.push_back (
            [&, colour]
            {
                ok = writePng (renderPlug (colour.name),
                               out.getChildFile (juce::String ("plug_") + colour.name + ".png")) &&
                     ok;
            });

    // The backgrounds hold all the text; they are drawn one after another on this thread.
    {
        // Declared in an inner block so that the pool is gone before the previews start and before
        // anything its jobs refer to is destroyed. Jobs start as soon as they are added, alongside
        // the backgrounds below.
        juce::ThreadPool pool (4);
        for (auto& job : jobs)
            pool.addJob (job);
        const std::pair<PanelColour, const char*> colours[] = { { PanelColour::cream, "cream" },
                                                                { PanelColour::black, "black" },
                                                                { PanelColour::maize, "maize" },
                                                                { PanelColour::blue, "blue" } };
        for (auto [colour, name] : colours)
            ok = writeJpeg (renderBackground (colour),
                            out.getChildFile (juce::String ("bg_") + name + ".jpg")) &&
                 ok;
        // Destroying a ThreadPool drops the jobs still waiting in its queue, so leaving the block
        // early would lose sprites. Finished jobs leave the count, and zero means all are done.
        while (pool.getNumJobs() > 0)
            juce::Thread::sleep (20);
    }

    // A default File means no preview was asked for. The previews come last because renderPreview
    // is handed the asset folder, which must be complete by then.
    if (preview != juce::File() && ok)
    {
        preview.createDirectory();
        const std::pair<PanelColour, const char*> colours[] = { { PanelColour::cream, "cream" },
                                                                { PanelColour::black, "black" },
                                                                { PanelColour::maize, "maize" },
                                                                { PanelColour::blue, "blue" } };
        for (auto [colour, name] : colours)
            ok = writePng (renderPreview (colour, out),
                           preview.getChildFile (juce::String ("preview_") + name + ".png")) &&
                 ok;
    }

    if (!ok)
    {
        std::cerr << "writing the panel assets failed\n";
        return 1;
    }
    return 0;
}
