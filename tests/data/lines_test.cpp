// Lines and the operations of line lists.
#include "data/DataClasses.h"
#include "data/DataFormatClasses.h"
#include "data/LineClasses.h"

#include <QObject>

#include <gtest/gtest.h>

using namespace lumora;

namespace {

// Three descriptors to draw; the lines never touch a data set's records here.
class LinesTest : public ::testing::Test {
protected:
    TDataFormat* field(const char* name)
    {
        return formats.addFormat(QString::fromLatin1(name), QString(), varSingle, "%g", 0, nullptr, offset);
    }
    TLine* line(
        TDataSet* set, TDataFormat* x, TDataFormat* y, TDataFormat* slider = nullptr, bool selected = true)
    {
        auto* made = new TLine(set, selected, false, false, x, 0, y, 64, slider, 16, nullptr, QString(),
            QStringLiteral("0.######"), 0);
        candidates.add(made);
        return made;
    }
    void TearDown() override
    {
        graph.deleteAll();
        candidates.deleteAll();
    }

    int offset = 0;
    TDataFormatCollection formats;
    TDataFormat* wavelength = field("Wavelength");
    TDataFormat* value = field("Value");
    TDataFormat* depth = field("Depth");
    TDataFormat* depthLower = field("depth");
    TDataFormat* time = field("Time");
    TDataSet* setA = reinterpret_cast<TDataSet*>(0x1000); // identities only
    TDataSet* setB = reinterpret_cast<TDataSet*>(0x2000);
    TLineCollection candidates;
    TLineCollection graph;
};

TEST_F(LinesTest, ConstructionAndSymbolRotation)
{
    const int32_t symbol = TLine::peekNextSymbol();
    TLine* first = line(setA, wavelength, value);
    EXPECT_EQ(first->symbolStyle, symbol);
    for (int i = 0; i < 7; ++i)
        line(setA, wavelength, value);
    EXPECT_EQ(line(setA, wavelength, value)->symbolStyle, symbol) << "the ninth line wraps around";

    EXPECT_TRUE(first->autoXFormat);
    EXPECT_FALSE(first->autoYFormat);
    EXPECT_EQ(first->xOptions, 0x100);
    EXPECT_EQ(first->yOptions, 0x140);
    EXPECT_EQ(first->defaultYOptions, 0x140);
    EXPECT_EQ(first->sliderOptions, 16) << "the slider word stays as given";

    TLine copy(*first);
    EXPECT_EQ(copy.candidate, first);
    EXPECT_EQ(copy.symbolStyle, first->symbolStyle);
    EXPECT_EQ(TLine::peekNextSymbol(), (symbol + 1) % 8) << "copies take no symbol";
}

TEST_F(LinesTest, AddLinesKeepsOneCopyPerDataSet)
{
    TLine* a1 = line(setA, wavelength, value);
    line(setA, time, value);
    line(setB, depth, value, nullptr, false);
    TLine* b2 = line(setB, time, depth);

    addLines(graph, &candidates, true, true);
    ASSERT_EQ(graph.count(), 2);
    EXPECT_EQ(graph.at(0)->candidate, a1);
    EXPECT_EQ(graph.at(1)->candidate, b2);
    addLines(graph, &candidates, true, true);
    EXPECT_EQ(graph.count(), 2);

    TLineCollection references;
    addLines(references, &candidates, false, false);
    EXPECT_EQ(references.count(), 4);
    EXPECT_EQ(references.at(0), a1);
    references.clear();
}

TEST_F(LinesTest, RemoveMatchingTakesOutCopiesDrawingTheSameFields)
{
    line(setA, wavelength, value);
    addLines(graph, &candidates, true, true);
    TLine* other
        = new TLine(setA, true, false, false, wavelength, 0, depth, 0, nullptr, 0, nullptr, {}, {}, 0);
    graph.add(other);
    TLine* removed = graph.at(0);
    removed->plotted = true;
    removeMatching(graph, &candidates);
    ASSERT_EQ(graph.count(), 1);
    EXPECT_EQ(graph.at(0), other);
    EXPECT_FALSE(removed->plotted);
    delete removed;
}

TEST_F(LinesTest, ButtonLinksFillTheHigherSlots)
{
    TLine* l = line(setA, wavelength, value);
    QObject c, d;
    l->setButtonLink(0, &c);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(l->getButtonLink(k), &c);
    l->setButtonLink(3, &d);
    EXPECT_EQ(l->getButtonLink(2), &c);
    EXPECT_EQ(l->getButtonLink(3), &d);
    EXPECT_EQ(l->getButtonLink(5), &d);
    l->setButtonLink(6, &c);
    EXPECT_EQ(l->getButtonLink(5), &d);
    EXPECT_EQ(l->getButtonLink(6), nullptr);
    EXPECT_EQ(findNextByButton(candidates, nullptr, &d, 4), l);
    EXPECT_EQ(findNextByButton(candidates, l, &d, 4), nullptr);
    destroyButtonLinks(candidates);
    EXPECT_EQ(l->getButtonLink(0), nullptr);
    EXPECT_EQ(l->getAxisFlags(4), &l->yOptions);
    EXPECT_EQ(l->getAxisFlags(6), nullptr);
}

TEST_F(LinesTest, CompareLinesAndFinders)
{
    TLine* a = line(setA, depth, value);
    TLine* b = line(setA, depthLower, value);
    TLine* withSlider = line(setA, depth, value, time);
    EXPECT_EQ(TLine::compareLines(a, b), 0);
    EXPECT_LT(TLine::compareLines(a, withSlider), 0);
    EXPECT_GT(TLine::compareLines(withSlider, a), 0);
    EXPECT_LT(TLine::compareLines(line(setA, depth, time), a), 0);

    b->seriesIndex = 3;
    withSlider->verticalAxis = 2;
    EXPECT_EQ(findNextBySeries(candidates, nullptr, 3), b);
    EXPECT_EQ(findNextByAxis(candidates, a, 2), withSlider);
    EXPECT_EQ(findNextByAxis(candidates, withSlider, 2), nullptr);
}

TEST_F(LinesTest, TakeAttributesFromCopies)
{
    TLineCollection none;
    EXPECT_EQ(takeAttributesFrom(candidates, none), QString());

    TLine* candidate = line(setA, wavelength, value);
    addLines(graph, &candidates, true, true);
    graph.at(0)->lineColor = 0xff0000;
    graph.at(0)->yMaximum = 12.5;
    EXPECT_EQ(takeAttributesFrom(candidates, graph), QStringLiteral("Wavelength"));
    EXPECT_TRUE(candidate->plotted);
    EXPECT_EQ(candidate->getLinePenColor(), 0xff0000u);
    EXPECT_EQ(candidate->yMaximum, 12.5);
    setAllPlotted(candidates, false);
    EXPECT_FALSE(candidate->plotted);
}

} // namespace
