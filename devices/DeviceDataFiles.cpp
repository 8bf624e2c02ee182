// The device base: the replay of recorded data files through a file port.
#include "devices/DeviceProcessing.h"

#include "base/BusyCursor.h"
#include "base/Global.h"
#include "base/Progress.h"
#include "data/DataDialogs.h"
#include "link/FilePrimitives.h"
#include "link/PortClasses.h"
#include "platform/Dialogs.h"

#include <QDir>
#include <QFileInfo>

#include <optional>

namespace lumora {

QStringList TDevice::openDataFilesDialog(TDevice* device, bool overlay)
{
    // Refused before the user picks a file the replay would refuse.
    if (TDevice* disconnecting = disconnectingDevice()) {
        disconnecting->tellStillDisconnecting();
        return {};
    }
    TDataOpenDialog& dialog = dataOpenDialog();
    // The device's own file kinds (its binary and text captures among them).
    dialog.setFilter(
        device && !device->dataFileFilter.isEmpty() ? device->dataFileFilter : defaultDataFileFilter);
    dialog.enableOverlay(!overlay);
    if (overlay)
        dialog.setOverlay(true);
    dialog.loadInitialDir();
    if (!dialog.execute())
        return {};
    QStringList list = dialog.fileNames();
    if (dialog.wildCard())
        list = widenWildcards(list);
    list.insert(0, dialog.overlay() ? QStringLiteral("Overlay") : QString());
    // The type line leads the list whatever filter was chosen: the loader
    // removes line 0 unconditionally.
    list.insert(0, device && !device->deviceType.isEmpty() ? device->deviceType : QStringLiteral("Nereon"));
    dialog.saveInitialDir();
    if (debugEnabled)
        for (const QString& line : list)
            debugLog(line);
    return list;
}

QStringList TDevice::widenWildcards(const QStringList& paths)
{
    QStringList list = paths;
    for (int i = 0; i < list.size(); ++i) {
        const QString path = list[i];
        if (!paths.contains(path))
            continue; // inserted by an earlier path: not widened again
        const QFileInfo info(path);
        QString base = info.completeBaseName();
        if (base.isEmpty())
            continue;
        base[base.size() - 1] = QLatin1Char('?');
        const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
        QDir folder = info.dir();
        const QStringList found
            = folder.entryList({base + suffix}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        int at = i + 1;
        for (const QString& name : found) {
            const QString match = folder.filePath(name);
            if (!list.contains(match))
                list.insert(at++, match);
        }
    }
    return list;
}

IGraph* TDevice::openDataFiles(QStringList list, IGraph* graph)
{
    if (list.size() < 2)
        return graph;
    list.removeAt(0);
    const bool overlay = list.takeFirst() == QLatin1String("Overlay");
    for (int i = static_cast<int>(list.size()) - 1; i >= 0 && !applicationClosing; --i)
        graph = loadDataFile(list[i], graph, overlay);
    return graph;
}

IGraph* TDevice::loadDataFile(const QString& path, IGraph* graph, bool overlay)
{
    // Whatever runs during a Disconnect runs from an event served in its
    // waits: a replay there would hold the Disconnect (the instrument asleep,
    // its port held) until the file is read. Every road that opens a file
    // passes here; those with a file dialog refuse before it, too.
    if (TDevice* disconnecting = disconnectingDevice()) {
        disconnecting->tellStillDisconnecting();
        return overlay ? graph : nullptr;
    }
    if (!QFileInfo::exists(path)) {
        // Keep the sets that were read from it earlier: they are all that is left.
        showMessage(
            QStringLiteral("Can not find file ") + path, QStringLiteral("Lumora"), MessageIcon::Warning);
        return overlay ? graph : nullptr;
    }
    // A folder, FIFO or device is told once and makes nothing: no graph, no
    // data set, no port, and nothing waits on it.
    if (!checkRegularFileRead(path))
        return overlay ? graph : nullptr;
    // An empty file cannot hold a record: it is told before anything is made.
    if (QFileInfo(path).size() == 0) {
        tellNoRecords(path);
        return overlay ? graph : nullptr;
    }
    if (dataCollection)
        for (int n = 0;; ++n) {
            TDataSet* set = dataCollection->findBySource(path, n);
            if (!set)
                break;
            set->clear();
        }
    TPort* livePort = port;
    const bool liveWasOpen = livePort && livePort->isComOpen();
    TPort* filePort = portArray ? portArray->addFilePort(path) : nullptr;
    // The user may close the graph while the file is read.
    auto* const graphIcon = dynamic_cast<TLumIcon*>(graph);
    const TIconGuard<TLumIcon> graphAlive(graphIcon);
    bool cancelled = false;
    if (filePort) {
        if (overlay && graph)
            addGraph(graph);
        initialize(false, false);
        setPort(filePort);
        const QString extension = QFileInfo(path).suffix().toLower();
        TCommand* replay = nullptr;
        if (extension == QLatin1String("dat") || extension == QLatin1String("dtt"))
            replay = cmdReadDatFile;
        else if (extension == QLatin1String("raw"))
            replay = cmdReadRawFile;
        // Queued before the port starts reading, so no replayed byte passes it.
        if (replay)
            sendCommand(replay, nullptr, 0, false);
        // The hourglass while the file is read, whichever window asked for it.
        std::optional<TBusyCursor> hourglass(std::in_place);
        IProgress& progress = progressWindow();
        progress.start(QStringLiteral("Process File"), path, static_cast<int>(QFileInfo(path).size()), true,
            QStringLiteral("bytes processed"));
        connect(false); // the replay starts: the window is already running
        progress.showModeless();
        while (progress.result() == IProgress::Running && port == filePort && !applicationClosing)
            delay(20);
        cancelled = progress.result() == IProgress::Cancelled;
        if (!cancelled)
            while (port == filePort && !applicationClosing)
                delay(20);
        if (progress.result() == IProgress::Running)
            progress.finish();
        hourglass.reset();
        if (!applicationClosing) {
            initialize(false, false);
            setPort(livePort);
            if (liveWasOpen)
                connect(false);
        }
    }
    if (graphIcon && !graphAlive)
        return nullptr;
    if (!filePort || applicationClosing)
        return overlay ? graph : nullptr;
    if (!holdsRecordsFrom(path)) {
        // Nothing in it was a record (a text file under a data file's name):
        // no graph was made for it, and the user hears why nothing opens.
        // A read the user cancelled says nothing.
        if (!cancelled)
            tellNoRecords(path);
        return overlay ? graph : nullptr;
    }
    // The graph was made with the file's first record, one per full path, so
    // files of one name in two folders are two graphs; an overlay hands it on.
    if (overlay && !graph && graphFinder)
        graph = graphFinder(path);
    return overlay ? graph : nullptr;
}

bool TDevice::holdsRecordsFrom(const QString& path)
{
    if (!dataCollection)
        return false;
    for (int n = 0;; ++n) {
        const TDataSet* set = dataCollection->findBySource(path, n);
        if (!set)
            return false;
        if (set->getCount() > 0)
            return true;
    }
}

void TDevice::tellNoRecords(const QString& path)
{
    showMessage(QStringLiteral("Error: ") + path + QStringLiteral(" holds no data records."),
        QStringLiteral("Lumora"), MessageIcon::Error);
}

} // namespace lumora
