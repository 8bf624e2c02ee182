// Desktop icons: `TLumIcon`, the base of every icon (devices and graphs), and
// `TIconCollection`, the desktop's list of them over its two icon lists (the
// visible desktop and a hidden list).
//
// An icon owns its row's binding, its three pictures, its section in the
// desktop configuration file, its item window (terminal or graph window) and
// its own data-set list. Devices and graphs derive from it; the collection
// makes them through factories that their layers register.
#pragma once

#include "frame/IconRow.h"
#include "frame/ItemWindow.h"

#include <QSet>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace lumora {

class IniFile;
class TDataCollection;
class TIconCollection;

// Icon kinds; 0 means any kind when iterating.
enum TIconKind : uint8_t { iconAny = 0, iconDevice = 1, iconGraph = 2 };

// What the desktop shows of a device's port.
struct TPortStatus {
    bool hasPort = false;
    bool isOpen = false; // the COM port is open (a file port never is)
    QString name;
    int baud = 0;
};

class TLumIcon {
public:
    TLumIcon();
    virtual ~TLumIcon(); // closes and deletes the item window, deletes the data-set list
    TLumIcon(const TLumIcon&) = delete;
    TLumIcon& operator=(const TLumIcon&) = delete;

    virtual void Setup() = 0;                    // the icon's set-up dialog
    virtual IItemForm* getItemWindow() = 0;      // created and attached on first use
    virtual bool deleteData(bool askToSave) = 0; // false when the user cancels
    // Takes over the other icon's row (rebound to this icon), pictures, picture
    // path and window geometry; the other icon is left without a row.
    virtual void assign(TLumIcon* other);
    virtual void loadSettings(IniFile& ini, bool keepImage);
    virtual void saveSettings(IniFile& ini); // device icons only; graphs are never stored
    virtual bool applyWindowSettings();
    virtual void setItemForm(IItemForm* form); // takes ownership; applies the geometry
    virtual void updateStatus();
    // Renames the icon and its row. Refuses (false, nothing changed) names
    // that cannot be a section of the desktop file: see isValidName.
    virtual bool setName(const QString& name);

    // What the base needs to know of a device; devices override these.
    virtual int getAcquisitionMode() const { return 0; }
    virtual QString getDeviceType() const { return {}; }
    virtual TPortStatus getPortStatus() const { return {}; }
    // Puts a copy of the device's command menu into its window's menu bar
    // unless one is there already.
    virtual void addCommandMenuTo(IItemForm& window) { (void)window; }

    // The row's caption was edited in place: take it as the name. A caption
    // that is not a valid name is put back to the stored name (false).
    bool takeEditedCaption();
    // "Lumora" (any case) names the application's section; empty names, names
    // with blanks at either end, line breaks or "]" cannot be section names.
    static bool isValidName(const QString& name);

    void setOwner(TIconCollection* owner) { owner_ = owner; }
    TIconCollection* getOwner() const { return owner_; }
    void setListItem(IIconRow* row);
    IIconRow* getListItem() const { return listItem_; }
    void saveWindowSettings(IniFile& ini) const;
    int getImageIndex();
    QString getName() const; // the row's caption; empty without a row
    const QString& storedName() const { return name_; }
    void updateCaption(); // row caption := stored name
    bool isSelected() const;
    void setSelected(bool selected);
    void setShownInDesktop(bool shown);
    bool isShownInDesktop() const { return inVisibleView_; }
    // Expires when the icon is destroyed: windows and dialogs that hold an
    // icon they do not own check it before each use (see TIconGuard).
    std::weak_ptr<void> lifeToken() const { return lifeToken_; }
    // Takes the item window away without deleting it; the caller owns it.
    IItemForm* releaseItemForm();

    uint8_t getIconType() const { return iconType_; }
    bool isAssigned() const { return assigned_; }
    IItemForm* getItemForm() const { return itemForm_; }
    TDataCollection* getDataSets() const { return dataSets_.get(); }
    const QString& getImagePath() const { return imagePath_; }
    void setImagePath(const QString& path) { imagePath_ = path; }
    int imageIndex() const { return imageIndex_; }
    int windowLeft() const { return windowLeft_; }
    int windowTop() const { return windowTop_; }
    int windowWidth() const { return windowWidth_; }
    int windowHeight() const { return windowHeight_; }
    int windowState() const { return windowState_; }
    bool windowVisible() const { return windowVisible_; }

protected:
    void setIconType(uint8_t type) { iconType_ = type; }
    void setDataSets(std::unique_ptr<TDataCollection> dataSets);
    // " Terminal" for a device, " Graph" for a graph.
    QString windowCaptionSuffix() const;
    QSize screenSize() const;

private:
    void captionWindow();

    QString name_;
    IItemForm* itemForm_ = nullptr;
    uint8_t iconType_ = 0;
    TIconCollection* owner_ = nullptr;
    bool assigned_ = false;
    IIconRow* listItem_ = nullptr;
    int imageIndex_ = -1;
    QString imagePath_;
    int windowHeight_ = 0;
    int windowLeft_ = 0;
    int windowTop_ = 0;
    int windowWidth_ = 0;
    uint8_t windowState_ = 0;
    bool windowVisible_ = false;
    std::unique_ptr<TDataCollection> dataSets_;
    bool inVisibleView_ = false;
    std::shared_ptr<int> lifeToken_ = std::make_shared<int>(0);
};

