/*
 * Keeps the desktop's icons and the collection that owns them. Each icon is bound to one row in
 * either the visible or the hidden view, and the row points back at its icon. That back-pointer is
 * cleared as soon as deletion begins, so `isLive` and every walk over the collection can skip
 * icons that are on their way out. An icon owns its item window and deletes it on replacement or
 * destruction. Devices and graphs are made through factories installed once for the whole process.
 * Settings go to an ini file with one section per icon name, and window geometry is stored as
 * fractions of the screen.
 */
#include "frame/IconClasses.h"

#include "base/Global.h"
#include "data/DataClasses.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/RegDef.h"

#include <QFileInfo>

#include <algorithm>

namespace lumora {

TIconCollection* iconCollection = nullptr;

namespace {

// The application's own section; no icon may take this name, and both save passes leave this
// section alone (compared case-insensitively).
const QString applicationSection = QStringLiteral("Lumora");

// Process-wide and set only through the static setters; while one is null, creating that kind of
// icon yields null.
IDeviceFactory* deviceFactory = nullptr;
IGraphFactory* graphFactory = nullptr;

bool isApplicationSection(const QString& name)
{
    return name.compare(applicationSection, Qt::CaseInsensitive) == 0;
}

} // namespace

// ---------------------------------------------------------------- TLumIcon

TLumIcon::TLumIcon() = default;

// The form pointer is cleared before the window is closed, so any call back into the icon during
// the close finds no window and cannot delete it a second time.
TLumIcon::~TLumIcon()
{
    lifeToken_.reset();
    if (itemForm_) {
        IItemForm* form = itemForm_;
        itemForm_ = nullptr;
        form->closeWindow();
        delete form;
    }
}

void TLumIcon::setDataSets(std::unique_ptr<TDataCollection> dataSets)
{
    dataSets_ = std::move(dataSets);
}

// Names become ini section names, so a name may not be empty, be the application section, start or
// end with whitespace, or hold CR, LF or "]", which would end a section header.
bool TLumIcon::isValidName(const QString& name)
{
    if (name.isEmpty() || isApplicationSection(name))
        return false;
    if (name.front().isSpace() || name.back().isSpace())
        return false;
    return !name.contains(QLatin1Char('\r')) && !name.contains(QLatin1Char('\n'))
        && !name.contains(QLatin1Char(']'));
}

// For example, a device named "Probe" gets the window caption "Probe Terminal"; other icon types
// get no suffix.
QString TLumIcon::windowCaptionSuffix() const
{
    switch (iconType_) {
    case iconDevice:
        return QStringLiteral(" Terminal");
    case iconGraph:
        return QStringLiteral(" Graph");
    default:
        return {};
    }
}

// Uses the window's own screen when there is a window, and the current screen otherwise.
QSize TLumIcon::screenSize() const
{
    return itemForm_ ? itemForm_->placement().screenSize() : currentScreenSize();
}

QString TLumIcon::getName() const
{
    return listItem_ ? listItem_->caption() : QString();
}

void TLumIcon::updateCaption()
{
    if (listItem_)
        listItem_->setCaption(name_);
}

bool TLumIcon::isSelected() const
{
    return listItem_ && listItem_->isSelected();
}

void TLumIcon::setSelected(bool selected)
{
    if (listItem_)
        listItem_->setSelected(selected);
}

// Takes over the other icon's row and view placement; the row is repointed at this icon and the
// other icon loses it, so the row is never shared. Name and type are not copied.
void TLumIcon::assign(TLumIcon* other)
{
    if (!other || other == this)
        return;
    owner_ = other->owner_;
    listItem_ = other->listItem_;
    other->listItem_ = nullptr;
    if (listItem_)
        listItem_->setIcon(this);
    inVisibleView_ = other->inVisibleView_;
    imageIndex_ = other->imageIndex_;
    imagePath_ = other->imagePath_;
    windowHeight_ = other->windowHeight_;
    windowLeft_ = other->windowLeft_;
    windowTop_ = other->windowTop_;
    windowWidth_ = other->windowWidth_;
    windowState_ = other->windowState_;
    windowVisible_ = other->windowVisible_;
    assigned_ = true;
}

// Clears the new row's columns and image. A null row only detaches the icon and leaves the window
// fields as they were.
void TLumIcon::setListItem(IIconRow* row)
{
    listItem_ = row;
    if (!row)
        return;
    for (int i = 0; i < IIconRow::subItemCount; ++i)
        row->setSubItem(i, QString());
    row->setStateIndex(0);
    row->setImageIndex(-1);
    row->setIcon(this);
    // Until the desktop file says otherwise, windows step down the screen.
    windowHeight_ = 450;
    windowWidth_ = 600;
    // Row 3 opens at (150, 150), so windows do not stack exactly on top of each other.
    windowLeft_ = row->index() * 50;
    windowTop_ = row->index() * 50;
    windowState_ = 0;
    windowVisible_ = false;
    inVisibleView_ = true;
}

// The section is the row's caption. With keepImage true the row's current picture stays. The
// defaults are 45% of the screen for the size and 5% per row index for the position, so row 2
// starts at a fraction of 0.10. The values read are pushed to the window at once.
void TLumIcon::loadSettings(IniFile& ini, bool keepImage)
{
    const QString section = getName();
    imagePath_ = makeAbsolutePath(
        ini.readString(section, QStringLiteral("Image"), getAppDir() + QStringLiteral("Icons/Tervane.bmp")));
    if (!keepImage && owner_ && owner_->pictures() && owner_->pictures()->pictureExists(imagePath_)) {
        const int index = getImageIndex();
        if (listItem_)
            listItem_->setImageIndex(index);
    }

    const QSize screen = screenSize();
    const int row = listItem_ ? listItem_->index() : 0;
    auto restored = [&](const char* key, double defaultFraction, int screenSize) {
        return fromScreenFraction(ini.readFloat(section, QLatin1String(key), defaultFraction), screenSize);
    };
    windowHeight_ = restored("Height", 0.45, screen.height());
    windowLeft_ = restored("Left", row * 0.05, screen.width());
    windowTop_ = restored("Top", row * 0.05, screen.height());
    windowWidth_ = restored("Width", 0.45, screen.width());
    windowState_ = static_cast<uint8_t>(ini.readInteger(section, QStringLiteral("WindowState"), 0));
    windowVisible_ = ini.readBool(section, QStringLiteral("Visible"), true);
    applyWindowSettings();
}

void TLumIcon::saveSettings(IniFile& ini)
{
    // Writes only the image, type and device type; geometry is written separately by
    // saveWindowSettings.
    if (iconType_ != iconDevice)
        return; // graphs are made again from their devices and files
    const QString section = getName();
    ini.writeString(section, QStringLiteral("Image"), makeRelativePath(imagePath_));
    ini.writeInteger(section, QStringLiteral("Type"), iconType_);
    ini.writeString(section, QStringLiteral("DeviceType"), getDeviceType());
}

void TLumIcon::saveWindowSettings(IniFile& ini) const
{
    if (!itemForm_)
        return;
    const QString section = getName();
    const IPlacedWindow& window = itemForm_->placement();
    const QRect geometry = window.placementGeometry();
    const QSize screen = window.screenSize();
    // Fractions of the window's screen let the layout carry over to another resolution.
    ini.writeFloat(section, QStringLiteral("Height"), toScreenFraction(geometry.height(), screen.height()));
    ini.writeFloat(section, QStringLiteral("Left"), toScreenFraction(geometry.x(), screen.width()));
    ini.writeFloat(section, QStringLiteral("Top"), toScreenFraction(geometry.y(), screen.height()));
    ini.writeFloat(section, QStringLiteral("Width"), toScreenFraction(geometry.width(), screen.width()));
    ini.writeInteger(section, QStringLiteral("WindowState"), window.placementState());
    ini.writeBool(section, QStringLiteral("Visible"), window.placementVisible());
}

// Unlike applyWindowSettings, this touches only the caption and leaves geometry and visibility
// alone.
void TLumIcon::captionWindow()
{
    if (!itemForm_)
        return;
    itemForm_->setCaption(getName() + windowCaptionSuffix());
    if (iconType_ == iconDevice)
        itemForm_->setStorageMode(getAcquisitionMode()); // puts the storing suffix back
}

// Always returns true, and does nothing when there is no window. Geometry is applied before state
// and visibility; device windows also get the command menu, when they have a menu, and their
// storage mode. The window learns its icon last.
bool TLumIcon::applyWindowSettings()
{
    if (!itemForm_)
        return true;
    itemForm_->setCaption(getName() + windowCaptionSuffix());
    IPlacedWindow& window = itemForm_->placement();
    window.setPlacementGeometry(QRect(windowLeft_, windowTop_, windowWidth_, windowHeight_));
    window.setPlacementState(windowState_);
    window.setPlacementVisible(windowVisible_);
    if (iconType_ == iconDevice) {
        if (itemForm_->getMenuItems())
            addCommandMenuTo(*itemForm_);
        itemForm_->setStorageMode(getAcquisitionMode());
    }
    itemForm_->setIcon(this);
    return true;
}

// Hands the window to the caller without closing or deleting it, so the icon's destructor will not
// touch it.
IItemForm* TLumIcon::releaseItemForm()
{
    IItemForm* form = itemForm_;
    itemForm_ = nullptr;
    return form;
}

// Setting the current form again returns early; otherwise that same form would be closed and
// deleted. A new form takes the stored settings at once.
void TLumIcon::setItemForm(IItemForm* form)
{
    if (form == itemForm_)
        return;
    if (itemForm_) {
        itemForm_->closeWindow();
        delete itemForm_;
    }
    itemForm_ = form;
    if (form)
        applyWindowSettings();
}

void TLumIcon::updateStatus()
{
    if (!listItem_)
        return;
    // Non-device icons use a default-made status. Columns 0 to 2 hold the open state, the port
    // name and the baud rate.
    const TPortStatus port = iconType_ == iconDevice ? getPortStatus() : TPortStatus();
    if (port.hasPort) {
        listItem_->setSubItem(0, port.isOpen ? QStringLiteral("OPEN") : QStringLiteral("closed"));
        listItem_->setSubItem(1, port.name);
        listItem_->setSubItem(2, QString::number(port.baud));
    } else {
        for (int i = 0; i < IIconRow::subItemCount; ++i)
            listItem_->setSubItem(i, QString());
    }
    if (itemForm_)
        itemForm_->updateActions();
}

// On an invalid name nothing changes and false is returned.
bool TLumIcon::setName(const QString& name)
{
    if (!isValidName(name))
        return false;
    if (listItem_)
        listItem_->setCaption(name);
    name_ = name;
    captionWindow();
    return true;
}

// Adopts a caption edited in place on the row; an invalid edit is put back to the stored name.
bool TLumIcon::takeEditedCaption()
{
    if (!listItem_)
        return false;
    const QString edited = listItem_->caption();
    if (!isValidName(edited)) {
        updateCaption();
        return false;
    }
    name_ = edited;
    captionWindow();
    return true;
}

// Without pictures it returns -1 and leaves the stored index as it is. A failed load still stores
// and returns what buildPictures gave, after a warning.
int TLumIcon::getImageIndex()
{
    IIconPictures* pictures = owner_ ? owner_->pictures() : nullptr;
    if (!pictures)
        return -1;
    bool loaded = true;
    imageIndex_ = pictures->buildPictures(imageIndex_, imagePath_, loaded);
    if (!loaded)
        showMessage(QStringLiteral("Invalid Graphic File (") + imagePath_
                + QStringLiteral(") Specified for item: ") + name_,
            QStringLiteral("Lumora"), MessageIcon::Warning);
    return imageIndex_;
}

// A row cannot move between views, so a copy is built in the target view; listItem_ is switched
// before the old row is deleted, so the icon never points at a deleted row.
void TLumIcon::setShownInDesktop(bool shown)
{
    if (shown == inVisibleView_ || !owner_ || !listItem_)
        return;
    IIconView* from = shown ? owner_->hiddenView() : owner_->visibleView();
    IIconView* to = shown ? owner_->visibleView() : owner_->hiddenView();
    IIconRow* old = listItem_;
    IIconRow* row = to->addRow(old->caption());
    for (int i = 0; i < IIconRow::subItemCount; ++i)
        row->setSubItem(i, old->subItem(i));
    row->setStateIndex(old->stateIndex());
    row->setImageIndex(old->imageIndex());
    row->setIcon(old->icon());
    listItem_ = row;
    inVisibleView_ = shown;
    from->deleteRow(old);
}

// ---------------------------------------------------------------- TIconCollection

TIconCollection::TIconCollection(IIconView* visibleView, IIconView* hiddenView)
    : visibleView_(visibleView), hiddenView_(hiddenView)
{ }

TIconCollection::~TIconCollection()
{
    // Deletion selects every icon and reuses deleteSelected.
    deleteAll();
    // Anything a re-entered call left behind goes too.
    while (!icons_.empty())
        deleteIcon(icons_.back());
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
    return index >= 0 && index < count() ? icons_[index] : nullptr;
}

bool TIconCollection::contains(const TLumIcon* icon) const
{
    return std::find(icons_.begin(), icons_.end(), icon) != icons_.end();
}

// The owner is set before getImageIndex, which reads the pictures through the owner and returns -1
// without one.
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
    IIconRow* row = visibleView_->addRow(icon->storedName());
    icon->setListItem(row);
    icon->setOwner(this);
    row->setImageIndex(icon->getImageIndex());
    icons_.push_back(icon);
    return icon;
}

