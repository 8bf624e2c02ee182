#include "base/Global.h"
#include "frame/IconClasses.h"
#include "frame/IconListModel.h"
#include "platform/IniFile.h"
#include "platform/RegDef.h"
#include "support/FakeItemWindow.h"
#include "support/ScriptedDialogs.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace lumora;

namespace {

std::vector<std::string> deletionLog;

using FakeWindow = test::FakeItemWindow;

class FakeIcon : public TLumIcon {
public:
    explicit FakeIcon(uint8_t kind, QString type = "Nereon") : type_(std::move(type))
    {
        setIconType(kind);
        setName(kind == iconGraph ? "Graph" : "Device");
    }
    ~FakeIcon() override
    {
        deletionLog.push_back(storedName().toStdString());
        if (onDelete)
            onDelete(); // a device sends its sleep command and pumps messages here
    }
    void Setup() override { }
    IItemForm* getItemWindow() override
    {
        if (!getItemForm())
            setItemForm(new FakeWindow);
        return getItemForm();
    }
    bool deleteData(bool) override { return true; }
    int getAcquisitionMode() const override { return mode; }
    QString getDeviceType() const override { return type_; }
    TPortStatus getPortStatus() const override { return port; }
    void addCommandMenuTo(IItemForm&) override { ++menuInsertions; }

    FakeWindow* window() const { return static_cast<FakeWindow*>(getItemForm()); }

    int mode = 0;
    TPortStatus port;
    int menuInsertions = 0;
    std::function<void()> onDelete;
    QString sourceFile;

private:
    QString type_;
};

class FakePictures : public IIconPictures {
public:
    bool pictureExists(const QString& path) const override { return !path.contains("missing"); }
    int buildPictures(int first, const QString& path, bool& loaded) override
    {
        loaded = pictureExists(path);
        if (first >= 0)
            return first;
        count += 3;
        return count - 3;
    }
    int count = 0;
};

class FakeDevices : public IDeviceFactory {
public:
    TLumIcon* createDevice(const QString& type, TIconCollection& collection) override
    {
        if (type != "Nereon")
            return nullptr;
        return collection.addIcon(new FakeIcon(iconDevice, type));
    }
};

class FakeGraphs : public IGraphFactory {
public:
    TLumIcon* createGraph() override
    {
        ++made;
        return new FakeIcon(iconGraph);
    }
    IItemForm* createGraphWindow(TLumIcon*) override { return new FakeWindow; }
    QString getSourceFile(const TLumIcon* graph) const override
    {
        return static_cast<const FakeIcon*>(graph)->sourceFile;
    }
    void setSourceFile(TLumIcon* graph, const QString& file) override
    {
        static_cast<FakeIcon*>(graph)->sourceFile = file;
    }
    void showWindow(TLumIcon* graph) override
    {
        static_cast<FakeWindow*>(graph->getItemForm())->visible = true;
    }
    int made = 0;
};

class Icons : public ::testing::Test {
protected:
    Icons() : collection(&visible, &hidden), guard(dialogs)
    {
        collection.setPictures(&pictures);
        TIconCollection::setDeviceFactory(&devices);
        TIconCollection::setGraphFactory(&graphs);
        setScreenSizeOverride(QSize(1000, 800));
        deletionLog.clear();
        desktopModified = false;
    }
    ~Icons() override
    {
        TIconCollection::setDeviceFactory(nullptr);
        TIconCollection::setGraphFactory(nullptr);
        setScreenSizeOverride(QSize());
    }

    FakeIcon* add(uint8_t kind, const QString& name)
    {
        auto* icon = new FakeIcon(kind);
        icon->setName(name);
        collection.addIcon(icon);
        return icon;
    }

