#include "platform/ui/WidgetPlacement.h"

#include <QScreen>

namespace lumora {

TWidgetPlacement::TWidgetPlacement(QWidget* widget)
    : m_widget(widget)
{
}

QRect TWidgetPlacement::placementGeometry() const
{
    if (!m_widget)
        return {};
    // A maximised or minimised window keeps the geometry it returns to.
    return m_widget->isWindow() ? m_widget->normalGeometry() : m_widget->geometry();
}

void TWidgetPlacement::setPlacementGeometry(const QRect& geometry)
{
    if (m_widget)
        m_widget->setGeometry(geometry);
}

int TWidgetPlacement::placementState() const
{
    if (!m_widget)
        return 0;
    const Qt::WindowStates state = m_widget->windowState();
    if (state & Qt::WindowMinimized)
        return 1;
    if (state & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return 2;
    return 0;
}

void TWidgetPlacement::setPlacementState(int state)
{
    if (!m_widget)
        return;
    const Qt::WindowStates kept = m_widget->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    m_widget->setWindowState(state == 1 ? kept | Qt::WindowMinimized
                             : state == 2 ? kept | Qt::WindowMaximized
                                          : kept);
}

bool TWidgetPlacement::placementVisible() const
{
    return m_widget && m_widget->isVisible();
}

void TWidgetPlacement::setPlacementVisible(bool visible)
{
    if (m_widget)
        m_widget->setVisible(visible);
}

QSize TWidgetPlacement::screenSize() const
{
    if (screenSizeOverride().isValid() || !m_widget || !m_widget->screen())
        return currentScreenSize();
    return m_widget->screen()->geometry().size();
}

void saveFormPlacement(QWidget* form, const QString& section)
{
    saveFormPlacement(TWidgetPlacement(form), section);
}

void restoreFormPlacement(QWidget* form, const QString& section, bool withStateAndVisible, bool withSize)
{
    TWidgetPlacement placement(form);
    restoreFormPlacement(placement, section, withStateAndVisible, withSize);
}

} // namespace lumora