// A name that is invalid, a missing factory or a failed creation keeps the name's section so the
// next save does not erase it. Only graphs are added to the collection here.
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

// The deleting_ flag stops re-entry. Clearing each marked row's back-pointer first makes isLive
// report the icon as dying, so updateAll and the walks skip it. Graphs go in the first pass and
// the rest in the second.
void TIconCollection::deleteSelected()
{
    if (deleting_)
        return;
    deleting_ = true;
    std::vector<TLumIcon*> marked;
    for (TLumIcon* icon : icons_) {
        if (icon->isSelected()) {
            icon->getListItem()->setIcon(nullptr);
            marked.push_back(icon);
        }
    }
    deleteMarked(marked, iconGraph);
    // The device pass looks at every icon left, and each one it looks at
    // marks the desktop as changed.
    if (!icons_.empty())
        desktopModified = true;
    deleteMarked(marked, iconAny);
    deleting_ = false;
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

// The icon leaves the vector before it is deleted, so re-entrant lookups miss it. Its row is
// removed after the icon, and then every remaining status is refreshed.
void TIconCollection::deleteIcon(TLumIcon* icon)
{
    const auto found = std::find(icons_.begin(), icons_.end(), icon);
    if (!icon || found == icons_.end())
        return;
    icons_.erase(found);
    IIconRow* row = icon->getListItem();
    if (row)
        row->setIcon(nullptr); // nothing reaches the icon through its row any more
    delete icon;
    removeRow(row);
    updateAll();
}

// Detaches the icon without deleting it; the caller owns it afterwards.
void TIconCollection::takeIcon(TLumIcon* icon)
{
    const auto found = std::find(icons_.begin(), icons_.end(), icon);
    if (!icon || found == icons_.end())
        return;
    icons_.erase(found);
    IIconRow* row = icon->getListItem();
    icon->setListItem(nullptr);
    icon->setOwner(nullptr);
    if (row)
        row->setIcon(nullptr);
    removeRow(row);
    updateAll();
}

void TIconCollection::removeRow(IIconRow* row)
{
    // A row not held by the visible view is taken to be in the hidden one.
    if (row)
        (visibleView_->holdsRow(row) ? visibleView_ : hiddenView_)->deleteRow(row);
}

// The section is kept so a device that failed to start keeps its saved settings.
void TIconCollection::deleteFailedIcon(TLumIcon* icon)
{
    if (!icon || !contains(icon))
        return;
    keepSection(icon->getName());
    deleteIcon(icon);
}

void TIconCollection::setAllSelected(bool selected)
{
    for (TLumIcon* icon : icons_)
        icon->setSelected(selected);
}

void TIconCollection::refreshNames()
{
    for (TLumIcon* icon = getFirst(iconAny, true); icon;) {
        // The next icon is fetched first so the walk still holds if handling the current icon
        // changes the list.
        TLumIcon* next = getNext(icon, iconAny, true);
        icon->takeEditedCaption();
        icon = next;
    }
}

void TIconCollection::updateAll()
{
    // A copy: a status update may end in an icon's deletion.
    const std::vector<TLumIcon*> icons = icons_;
    for (TLumIcon* icon : icons)
        if (contains(icon) && isLive(icon))
            icon->updateStatus();
}

void TIconCollection::keepSection(const QString& name)
{
    // Stored in lower case to match the case-insensitive section lookups in writeIcons.
    if (!name.isEmpty())
        keptSections_.insert(name.toLower());
}

bool TIconCollection::saveIcons(const QString& fileName)
{
    IniFile ini(fileName);
    writeIcons(ini);
    // desktopModified is cleared only when the file was written.
    if (!ini.save())
        return false;
    desktopModified = false;
    return true;
}

// Sections for icons that no longer exist are erased unless kept. For example, a section kept
// after a failed load survives every save until an icon of that name exists again, and then it is
// dropped from the kept set. Every live icon then writes its own section.
void TIconCollection::writeIcons(IniFile& ini)
{
    for (const QString& section : ini.sections()) {
        if (isApplicationSection(section))
            continue;
        if (findByName(section)) {
            keptSections_.remove(section.toLower()); // it belongs to a live icon again
            continue;
        }
        if (!keptSections_.contains(section.toLower()))
            ini.eraseSection(section);
    }
    for (TLumIcon* icon : icons_)
        if (isLive(icon))
            icon->saveSettings(ini);
}

bool TIconCollection::saveWindows(const QString& fileName)
{
    IniFile ini(fileName);
    writeWindows(ini);
    return ini.save();
}

// Only sections already in the file are visited, so a new icon's geometry is first saved after
// saveIcons has written its section.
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
    // Counts the visible view only; the icon's own row counts as one, so two means another icon
    // shares the name.
    return visibleView_->countCaption(name) >= 2;
}

