// The committed panel assets are exactly what the generator makes from the layout source, so the
// layout and the pictures never drift apart.

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <memory>

namespace
{
const juce::File committed{ VANTOR_PANEL_ASSETS };

struct Generated
{
    juce::File folder;
    juce::File preview{ VANTOR_PREVIEW_DIR };
    bool ran = false;
    juce::String output;
    std::shared_ptr<void> cleanup; // removes the generated folder when the suite ends
};

// Runs the generator once per process. Only the preview test writes the shared preview folder, so
// tests run side by side never read a preview while another process rewrites it.
Generated runGenerator (bool withPreview)
{
    Generated r;
    r.folder = juce::File::createTempFile ("panel");
    r.cleanup = std::shared_ptr<void> (nullptr, [folder = r.folder] (void*) { folder.deleteRecursively(); });
    juce::ChildProcess gen;
    juce::StringArray args{ VANTOR_PANELGEN, r.folder.getFullPathName() };
    if (withPreview)
        args.addArray ({ "--preview", r.preview.getFullPathName() });
    if (gen.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        r.output = gen.readAllProcessOutput();
        r.ran = gen.waitForProcessToFinish (120000) && gen.getExitCode() == 0;
    }
    return r;
}

const Generated& generated (bool withPreview)
{
    if (withPreview)
    {
        static const Generated previewed = runGenerator (true);
        return previewed;
    }
    static const Generated plain = runGenerator (false);
    return plain;
}

struct Difference
{
    double mean = 0.0;
    double largeShare = 0.0; // share of channel values off by more than 24
};

Difference compare (const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    double sum = 0.0;
    long large = 0, count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto pa = da.getPixelColour (x, y), pb = db.getPixelColour (x, y);
            const int diffs[] = { std::abs (pa.getRed() - pb.getRed()),
                                  std::abs (pa.getGreen() - pb.getGreen()),
                                  std::abs (pa.getBlue() - pb.getBlue()),
                                  std::abs (pa.getAlpha() - pb.getAlpha()) };
            for (int d : diffs)
            {
                sum += d;
                large += d > 24 ? 1 : 0;
                ++count;
            }
        }
    return { sum / (double) std::max (1L, count), (double) large / (double) std::max (1L, count) };
}

TEST (PanelAssets, GeneratorRecreatesTheCommittedAssets)
{
    const auto& g = generated (false);
    ASSERT_TRUE (g.ran) << g.output;

    const auto made = g.folder.findChildFiles (juce::File::findFiles, false, "*");
    const auto kept = committed.findChildFiles (juce::File::findFiles, false, "*");
    EXPECT_EQ (made.size(), kept.size());

    for (auto& file : kept)
    {
        const auto fresh = g.folder.getChildFile (file.getFileName());
        ASSERT_TRUE (fresh.existsAsFile()) << file.getFileName();
        if (file.hasFileExtension ("json"))
        {
            EXPECT_EQ (fresh.loadFileAsString(), file.loadFileAsString())
                << "ui.json differs from its layout source";
            continue;
        }
        const auto a = juce::ImageFileFormat::loadFrom (file);
        const auto b = juce::ImageFileFormat::loadFrom (fresh);
        ASSERT_TRUE (a.isValid() && b.isValid()) << file.getFileName();
        ASSERT_EQ (a.getBounds(), b.getBounds()) << file.getFileName();
        const auto d = compare (a, b);
        EXPECT_LT (d.mean, 0.5) << file.getFileName();
        EXPECT_LT (d.largeShare, 0.001) << file.getFileName();
    }
}

TEST (PanelAssets, PreviewsShowSpritesOverEveryBackground)
{
    const auto& g = generated (true);
    ASSERT_TRUE (g.ran) << g.output;
    for (auto* colour : { "cream", "black", "maize", "blue" })
    {
        const auto preview = juce::ImageFileFormat::loadFrom (
            g.preview.getChildFile (juce::String ("preview_") + colour + ".png"));
        const auto background =
            juce::ImageFileFormat::loadFrom (committed.getChildFile (juce::String ("bg_") + colour + ".jpg"));
        ASSERT_TRUE (preview.isValid()) << colour;
        ASSERT_EQ (preview.getBounds(), background.getBounds()) << colour;
        // Knobs cover most of the panel's upper half: the two pictures must differ there, and stay
        // alike at the empty header.
        const auto knobs = compare (preview.getClippedImage ({ 60, 330, 2900, 500 }),
                                    background.getClippedImage ({ 60, 330, 2900, 500 }));
        const auto header = compare (preview.getClippedImage ({ 1200, 220, 600, 60 }),
                                     background.getClippedImage ({ 1200, 220, 600, 60 }));
        EXPECT_GT (knobs.mean, 4.0) << colour;
        EXPECT_LT (header.mean, 0.5) << colour;
    }
}
} // namespace
