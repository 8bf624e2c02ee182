// The window's tool bar: one picture button per action, in groups, each with
// its action's hint.
#include "graphs/ui/GraphForm.h"

#include <QIcon>
#include <QToolBar>

#include <utility>

// The pictures live in a resource of the static ui library: make sure it is linked in.
static void initialiseToolPictures()
{
    Q_INIT_RESOURCE(lumora);
}

namespace lumora {

void TGraphForm::buildToolBar()
{
    // Action and picture (resources/graph-tools); an empty name is a separator.
    static const std::pair<const char*, const char*> tools[] = {{"Graph_AddData", "add-data"},
        {"Graph_SaveData", "save-data"}, {"Graph_SaveGraph", "save-graph"}, {"Graph_Print", "print"}, {},
        {"Graph_Connect", "connect"}, {"Graph_Reconnect", "reconnect"}, {"Graph_Disconnect", "disconnect"},
        {}, {"Graph_AcquireOnce", "acquire-once"}, {"Graph_AcquireContinuous", "acquire-continuous"},
        {"Graph_StopCollect", "stop"}, {"Graph_LumExplorer", "explorer"}, {},
        {"Graph_CopyBitmap", "copy-bitmap"}, {"Graph_CopyMetafile", "copy-metafile"},
        {"Graph_CropData", "crop"}, {"Graph_DeleteData", "delete"}, {"Graph_ClearData", "clear"},
        {"Graph_SetupGraph", "setup-graph"}, {}, {"Graph_ZoomIn", "zoom-in"}, {"Graph_ZoomOut", "zoom-out"},
        {"Graph_ZoomPrev", "zoom-previous"}, {"Graph_ZoomMax", "autoscale"}, {},
        {"Graph_ShowTerminal", "show-terminal"}, {"Graph_ShowData", "show-data"}};
    initialiseToolPictures();
    toolBar_ = addToolBar(QStringLiteral("Tools"));
    toolBar_->setObjectName(QStringLiteral("ToolBar1"));
    toolBar_->setIconSize(QSize(16, 16));
    toolBar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolBar_->setMovable(false);
    for (const auto& [name, picture] : tools) {
        if (!name) {
            toolSeparators_.append(toolBar_->addSeparator());
            continue;
        }
        QAction* action = actions_.value(QLatin1String(name));
        // The @2x picture beside each file serves screens of double density.
        action->setIcon(QIcon(QStringLiteral(":/lumora/graph-tools/%1.png").arg(QLatin1String(picture))));
        toolBar_->addAction(action);
    }
    // A window placed narrower (its icon's stored place) would hide buttons
    // behind the overflow arrow, where the user does not look for them.
    setMinimumWidth(toolBar_->sizeHint().width());
}

} // namespace lumora
