// The window's tool bar: one button per action, in groups.
#include "graphs/ui/GraphForm.h"

#include <QToolBar>
#include <QToolButton>

namespace lumora {

void TGraphForm::buildToolBar()
{
    toolBar_ = addToolBar(QStringLiteral("Tools"));
    toolBar_->setIconSize(QSize(16, 16));
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    const QStringList tools = {"Graph_SaveGraph", "", "Graph_Connect", "Graph_Disconnect", "",
        "Graph_AcquireOnce", "Graph_StopCollect", "", "Graph_SetupGraph", "", "Graph_ZoomIn", "Graph_ZoomOut",
        "Graph_ZoomPrev", "Graph_ZoomMax"};
    const QMap<QString, QString> shortNames = {{"Graph_SaveGraph", "Image"}, {"Graph_Connect", "Connect"},
        {"Graph_Disconnect", "Disconnect"}, {"Graph_AcquireOnce", "Acquire"}, {"Graph_StopCollect", "Stop"},
        {"Graph_SetupGraph", "Set Up"}, {"Graph_ZoomIn", "Zoom +"}, {"Graph_ZoomOut", "Zoom -"},
        {"Graph_ZoomPrev", "Previous"}, {"Graph_ZoomMax", "Autoscale"}};
    for (const QString& name : tools) {
        if (name.isEmpty()) {
            toolSeparators_.append(toolBar_->addSeparator());
            continue;
        }
        toolBar_->addAction(actions_.value(name));
        if (QWidget* button = toolBar_->widgetForAction(actions_.value(name)))
            if (auto* tool = qobject_cast<QToolButton*>(button))
                tool->setText(shortNames.value(name));
    }
}

} // namespace lumora