    TIconListModel visible;
    TIconListModel hidden;
    FakePictures pictures;
    FakeDevices devices;
    FakeGraphs graphs;
    TIconCollection collection;
    test::ScriptedDialogs dialogs;
    test::DialogsGuard guard;
    QTemporaryDir dir;
};

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(StoringCaption, AddsOrStripsTheDisplayOnlySuffix)
{
    struct Case {
        int mode;
        const char* caption;
        const char* expected;
    };
    const Case cases[] = {
        {2, "Nereon 1 Terminal", "Nereon 1 Terminal, Storing to DISPLAY Only."},
        {2, "Nereon 1 Terminal, Storing to DISPLAY Only.", "Nereon 1 Terminal, Storing to DISPLAY Only."},
        {0, "Nereon 1 Terminal, Storing to DISPLAY Only.", "Nereon 1 Terminal"},
        {1, "Graph Graph", "Graph Graph"},
        {1, ", Storing", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(makeStoringCaption(c.mode, c.caption), c.expected) << c.caption;
}

TEST_F(Icons, NewRowsStepDownTheScreenUntilLoaded)
{
    add(iconDevice, "A");
    add(iconDevice, "B");
    FakeIcon* third = add(iconDevice, "C");
    EXPECT_EQ(QRect(third->windowLeft(), third->windowTop(), third->windowWidth(), third->windowHeight()),
        QRect(100, 100, 600, 450));
    EXPECT_FALSE(third->windowVisible());

    IniFile ini;
    ini.writeString("C", "Type", "1");
    third->loadSettings(ini, false);
    // 10 % of the screen across and down, 45 % of it in size.
    EXPECT_EQ(QRect(third->windowLeft(), third->windowTop(), third->windowWidth(), third->windowHeight()),
        QRect(100, 80, 450, 360));
    EXPECT_TRUE(third->windowVisible());
    EXPECT_EQ(third->getImagePath(), getAppDir() + "Icons/Tervane.bmp");

    ini.writeFloat("C", "Left", 0.25);
    ini.writeFloat("C", "Width", 700.0); // pixels from an earlier version
    ini.writeString("C", "Image", "Devices\\Nereon\\Nereon2.bmp");
    third->getItemWindow();
    third->loadSettings(ini, false);
    EXPECT_EQ(third->window()->geometry, QRect(250, 80, 700, 360));
    EXPECT_EQ(third->getImagePath(), getAppDir() + "Devices/Nereon/Nereon2.bmp");
}

TEST_F(Icons, RenamingSetsRowAndWindowAndRefusesSectionBreakers)
{
    FakeIcon* device = add(iconDevice, "Nereon 1");
    device->getItemWindow();
    device->mode = 2;
    ASSERT_TRUE(device->setName("Deck unit"));
    EXPECT_EQ(device->getName(), "Deck unit");
    EXPECT_EQ(device->window()->caption(), "Deck unit Terminal, Storing to DISPLAY Only.");
    device->mode = 0;
    device->setName("Deck unit");
    EXPECT_EQ(device->window()->caption(), "Deck unit Terminal");

    for (const char* bad : {"Lumora", "LUMORA", "", " lead", "trail ", "two\nlines", "cr\r", "a]b"}) {
        EXPECT_FALSE(device->setName(bad)) << bad;
        EXPECT_EQ(device->storedName(), "Deck unit");
    }
    EXPECT_TRUE(device->setName("0")); // an ordinary name now

    // Edited in place: the icon takes the row's caption, or puts its own back.
    device->getListItem()->setCaption("Profiler");
    EXPECT_TRUE(device->takeEditedCaption());
    EXPECT_EQ(device->storedName(), "Profiler");
    EXPECT_EQ(device->window()->caption(), "Profiler Terminal");
    device->getListItem()->setCaption("lumora");
    EXPECT_FALSE(device->takeEditedCaption());
    EXPECT_EQ(device->getName(), "Profiler");
}

TEST_F(Icons, StatusShowsThePort)
{
    FakeIcon* device = add(iconDevice, "Dev");
    FakeIcon* graph = add(iconGraph, "Graph");
    IIconRow* row = device->getListItem();
    struct Case {
        TPortStatus port;
        const char* texts[3];
    };
    const Case cases[] = {
        {{}, {"", "", ""}},
        {{true, false, "Data.raw", 0}, {"closed", "Data.raw", "0"}},
        {{true, true, "Com3", 19200}, {"OPEN", "Com3", "19200"}},
    };
    for (const Case& c : cases) {
        device->port = c.port;
        device->updateStatus();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(row->subItem(i), c.texts[i]) << i;
    }
    graph->port = {true, true, "Com3", 19200}; // graphs have no port to show
    graph->updateStatus();
    EXPECT_EQ(graph->getListItem()->subItem(0), "");
}

TEST_F(Icons, WindowSettingsCaptionPlaceAndHookTheMenu)
{
    FakeIcon* device = add(iconDevice, "Dev");
    auto* window = new FakeWindow;
    window->hasMenu = true;
    device->setItemForm(window);
    EXPECT_EQ(window->caption(), "Dev Terminal");
    EXPECT_EQ(window->geometry, QRect(0, 0, 600, 450));
    EXPECT_EQ(window->owner, device);
    EXPECT_EQ(device->menuInsertions, 1); // the device decides whether its menu is there already

    FakeIcon* graph = add(iconGraph, "Spectra");
    graph->getItemWindow();
    EXPECT_EQ(graph->window()->caption(), "Spectra Graph");
    EXPECT_EQ(graph->menuInsertions, 0);
}

TEST_F(Icons, PicturesThatCannotBeLoadedAreReported)
{
    auto* icon = new FakeIcon(iconDevice);
    icon->setImagePath("/nowhere/missing.bmp");
    icon->setName("Dev");
    collection.addIcon(icon);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(
        dialogs.messages()[0].text, "Invalid Graphic File (/nowhere/missing.bmp) Specified for item: Dev");
    EXPECT_EQ(icon->getListItem()->imageIndex(), 0);
    FakeIcon* second = add(iconGraph, "G");
    EXPECT_EQ(second->getListItem()->imageIndex(), 3);
    EXPECT_EQ(second->getImageIndex(), 3); // rebuilt in place
}

TEST_F(Icons, AddingTwiceKeepsOneRow)
{
    FakeIcon* icon = add(iconDevice, "Dev");
    collection.addIcon(icon);
    EXPECT_EQ(collection.count(), 1);
    EXPECT_EQ(visible.count(), 1);
}

TEST_F(Icons, GraphsAreDeletedBeforeTheirDevices)
{
    add(iconDevice, "D1");
    add(iconGraph, "G1");
    add(iconDevice, "D2");
    add(iconGraph, "G2");
    FakeIcon* kept = add(iconDevice, "Kept");
    collection.setAllSelected(true);
    kept->setSelected(false);
    collection.deleteSelected();
    EXPECT_EQ(deletionLog, (std::vector<std::string>{"G2", "G1", "D2", "D1"}));
    EXPECT_EQ(collection.count(), 1);
    EXPECT_EQ(visible.count(), 1);
    EXPECT_TRUE(desktopModified);

    desktopModified = false;
    collection.deleteSelected(); // nothing selected: still counts as a change while icons are left
    EXPECT_TRUE(desktopModified);
    collection.deleteAll();
    desktopModified = false;
    collection.deleteSelected();
    EXPECT_FALSE(desktopModified);
}

TEST_F(Icons, DeletingSurvivesMessagesPumpedMeanwhile)
{
    FakeIcon* first = add(iconDevice, "D1");
    FakeIcon* second = add(iconDevice, "D2");
    FakeIcon* bystander = add(iconDevice, "D3");
    FakeIcon* other = add(iconGraph, "G");
    first->setSelected(true);
    second->setSelected(true);
    std::vector<std::string> seen;
    second->onDelete = [&] {
        collection.deleteSelected();  // re-entered from the message loop: ignored
        collection.deleteIcon(other); // another handler deletes an icon
        // A timer walks the icons: the ones on their way out are not offered.
        for (TLumIcon* icon = collection.getFirst(iconAny, false); icon;
             icon = collection.getNext(icon, iconAny, false))
            seen.push_back(icon->storedName().toStdString());
        EXPECT_EQ(collection.findByName("D1"), nullptr);
        EXPECT_EQ(collection.iconOfListItem(first->getListItem()), nullptr);
        EXPECT_EQ(collection.getNext(second, iconAny, false), nullptr); // no longer listed
    };
    collection.deleteSelected();
    EXPECT_EQ(seen, (std::vector<std::string>{"D3"}));
    EXPECT_EQ(deletionLog, (std::vector<std::string>{"D2", "G", "D1"}));
    EXPECT_EQ(collection.getFirst(iconAny, false), bystander);
    EXPECT_EQ(visible.count(), 1);
}

TEST_F(Icons, IterationByKindAndSelection)
{
    FakeIcon* d1 = add(iconDevice, "D1");
    FakeIcon* g1 = add(iconGraph, "G1");
    FakeIcon* d2 = add(iconDevice, "D2");
    d2->setSelected(true);
    EXPECT_EQ(collection.getFirst(iconDevice, false), d1);
    EXPECT_EQ(collection.getNext(d1, iconDevice, false), d2);
    EXPECT_EQ(collection.getNext(d2, iconDevice, false), nullptr);
    EXPECT_EQ(collection.getFirst(iconGraph, false), g1);
    EXPECT_EQ(collection.getNext(g1, iconGraph, false), nullptr);
    EXPECT_EQ(collection.getFirst(iconAny, true), d2);
    EXPECT_EQ(collection.getNext(nullptr, iconAny, false), nullptr);
}

TEST_F(Icons, RowsMoveBetweenTheViewsAndAreStillFound)
{
    FakeIcon* graph = add(iconGraph, "Spectra");
    graph->getListItem()->setSubItem(1, "x");
    graph->setShownInDesktop(false);
    EXPECT_EQ(visible.count(), 0);
    EXPECT_EQ(hidden.count(), 1);
    EXPECT_EQ(graph->getListItem()->subItem(1), "x");
    EXPECT_EQ(collection.findByName("SPECTRA"), graph);
    graph->setShownInDesktop(true);
    EXPECT_EQ(visible.count(), 1);
    EXPECT_EQ(hidden.count(), 0);
    add(iconDevice, "spectra");
    EXPECT_TRUE(collection.isNameDuplicated("Spectra"));
    collection.deleteAll();
    EXPECT_EQ(visible.count() + hidden.count(), 0);
}

TEST_F(Icons, SavingKeepsLumoraAndFailedSectionsAndDropsDeletedOnes)
{
    const QString file = dir.filePath("desk.lum");
    const QByteArray original
        = "[Lumora]\r\nWarning=This is a Lumora Generated File... DO NOT EDIT!\r\nfutureKey=\xb5\r\n\r\n"
          "[Unknown type]\r\nType=1\r\nDeviceType=Spectrometer9\r\n\r\n"
          "[Unplugged]\r\nType=1\r\nDeviceType=Nereon\r\nPort=Com9\r\n\r\n"
          "[Old name]\r\nType=1\r\nDeviceType=Nereon\r\n\r\n"
          "[Deleted]\r\nType=1\r\nDeviceType=Nereon\r\n";
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(original);
    }
    // What loading the file leaves behind.
    EXPECT_EQ(collection.createIcon("Unknown type", iconDevice, "Spectrometer9"), nullptr);
    TLumIcon* unplugged = collection.createIcon("Unplugged", iconDevice, "Nereon");
    ASSERT_NE(unplugged, nullptr);
    collection.deleteFailedIcon(unplugged); // its port was missing
    TLumIcon* renamed = collection.createIcon("Old name", iconDevice, "Nereon");
    TLumIcon* deleted = collection.createIcon("Deleted", iconDevice, "Nereon");
    ASSERT_TRUE(renamed && deleted);
    add(iconGraph, "A graph");
    renamed->setName("New name");
    collection.deleteIcon(deleted);
    desktopModified = true;

    ASSERT_TRUE(collection.saveIcons(file));
    EXPECT_FALSE(desktopModified);
    const IniFile saved(file);
    EXPECT_EQ(saved.sections(), (QStringList{"Lumora", "Unknown type", "Unplugged", "New name"}));
    EXPECT_EQ(saved.readBytes("Lumora", "futureKey"), "\xb5");
    EXPECT_EQ(saved.readString("Unplugged", "Port"), "Com9");
    EXPECT_EQ(saved.readInteger("New name", "Type", 0), 1);
    EXPECT_EQ(saved.readString("New name", "DeviceType"), "Nereon");
    EXPECT_TRUE(readAll(file).startsWith(original.left(original.indexOf("[Old name]"))));
}

TEST_F(Icons, WindowGeometryGoesOnlyIntoExistingSections)
{
    const QString file = dir.filePath("desk.lum");
    FakeIcon* device = add(iconDevice, "Dev");
    FakeIcon* graph = add(iconGraph, "Graph");
    device->getItemWindow();
    graph->getItemWindow();
    device->window()->geometry = QRect(250, 200, 500, 400);
    device->window()->state = 2;
    IniFile ini(file);
    ini.writeInteger("Dev", "Type", 1);
    ASSERT_TRUE(ini.save());

    ASSERT_TRUE(collection.saveWindows(file));
    const IniFile saved(file);
    EXPECT_EQ(saved.sections(), QStringList{"Dev"});
    EXPECT_EQ(saved.readFloat("Dev", "Left", 0), 0.25);
    EXPECT_EQ(saved.readFloat("Dev", "Top", 0), 0.25);
    EXPECT_EQ(saved.readFloat("Dev", "Width", 0), 0.5);
    EXPECT_EQ(saved.readFloat("Dev", "Height", 0), 0.5);
    EXPECT_EQ(saved.readInteger("Dev", "WindowState", 0), 2);
    EXPECT_FALSE(saved.readBool("Dev", "Visible", true));
}

TEST_F(Icons, ReplayingAFileAgainReusesItsGraph)
{
    TLumIcon* graph = collection.findOrCreateGraph("/data/Cruise/SPEC0001.DAT");
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->getName(), "SPEC0001.DAT");
    auto* window = static_cast<FakeWindow*>(graph->getItemForm());
    EXPECT_EQ(window->caption(), "SPEC0001.DAT Graph");
    EXPECT_TRUE(window->visible);
    EXPECT_EQ(collection.findOrCreateGraph("/data/Cruise/SPEC0001.DAT"), graph);
    EXPECT_NE(collection.findOrCreateGraph("/data/Cruise/SPEC0002.DAT"), graph);
    EXPECT_EQ(graphs.made, 2);
}

TEST_F(Icons, CreateIconByKind)
{
    TLumIcon* device = collection.createIcon("Nereon 7", iconDevice, "Nereon");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->getName(), "Nereon 7");
    EXPECT_NE(device->getItemForm(), nullptr);
    TLumIcon* graph = collection.createIcon("Old graph", iconGraph, "0");
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(collection.count(), 2);
    EXPECT_EQ(collection.createIcon("Odd", 3, "0"), nullptr);
    EXPECT_EQ(collection.createIcon("lumora", iconDevice, "Nereon"), nullptr);
    EXPECT_EQ(collection.count(), 2);
}

