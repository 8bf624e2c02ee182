// Data files opened into a graph through a device made only to read them
// (the explorer's "Open File", the graph's "Open PC Files in This Graph...",
// the comparison wizard): the graph keeps the files' data sets when the
// reader goes, and lets them go when it closes. A live instrument still takes
// its own sets out of its graphs when it goes.
#include "../nereon/NereonFixture.h"
#include "support/TempFiles.h"

#include "graphs/GraphClasses.h"

#include <QDir>
#include <QTimer>

#include <memory>

using namespace lumora;
using namespace lumora::test;

namespace {

class GraphFiles : public NereonOnSimulator {
protected:
    // Two .DAT files of our own writer, one per channel, three records each.
    QStringList savedFiles()
    {
        if (!acquireThreeSamplesOnTwoChannels())
            return {};
        QStringList files;
        for (int channel = 0; channel < 2; ++channel) {
            TDataSet* set = channelSet(channel);
            if (!set) {
                ADD_FAILURE() << "no set for channel " << channel;
                return {};
            }
            const QString base = dir.filePath(QStringLiteral("cast"));
            EXPECT_TRUE(set->save(base, true, false, ',', 0, 0, set->getCount() - 1));
            files << set->saveTargetName(base, QStringLiteral(".DAT"));
        }
        return files;
    }

    static std::unique_ptr<TNereon> makeReader()
    {
        auto reader = std::make_unique<TNereon>();
        reader->dataFileReader = true;
        return reader;
    }

    // The sets of the global list read from `path`.
    static QList<TDataSet*> setsFrom(const QString& path)
    {
        QList<TDataSet*> found;
        for (TDataSet* set : *dataCollection)
            if (set->getSource() == path)
                found << set;
        return found;
    }

    QTemporaryDir dir;
};

// How the files reach the graph: one reader per file, as the explorer opens
// its downloads, or one reader for the whole list, as "Open PC Files in This
// Graph..." and the terminal do.
enum class Road { ReaderPerFile, OneReaderForTheList };

class GraphFilesByRoad : public GraphFiles, public ::testing::WithParamInterface<Road> { };

TEST_P(GraphFilesByRoad, GraphKeepsTheFilesSetsWhenTheReaderGoes)
{
    const QStringList files = savedFiles();
    ASSERT_EQ(files.size(), 2);
    auto graph = std::make_unique<TGraph>();
    if (GetParam() == Road::ReaderPerFile) {
        IGraph* into = graph.get();
        for (const QString& file : files) {
            std::unique_ptr<TNereon> reader = makeReader();
            into = reader->loadDataFile(file, into, true);
            EXPECT_EQ(into, graph.get()) << "the next file goes into the same graph";
        }
    } else {
        std::unique_ptr<TNereon> reader = makeReader();
        EXPECT_EQ(reader->openDataFiles(QStringList{"Nereon", "Overlay"} + files, graph.get()), graph.get());
    }

    ASSERT_EQ(graph->getDataSets()->count(), 2);
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        const QList<TDataSet*> read = setsFrom(file);
        ASSERT_EQ(read.size(), 1);
        TDataSet* set = read.front();
        EXPECT_TRUE(graph->getDataSets()->contains(set));
        EXPECT_EQ(set->getDevice(), nullptr) << "a file set";
        EXPECT_EQ(set->getGraphCount(), 1);
        ASSERT_EQ(set->getCount(), 3);
        const auto* first = static_cast<const TNXRecord*>(set->getProcessedRecord(0));
        EXPECT_EQ(first->pointCount, 12u);
    }

    // Closing the graph frees the file sets as it frees any file set.
    graph.reset();
    for (const QString& file : files)
        EXPECT_TRUE(setsFrom(file).isEmpty()) << file.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList({"*.DAT"}, QDir::Files).size(), 2) << "the files stay on disk";
}

INSTANTIATE_TEST_SUITE_P(
    Roads, GraphFilesByRoad, ::testing::Values(Road::ReaderPerFile, Road::OneReaderForTheList));

TEST_F(GraphFiles, GraphClosedWhileAFileIsReadIsLeftAlone)
{
    const QStringList files = savedFiles();
    ASSERT_EQ(files.size(), 2);
    auto* graph = new TGraph;
    // The reader pauses at the end of each file: the user closes the graph then.
    QTimer::singleShot(30, [graph] { delete graph; });
    std::unique_ptr<TNereon> reader = makeReader();
    EXPECT_EQ(reader->openDataFiles(QStringList{"Nereon", "Overlay"} + files, graph), nullptr)
        << "the closed graph is not handed on";
    EXPECT_TRUE(reader->graphs == nullptr || reader->graphs->count() == 0);
    reader.reset();
    for (const QString& file : files)
        EXPECT_TRUE(setsFrom(file).isEmpty()) << file.toStdString();
}