TLumIcon* TIconCollection::iconOfListItem(const IIconRow* row) const
{
    return row ? row->icon() : nullptr;
}

// Case-insensitive over both views; rows whose icon is being deleted are skipped.
TLumIcon* TIconCollection::findByName(const QString& name) const
{
    for (const IIconView* view : {visibleView_, hiddenView_}) {
        for (int i = 0; i < view->count(); ++i) {
            const IIconRow* row = view->rowAt(i);
            if (row->icon() && row->caption().compare(name, Qt::CaseInsensitive) == 0)
                return row->icon();
        }
    }
    return nullptr;
}

// Skips dying icons, icons of another kind unless kind is iconAny, and unselected icons when
// selectedOnly is set.
TLumIcon* TIconCollection::nextFrom(size_t start, uint8_t kind, bool selectedOnly) const
{
    for (size_t i = start; i < icons_.size(); ++i) {
        TLumIcon* icon = icons_[i];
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
    // An icon that is not in the collection ends the walk with null.
    const auto found = std::find(icons_.begin(), icons_.end(), icon);
    if (!icon || found == icons_.end())
        return nullptr;
    return nextFrom(static_cast<size_t>(found - icons_.begin()) + 1, kind, selectedOnly);
}

// Reuses the graph whose source file matches exactly. Otherwise it creates a graph, names it after
// the file name without its directory, adds it, then attaches and shows its window.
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
