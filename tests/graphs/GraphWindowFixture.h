// The graph window of one graph over four radiometer channels and a set
// without units, shown offscreen so that its chart is laid out; with the
// mouse on the chart as the user moves it.
#pragma once

#include "graphs/GraphClasses.h"
#include "graphs/ui/GraphForm.h"
#include "tests/graphs/GraphTestData.h"
#include "tests/support/ScriptedDialogs.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <memory>

namespace lumora::test {

struct GraphWindow : ::testing::Test {
    FakeDataDevice device = memoryDevice();
    SpectrumSet lu{"cast1", "Lu", "uW/cm^2/nm/sr", &device, 0};
    SpectrumSet ed{"cast1", "Ed", "uW/cm^2/nm", &device, 1};
    SpectrumSet es{"cast1", "Es", "uW/cm^2/nm", &device, 2};
    SpectrumSet lsky{"cast1", "Lsky", "uW/cm^2/nm/sr", &device, 3};
    SpectrumSet plain{"cast1", "Radiometric", "", &device, 0}; // values without units
    ScriptedDialogs scripted;
    DialogsGuard guard{scripted};
    std::unique_ptr<TGraph> graph = std::make_unique<TGraph>();
    TGraphForm* form = nullptr;

    void SetUp() override
    {
        form = new TGraphForm(nullptr, QStringLiteral("Graph"));
        form->resize(700, 520);
        graph->setItemForm(form);
        form->show(); // laid out, so that pixels mean something
    }
    void TearDown() override { graph.reset(); }

    QCPGraph* series(int i) const { return form->chart()->graph(i); }

    // The mouse on the chart, as the user moves it.
    void mouse(QEvent::Type type, QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
        Qt::MouseButton button = Qt::LeftButton)
    {
        send(form->chart(), type, at, modifiers, button);
    }
    static void send(QWidget* widget, QEvent::Type type, QPoint at, Qt::KeyboardModifiers modifiers,
        Qt::MouseButton button)
    {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease || type == QEvent::MouseMove
            ? Qt::MouseButtons()
            : Qt::MouseButtons(button);
        QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)),
            type == QEvent::MouseMove ? Qt::NoButton : button, held, modifiers);
        QApplication::sendEvent(widget, &event);
    }
};

} // namespace lumora::test
