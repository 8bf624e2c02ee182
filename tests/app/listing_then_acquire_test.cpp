// The whole program asked for an Acquire One Sample while the instrument's
// listing (the explorer lists its files again once a sent file is in) is
// still arriving, on a line at the instrument's own pace: the listing's
// closing prompt is no answer to the Acquire. The Acquire goes once the
// listing is through, the instrument hears it once and whole, and every
// frame of its run is stored.
#include "RoadFixture.h"

#include "support/PrintQString.h"

using namespace lumora;
using namespace lumora::test;

namespace {

class ListingThenAcquire : public RoadFixture { };

TEST_F(ListingThenAcquire, AnAcquireAskedDuringTheListingGetsAllItsFrames)
{
    TNereon* device = nullptr;
    TLumExplorerForm* explorer = startWithExplorer(device);
    ASSERT_NE(explorer, nullptr);
    // Enough files that the listing takes a while at 9600 baud.
    for (int i = 0; i < 12; ++i)
        sim.putFile(QStringLiteral("FILE%1.TXT").arg(i, 2, 10, QLatin1Char('0')), "contents");
    const QString upload = saveFolder.filePath(QStringLiteral("UPLOAD.CMD"));
    ASSERT_TRUE(writeFile(upload, QByteArray("Ver\r\n").repeated(5)));
    sim.setPace(9600);
    nereon.setPace(9600);
    sim.clearRecord();
    const int records = recordsStored();

    scripted.answerOpen({upload});
    explorer->Explorer_SendFile->trigger();
    // The user clicks the desktop's Acquire as soon as the listing is asked for.
    ASSERT_TRUE(waitUntil([&] { return sim.commandLines().contains(QStringLiteral("Dir ")); }, 10000))
        << qPrintable(sim.commandLines().join(QStringLiteral(" | ")));
    clickIcon(*device);
    ASSERT_TRUE(acquireOnce(*device));
    EXPECT_TRUE(waitUntil([&] { return recordsStored() == records + nereon.framesSent(); }, 3000));
    EXPECT_EQ(nereon.framesSent(), 2);
    EXPECT_EQ(recordsStored(), records + 2)
        << nereon.framesSent()
        << " frames; heard: " << qPrintable(sim.commandLines().join(QStringLiteral(" | ")).right(300));
    int acquires = 0;
    for (const QString& line : sim.commandLines())
        if (line.startsWith(QStringLiteral("Acquire")))
            ++acquires;
    EXPECT_EQ(acquires, 1) << qPrintable(sim.commandLines().join(QStringLiteral(" | ")));
    EXPECT_TRUE(nereon.lastAcquire().startsWith("Acquire")) << nereon.lastAcquire().toStdString();
}

} // namespace