// A pointer to an icon that reads as none once the icon is destroyed.
template <class T>
class TIconGuard {
public:
    TIconGuard() = default;
    TIconGuard(T* icon) : icon_(icon), life_(icon ? icon->lifeToken() : std::weak_ptr<void>()) { }
    T* get() const { return life_.expired() ? nullptr : icon_; }
    T* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    T* icon_ = nullptr;
    std::weak_ptr<void> life_;
};

// Makes a device of a named type; registered by the device layer. The device
// is added to the collection and initialised (calibration not loaded from the
// instrument, instrument not identified) before it is returned.
class IDeviceFactory {
public:
    virtual ~IDeviceFactory() = default;
    virtual TLumIcon* createDevice(const QString& deviceType, TIconCollection& collection) = 0;
};

// Makes graphs and their windows; registered by the graph layer.
class IGraphFactory {
public:
    virtual ~IGraphFactory() = default;
    virtual TLumIcon* createGraph() = 0;                       // not yet added
    virtual IItemForm* createGraphWindow(TLumIcon* graph) = 0; // empty caption, not yet attached
    virtual QString getSourceFile(const TLumIcon* graph) const = 0;
    virtual void setSourceFile(TLumIcon* graph, const QString& fileName) = 0;
    virtual void showWindow(TLumIcon* graph) = 0;
};

class TIconCollection {
public:
    // The views (and the picture lists) must outlive the collection.
    TIconCollection(IIconView* visibleView, IIconView* hiddenView);
    ~TIconCollection(); // deletes every icon
    TIconCollection(const TIconCollection&) = delete;
    TIconCollection& operator=(const TIconCollection&) = delete;

    static void setDeviceFactory(IDeviceFactory* factory);
    static void setGraphFactory(IGraphFactory* factory);
    static IDeviceFactory* installedDeviceFactory();

    IIconView* visibleView() const { return visibleView_; }
    IIconView* hiddenView() const { return hiddenView_; }
    void setPictures(IIconPictures* pictures) { pictures_ = pictures; }
    IIconPictures* pictures() const { return pictures_; }

    int count() const { return static_cast<int>(icons_.size()); }
    TLumIcon* at(int index) const;
    bool contains(const TLumIcon* icon) const;

    // Adds a row for the icon, binds it and builds its pictures. An icon that
    // is already in the list is logged ("Trying to double Add") and left alone.
    TLumIcon* addIcon(TLumIcon* icon);
    // Kind 1: a device of the type from the device factory; kind 2: a graph.
    // None for other kinds, unknown types and names that cannot be icon names;
    // the file section of that name is then kept on save.
    TLumIcon* createIcon(const QString& name, uint8_t kind, const QString& deviceType);
    void deleteAll();
    // Graphs first (they refer to their devices), then devices. Deleting a
    // device may pump messages; a call made meanwhile returns at once.
    void deleteSelected();
    void deleteIcon(TLumIcon* icon);
    // Takes the icon out of the list and its row away without deleting the
    // icon; the caller owns it from then on.
    void takeIcon(TLumIcon* icon);
    // A device whose settings failed to load (its port is missing, say):
    // deleted like any icon, but its section stays in the file on save.
    void deleteFailedIcon(TLumIcon* icon);
    void setAllSelected(bool selected);
    void refreshNames(); // every selected icon takes its row's edited caption
    void updateAll();

    // Writes the desktop file back (atomically). Erases only the sections of
    // icons that were deleted or renamed; "Lumora" and the sections of devices
    // that failed to load stay. Clears `desktopModified` on success.
    bool saveIcons(const QString& fileName);
    // Window geometry into the sections of existing icons.
    bool saveWindows(const QString& fileName);
    // The same two on a document in memory, so a caller can add its own keys
    // and write the file once.
    void writeIcons(IniFile& ini);
    void writeWindows(IniFile& ini) const;
    // Sections to keep on save although no icon carries their name.
    void keepSection(const QString& name);
    void clearKeptSections() { keptSections_.clear(); }

    bool isNameDuplicated(const QString& name) const;
    // A deletion is under way (its devices may pump events while they let go).
    bool isDeleting() const { return deleting_; }
    TLumIcon* iconOfListItem(const IIconRow* row) const;
    TLumIcon* findByName(const QString& name) const;
    // Iteration in list order by kind (0 any) and selection. Icons whose
    // deletion has begun are skipped; getNext of an icon no longer in the list
    // gives none. Fetch the next icon before acting on the current one.
    TLumIcon* getFirst(uint8_t kind, bool selectedOnly) const;
    TLumIcon* getNext(const TLumIcon* icon, uint8_t kind, bool selectedOnly) const;
    TLumIcon* findOrCreateGraph(const QString& fileName);

private:
    TLumIcon* nextFrom(size_t start, uint8_t kind, bool selectedOnly) const;
    bool isLive(const TLumIcon* icon) const;
    void deleteMarked(const std::vector<TLumIcon*>& marked, uint8_t kind);
    void removeRow(IIconRow* row); // from whichever view holds it

    IIconView* visibleView_;
    IIconView* hiddenView_;
    IIconPictures* pictures_ = nullptr;
    std::vector<TLumIcon*> icons_; // owned, in the order they were added
    QSet<QString> keptSections_;   // lower case
    bool deleting_ = false;
};

extern TIconCollection* iconCollection; // the desktop's, made at start-up

} // namespace lumora
