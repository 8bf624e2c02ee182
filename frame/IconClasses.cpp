#include "frame/IconClasses.h"

#include "data/DataClasses.h"
#include "base/Global.h"
#include "platform/RegDef.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"

#include <QFileInfo>

#include <algorithm>

namespace lumora {

TIconCollection* iconCollection = nullptr;

namespace {

const QString applicationSection = QStringLiteral("Lumora");

IDeviceFactory* deviceFactory = nullptr;
IGraphFactory* graphFactory = nullptr;

bool isApplicationSection(const QString& name)
{
    return name.compare(applicationSection, Qt::CaseInsensitive) == 0;
}

} // namespace

// ---------------------------------------------------------------- TLumIcon

TLumIcon::TLumIcon() = default;

TLumIcon::~TLumIcon()
{
    m_life.reset();
    if (m_itemForm) {
        IItemForm* form = m_itemForm;
        m_itemForm = nullptr;
        form->closeWindow();
        delete form;
    }
}

void TLumIcon::setDataSets(std::unique_ptr<TDataCollection> dataSets)
{
    m_dataSets = std::move(dataSets);
}

bool TLumIcon::isValidName(const QString& name)
{
    if (name.isEmpty() || isApplicationSection(name))
        return false;
    if (name.front().isSpace() || name.back().isSpace())
        return false;
    return !name.contains(QLatin1Char('\r')) && !name.contains(QLatin1Char('\n')) && !name.contains(QLatin1Char(']'));
}

QString TLumIcon::windowCaptionSuffix() const
{
    switch (m_iconType) {
    case iconDevice:
        return QStringLiteral(" Terminal");
    case iconGraph:
        return QStringLiteral(" Graph");
    default:
        return {};
    }
}

QSize TLumIcon::screenSize() const
{
    return m_itemForm ? m_itemForm->placement().screenSize() : currentScreenSize();
}

QString TLumIcon::getName() const
{
    return m_listItem ? m_listItem->caption() : QString();
}

void TLumIcon::updateCaption()
{
    if (m_listItem)
        m_listItem->setCaption(m_name);
}

bool TLumIcon::isSelected() const
{
    return m_listItem && m_listItem->isSelected();
}

void TLumIcon::setSelected(bool selected)
{
    if (m_listItem)
        m_listItem->setSelected(selected);
}

void TLumIcon::assign(TLumIcon* other)
{
    if (!other || other == this)
        return;
    m_owner = other->m_owner;
    m_listItem = other->m_listItem;
    other->m_listItem = nullptr;
    if (m_listItem)
        m_listItem->setIcon(this);
    m_inVisibleView = other->m_inVisibleView;
    m_imageIndex = other->m_imageIndex;
    m_imagePath = other->m_imagePath;
    m_windowHeight = other->m_windowHeight;
    m_windowLeft = other->m_windowLeft;
    m_windowTop = other->m_windowTop;
    m_windowWidth = other->m_windowWidth;
    m_windowState = other->m_windowState;
    m_windowVisible = other->m_windowVisible;
    m_assigned = true;
}

void TLumIcon::setListItem(IIconRow* row)
{
    m_listItem = row;
    if (!row)
        return;
    for (int i = 0; i < IIconRow::subItemCount; ++i)
        row->setSubItem(i, QString());
    row->setStateIndex(0);
    row->setImageIndex(-1);
    row->setIcon(this);
    // Until the desktop file says otherwise, windows step down the screen.
    m_windowHeight = 450;
    m_windowWidth = 600;
    m_windowLeft = row->index() * 50;
    m_windowTop = row->index() * 50;
    m_windowState = 0;
    m_windowVisible = false;
    m_inVisibleView = true;
}

void TLumIcon::loadSettings(IniFile& ini, bool keepImage)
{
    const QString section = getName();
    m_imagePath = makeAbsolutePath(
        ini.readString(section, QStringLiteral("Image"), getAppDir() + QStringLiteral("Icons/Tervane.bmp")));
    if (!keepImage && m_owner && m_owner->pictures() && m_owner->pictures()->pictureExists(m_imagePath)) {
        const int index = getImageIndex();
        if (m_listItem)
            m_listItem->setImageIndex(index);
    }

    const QSize screen = screenSize();
    const int row = m_listItem ? m_listItem->index() : 0;
    auto restored = [&](const char* key, double defaultFraction, int screenSize) {
        return fromScreenFraction(ini.readFloat(section, QLatin1String(key), defaultFraction), screenSize);
    };
    m_windowHeight = restored("Height", 0.45, screen.height());
    m_windowLeft = restored("Left", row * 0.05, screen.width());
    m_windowTop = restored("Top", row * 0.05, screen.height());
    m_windowWidth = restored("Width", 0.45, screen.width());
    m_windowState = static_cast<uint8_t>(ini.readInteger(section, QStringLiteral("WindowState"), 0));
    m_windowVisible = ini.readBool(section, QStringLiteral("Visible"), true);
    applyWindowSettings();
}

void TLumIcon::saveSettings(IniFile& ini)
{
    if (m_iconType != iconDevice)
        return; // graphs are made again from their devices and files
    const QString section = getName();
    ini.writeString(section, QStringLiteral("Image"), makeRelativePath(m_imagePath));
    ini.writeInteger(section, QStringLiteral("Type"), m_iconType);
    ini.writeString(section, QStringLiteral("DeviceType"), getDeviceType());
}

void TLumIcon::saveWindowSettings(IniFile& ini) const
{
    if (!m_itemForm)
        return;
    const QString section = getName();
    const IPlacedWindow& window = m_itemForm->placement();
    const QRect geometry = window.placementGeometry();
    const QSize screen = window.screenSize();
    ini.writeFloat(section, QStringLiteral("Height"), toScreenFraction(geometry.height(), screen.height()));
    ini.writeFloat(section, QStringLiteral("Left"), toScreenFraction(geometry.x(), screen.width()));
    ini.writeFloat(section, QStringLiteral("Top"), toScreenFraction(geometry.y(), screen.height()));
    ini.writeFloat(section, QStringLiteral("Width"), toScreenFraction(geometry.width(), screen.width()));
    ini.writeInteger(section, QStringLiteral("WindowState"), window.placementState());
    ini.writeBool(section, QStringLiteral("Visible"), window.placementVisible());
}

void TLumIcon::captionWindow()
{
    if (!m_itemForm)
        return;
    m_itemForm->setCaption(getName() + windowCaptionSuffix());
    if (m_iconType == iconDevice)
        m_itemForm->setStorageMode(getAcquisitionMode()); // puts the storing suffix back
}

bool TLumIcon::applyWindowSettings()
{
    if (!m_itemForm)
        return true;
    m_itemForm->setCaption(getName() + windowCaptionSuffix());
    IPlacedWindow& window = m_itemForm->placement();
    window.setPlacementGeometry(QRect(m_windowLeft, m_windowTop, m_windowWidth, m_windowHeight));
    window.setPlacementState(m_windowState);
    window.setPlacementVisible(m_windowVisible);
    if (m_iconType == iconDevice) {
        if (m_itemForm->getMenuItems())
            addCommandMenuTo(*m_itemForm);
        m_itemForm->setStorageMode(getAcquisitionMode());
    }
    m_itemForm->setIcon(this);
    return true;
}

IItemForm* TLumIcon::releaseItemForm()
{
    IItemForm* form = m_itemForm;
    m_itemForm = nullptr;
    return form;
}

void TLumIcon::setItemForm(IItemForm* form)
{
    if (form == m_itemForm)
        return;
    if (m_itemForm) {
        m_itemForm->closeWindow();
        delete m_itemForm;
    }
    m_itemForm = form;
    if (form)
        applyWindowSettings();
}

void TLumIcon::updateStatus()
{
    if (!m_listItem)
        return;
    const TPortStatus port = m_iconType == iconDevice ? getPortStatus() : TPortStatus();
    if (port.hasPort) {
        m_listItem->setSubItem(0, port.isOpen ? QStringLiteral("OPEN") : QStringLiteral("closed"));
        m_listItem->setSubItem(1, port.name);
        m_listItem->setSubItem(2, QString::number(port.baud));
    } else {
        for (int i = 0; i < IIconRow::subItemCount; ++i)
            m_listItem->setSubItem(i, QString());
    }
    if (m_itemForm)
        m_itemForm->updateActions();
}

bool TLumIcon::setName(const QString& name)
{
    if (!isValidName(name))
        return false;
    if (m_listItem)
        m_listItem->setCaption(name);
    m_name = name;
    captionWindow();
    return true;
}

bool TLumIcon::takeEditedCaption()
{
    if (!m_listItem)
        return false;
    const QString edited = m_listItem->caption();
    if (!isValidName(edited)) {
        updateCaption();
        return false;
    }
    m_name = edited;
    captionWindow();
    return true;
}

int TLumIcon::getImageIndex()
{
    IIconPictures* pictures = m_owner ? m_owner->pictures() : nullptr;
    if (!pictures)
        return -1;
    bool loaded = true;
    m_imageIndex = pictures->buildPictures(m_imageIndex, m_imagePath, loaded);
    if (!loaded)
        showMessage(QStringLiteral("Invalid Graphic File (") + m_imagePath + QStringLiteral(") Specified for item: ") + m_name,
                    QStringLiteral("Lumora"), MessageIcon::Warning);
    return m_imageIndex;
}

void TLumIcon::setShownInDesktop(bool shown)
{
    if (shown == m_inVisibleView || !m_owner || !m_listItem)
        return;
    IIconView* from = shown ? m_owner->hiddenView() : m_owner->visibleView();
    IIconView* to = shown ? m_owner->visibleView() : m_owner->hiddenView();
    IIconRow* old = m_listItem;
    IIconRow* row = to->addRow(old->caption());
    for (int i = 0; i < IIconRow::subItemCount; ++i)
        row->setSubItem(i, old->subItem(i));
    row->setStateIndex(old->stateIndex());
    row->setImageIndex(old->imageIndex());
    row->setIcon(old->icon());
    m_listItem = row;
    m_inVisibleView = shown;
    from->deleteRow(old);
}

// ---------------------------------------------------------------- TIconCollection

TIconCollection::TIconCollection(IIconView* visibleView, IIconView* hiddenView)
    : m_visibleView(visibleView)
    , m_hiddenView(hiddenView)
{
}

TIconCollection::~TIconCollection()
{
    deleteAll();
    // Anything a re-entered call left behind goes too.
    while (!m_icons.empty())
        deleteIcon(m_icons.back());
}

void TIconCollection::setDeviceFactory(IDeviceFactory* factory)
{
    deviceFactory = factory;
}

IDeviceFactory* TIconCollection::installedDeviceFactory()
{
    return deviceFactory;
}

void TIconCollection::setGraphFactory(IGraphFactory* factory)
{
    graphFactory = factory;
}

TLumIcon* TIconCollection::at(int index) const
{
    return index >= 0 && index < count() ? m_icons[index] : nullptr;
}

bool TIconCollection::contains(const TLumIcon* icon) const
{
    return std::find(m_icons.begin(), m_icons.end(), icon) != m_icons.end();
}

TLumIcon* TIconCollection::addIcon(TLumIcon* icon)
{
    if (!icon)
        return nullptr;
    if (contains(icon)) {
        // A second row would outlive the icon once it is deleted.
        if (debugEnabled)
            debugLog(QStringLiteral("Trying to double Add"));
        return icon;
    }
    IIconRow* row = m_visibleView->addRow(icon->storedName());
    icon->setListItem(row);
    icon->setOwner(this);
    row->setImageIndex(icon->getImageIndex());
    m_icons.push_back(icon);
    return icon;
}

TLumIcon* TIconCollection::createIcon(const QString& name, uint8_t kind, const QString& deviceType)
{
    TLumIcon* icon = nullptr;
    if (TLumIcon::isValidName(name)) {
        if (kind == iconDevice && deviceFactory)
            icon = deviceFactory->createDevice(deviceType, *this);
        else if (kind == iconGraph && graphFactory)
            icon = graphFactory->createGraph();
    }
    if (!icon) {
        keepSection(name);
        return nullptr;
    }
    icon->setName(name);
    icon->getItemWindow();
    if (kind == iconGraph)
        addIcon(icon);
    return icon;
}

bool TIconCollection::isLive(const TLumIcon* icon) const
{
    // A row without its icon marks an icon whose deletion has begun.
    const IIconRow* row = icon->getListItem();
    return !row || row->icon() == icon;
}

void TIconCollection::deleteAll()
{
    setAllSelected(true);
    deleteSelected();
}

void TIconCollection::deleteSelected()
{
    if (m_deleting)
        return;
    m_deleting = true;
    std::vector<TLumIcon*> marked;
    for (TLumIcon* icon : m_icons) {
        if (icon->isSelected()) {
            icon->getListItem()->setIcon(nullptr);
            marked.push_back(icon);
        }
    }
    deleteMarked(marked, iconGraph);
    // The device pass looks at every icon left, and each one it looks at
    // marks the desktop as changed.
    if (!m_icons.empty())
        desktopModified = true;
    deleteMarked(marked, iconAny);
    m_deleting = false;
}

void TIconCollection::deleteMarked(const std::vector<TLumIcon*>& marked, uint8_t kind)
{
    // Last first; every icon is looked up again because deleting one may pump
    // messages, and a handler may have deleted another meanwhile.
    for (auto it = marked.rbegin(); it != marked.rend(); ++it) {
        TLumIcon* icon = *it;
        if (!contains(icon))
            continue;
        if (kind != iconAny && icon->getIconType() != kind)
            continue;
        deleteIcon(icon);
    }
}

void TIconCollection::deleteIcon(TLumIcon* icon)
{
    const auto found = std::find(m_icons.begin(), m_icons.end(), icon);
    if (!icon || found == m_icons.end())
        return;
    m_icons.erase(found);
    IIconRow* row = icon->getListItem();
    if (row)
        row->setIcon(nullptr); // nothing reaches the icon through its row any more
    delete icon;
    if (row) {
        if (m_visibleView->holdsRow(row))
            m_visibleView->deleteRow(row);
        else
            m_hiddenView->deleteRow(row);
    }
    updateAll();
}

void TIconCollection::takeIcon(TLumIcon* icon)
{
    const auto found = std::find(m_icons.begin(), m_icons.end(), icon);
    if (!icon || found == m_icons.end())
        return;
    m_icons.erase(found);
    IIconRow* row = icon->getListItem();
    icon->setListItem(nullptr);
    icon->setOwner(nullptr);
    if (row) {
        row->setIcon(nullptr);
        if (m_visibleView->holdsRow(row))
            m_visibleView->deleteRow(row);
        else
            m_hiddenView->deleteRow(row);
    }
    updateAll();
}

void TIconCollection::deleteFailedIcon(TLumIcon* icon)
{
    if (!icon || !contains(icon))
        return;
    keepSection(icon->getName());
    deleteIcon(icon);
}

void TIconCollection::setAllSelected(bool selected)
{
    for (TLumIcon* icon : m_icons)
        icon->setSelected(selected);
}

void TIconCollection::refreshNames()
{
    for (TLumIcon* icon = getFirst(iconAny, true); icon;) {
        TLumIcon* next = getNext(icon, iconAny, true);
        icon->takeEditedCaption();
        icon = next;
    }
}

void TIconCollection::updateAll()
{
    // A copy: a status update may end in an icon's deletion.
    const std::vector<TLumIcon*> icons = m_icons;
    for (TLumIcon* icon : icons)
        if (contains(icon) && isLive(icon))
            icon->updateStatus();
}

void TIconCollection::keepSection(const QString& name)
{
    if (!name.isEmpty())
        m_keptSections.insert(name.toLower());
}

bool TIconCollection::saveIcons(const QString& fileName)
{
    IniFile ini(fileName);
    writeIcons(ini);
    if (!ini.save())
        return false;
    desktopModified = false;
    return true;
}

void TIconCollection::writeIcons(IniFile& ini)
{
    for (const QString& section : ini.sections()) {
        if (isApplicationSection(section))
            continue;
        if (findByName(section)) {
            m_keptSections.remove(section.toLower()); // it belongs to a live icon again
            continue;
        }
        if (!m_keptSections.contains(section.toLower()))
            ini.eraseSection(section);
    }
    for (TLumIcon* icon : m_icons)
        if (isLive(icon))
            icon->saveSettings(ini);
}

bool TIconCollection::saveWindows(const QString& fileName)
{
    IniFile ini(fileName);
    writeWindows(ini);
    return ini.save();
}

void TIconCollection::writeWindows(IniFile& ini) const
{
    for (const QString& section : ini.sections()) {
        if (isApplicationSection(section))
            continue;
        if (const TLumIcon* icon = findByName(section))
            icon->saveWindowSettings(ini);
    }
}

bool TIconCollection::isNameDuplicated(const QString& name) const
{
    return m_visibleView->countCaption(name) >= 2;
}

TLumIcon* TIconCollection::iconOfListItem(const IIconRow* row) const
{
    return row ? row->icon() : nullptr;
}

TLumIcon* TIconCollection::findByName(const QString& name) const
{
    for (const IIconView* view : {m_visibleView, m_hiddenView}) {
        for (int i = 0; i < view->count(); ++i) {
            const IIconRow* row = view->rowAt(i);
            if (row->icon() && row->caption().compare(name, Qt::CaseInsensitive) == 0)
                return row->icon();
        }
    }
    return nullptr;
}

TLumIcon* TIconCollection::nextFrom(size_t start, uint8_t kind, bool selectedOnly) const
{
    for (size_t i = start; i < m_icons.size(); ++i) {
        TLumIcon* icon = m_icons[i];
        if (!isLive(icon))
            continue;
        if (kind != iconAny && icon->getIconType() != kind)
            continue;
        if (selectedOnly && !icon->isSelected())
            continue;
        return icon;
    }
    return nullptr;
}

TLumIcon* TIconCollection::getFirst(uint8_t kind, bool selectedOnly) const
{
    return nextFrom(0, kind, selectedOnly);
}

TLumIcon* TIconCollection::getNext(const TLumIcon* icon, uint8_t kind, bool selectedOnly) const
{
    const auto found = std::find(m_icons.begin(), m_icons.end(), icon);
    if (!icon || found == m_icons.end())
        return nullptr;
    return nextFrom(static_cast<size_t>(found - m_icons.begin()) + 1, kind, selectedOnly);
}

TLumIcon* TIconCollection::findOrCreateGraph(const QString& fileName)
{
    if (!graphFactory)
        return nullptr;
    for (TLumIcon* icon = getFirst(iconGraph, false); icon; icon = getNext(icon, iconGraph, false))
        if (graphFactory->getSourceFile(icon) == fileName)
            return icon;
    TLumIcon* graph = graphFactory->createGraph();
    if (!graph)
        return nullptr;
    IItemForm* window = graphFactory->createGraphWindow(graph);
    graph->setName(QFileInfo(fileName).fileName());
    graphFactory->setSourceFile(graph, fileName);
    addIcon(graph);
    graph->setItemForm(window);
    graphFactory->showWindow(graph);
    return graph;
}

} // namespace lumora