TEST_F(GraphFiles, FileSetsWithoutAGraphGoWithTheReader)
{
    const QStringList files = savedFiles();
    ASSERT_EQ(files.size(), 2);
    {
        std::unique_ptr<TNereon> reader = makeReader();
        EXPECT_EQ(reader->loadDataFile(files.front(), nullptr, false), nullptr);
        EXPECT_EQ(setsFrom(files.front()).size(), 1) << "no desktop: no graph shows it";
    }
    EXPECT_TRUE(setsFrom(files.front()).isEmpty());
}

TEST_F(GraphFiles, LiveInstrumentTakesItsSetsOutOfItsGraphsWhenItGoes)
{
    ASSERT_EQ(savedFiles().size(), 2);
    auto graph = std::make_unique<TGraph>();
    for (int channel = 0; channel < 2; ++channel)
        channelSet(channel)->addGraph(graph.get());
    ASSERT_NE(device->graphs, nullptr);
    EXPECT_EQ(device->graphs->count(), 1) << "the graph follows the instrument";
    ASSERT_EQ(graph->getDataSets()->count(), 2);

    device.reset();
    EXPECT_EQ(graph->getDataSets()->count(), 0);
    EXPECT_TRUE(setsFrom(QStringLiteral("NX0042")).isEmpty()) << "its sets went with it";
    ASSERT_NE(graph->getDevices(), nullptr);
    EXPECT_EQ(graph->getDevices()->count(), 0);
}

// What opens a file asks for its graph only once the file has given a
// record: a file without one is told, and leaves nothing behind.
class GraphFilesFound : public GraphFiles {
protected:
    void SetUp() override
    {
        GraphFiles::SetUp();
        TDevice::graphFinder = [this](const QString& path) {
            asked << path;
            return nullptr;
        };
    }
    void TearDown() override
    {
        TDevice::graphFinder = nullptr;
        GraphFiles::TearDown();
    }

    QStringList asked;
};

TEST_F(GraphFilesFound, AFileWithoutRecordsIsToldAndMakesNothing)
{
    const QStringList files = savedFiles();
    ASSERT_EQ(files.size(), 2);
    ASSERT_TRUE(writeFile(dir.filePath("empty.DAT"), ""));
    ASSERT_TRUE(writeFile(dir.filePath("notes.DAT"), "Cast 3 at 12:40, cloudy.\r\nNo sample taken.\r\n"));
    ASSERT_TRUE(writeFile(dir.filePath("header.DAT"), "[Header]\rLumora Version= 1.1]\r[Data]\r"));
    ASSERT_TRUE(writeFile(dir.filePath("notes.raw"), "nothing the instrument sent\r\n"));
    for (const char* name : {"empty.DAT", "notes.DAT", "header.DAT", "notes.raw"}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(QString::fromLatin1(name));
        for (const bool overlay : {false, true}) {
            const size_t before = scripted.messages().size();
            std::unique_ptr<TNereon> reader = makeReader();
            EXPECT_EQ(reader->loadDataFile(path, nullptr, overlay), nullptr);
            ASSERT_EQ(scripted.messages().size(), before + 1);
            EXPECT_EQ(scripted.messages().back().text, "Error: " + path + " holds no data records.");
            EXPECT_EQ(portArray->findPort(path), nullptr);
            EXPECT_TRUE(setsFrom(path).isEmpty());
        }
    }
    EXPECT_EQ(asked, QStringList()) << "no graph is looked for or made";

    // A file that holds records opens as before.
    const size_t before = scripted.messages().size();
    std::unique_ptr<TNereon> reader = makeReader();
    reader->loadDataFile(files.front(), nullptr, true);
    EXPECT_EQ(scripted.messages().size(), before);
    EXPECT_EQ(setsFrom(files.front()).size(), 1);
    EXPECT_EQ(asked, QStringList{files.front()});
}

TEST_F(GraphFilesFound, FilesOfOneNameInTwoFoldersGetTwoGraphs)
{
    const QStringList files = savedFiles();
    ASSERT_EQ(files.size(), 2);
    ASSERT_TRUE(QDir(dir.path()).mkpath("a") && QDir(dir.path()).mkpath("b"));
    const QString first = dir.filePath("a/run1.DAT");
    const QString second = dir.filePath("b/run1.DAT");
    ASSERT_TRUE(QFile::copy(files.front(), first) && QFile::copy(files.front(), second));
    std::unique_ptr<TNereon> reader = makeReader();
    reader->loadDataFile(first, nullptr, true);
    reader->loadDataFile(second, nullptr, true);
    EXPECT_EQ(asked, QStringList({first, second}));
}

} // namespace