TEST_F(Icons, ListModelServesViewsAndReportsEdits)
{
    visible.setColumnCaptions({"LumIcon", "Power", "Seq", "Data"});
    FakeIcon* device = add(iconDevice, "Nereon 1");
    device->port = {true, true, "Com1", 9600};
    device->updateStatus();
    visible.setDecorationSource([](int index) { return QVariant(index * 10); });

    EXPECT_EQ(visible.columnCount(), 4);
    EXPECT_EQ(visible.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Power");
    EXPECT_EQ(visible.data(visible.index(0, 0), Qt::DisplayRole).toString(), "Nereon 1");
    EXPECT_EQ(visible.data(visible.index(0, 1), Qt::DisplayRole).toString(), "OPEN");
    EXPECT_EQ(visible.data(visible.index(0, 3), Qt::DisplayRole).toString(), "9600");
    device->getListItem()->setImageIndex(4);
    EXPECT_EQ(visible.data(visible.index(0, 0), Qt::DecorationRole).toInt(), 40);

    QString edited;
    QObject::connect(&visible, &TIconListModel::captionEdited, [&](IIconRow* row, const QString& old) {
        edited = old + " -> " + row->caption();
        collection.refreshNames();
    });
    device->setSelected(true);
    EXPECT_TRUE(visible.selectionModel()->isRowSelected(0, QModelIndex()));
    EXPECT_TRUE(visible.setData(visible.index(0, 0), "Profiler", Qt::EditRole));
    EXPECT_EQ(edited, "Nereon 1 -> Profiler");
    EXPECT_EQ(device->storedName(), "Profiler");
    EXPECT_FALSE(visible.flags(visible.index(0, 1)) & Qt::ItemIsEditable);
}
