// The calibration check's arithmetic: the standard-source file, the spectra,
// the per-range statistics and the report's bytes, against figures worked by hand.
#include "nereon/CalComparison.h"
#include "tests/support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace lumora;

namespace {

class StandardSourceFile : public ::testing::Test {
protected:
    QString write(const QByteArray& text)
    {
        const QString name = dir_.filePath(QStringLiteral("source.sls"));
        QFile file(name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        return name;
    }
    QTemporaryDir dir_;
};

} // namespace

TEST_F(StandardSourceFile, ReadsRangesWithTheirDefaults)
{
    const QString name = write("[Configuration]\r\nsource=SLS 12\r\ndevice=Nereon\r\nrangeCount=3\r\n"
                               "[Range1]\r\nname=Blue\r\nstart=400\r\nstop=450.5\r\n"
                               "[Range2]\r\nname=Wide\r\n"
                               "[Range3]\r\nstart=abc\r\nstop=7e1\r\n");
    TStandardSource config;
    QString error;
    ASSERT_TRUE(readStandardSource(name, config, error)) << error.toStdString();
    EXPECT_EQ(config.source, "SLS 12");
    EXPECT_EQ(config.names, QStringList({"Blue", "Wide", "Range"}));
    EXPECT_EQ(config.starts, std::vector<float>({400.0f, 0.0f, 0.0f})); // "abc" counts as missing
    EXPECT_EQ(config.stops, std::vector<float>({450.5f, 2048.0f, 70.0f}));
}

TEST_F(StandardSourceFile, RefusesBadFilesWithClearMessages)
{
    struct Case {
        const char* text;
        const char* message;
        int rangesKept;
    };
    const Case cases[] = {
        {"[Configuration]\r\nsource=S\r\nrangeCount=1\r\n[Range1]\r\nname=a\r\n",
            "Error: Invalid Calibration configuration data file.", 0},
        {"[Configuration]\r\nsource=S\r\ndevice=D\r\nrangeCount=-4\r\n",
            "Error: Invalid Calibration configuration data file.", 0},
        {"[Configuration]\r\nsource=S\r\ndevice=D\r\nrangeCount=two\r\n",
            "Error: Invalid Calibration configuration data file.", 0},
        {"[Configuration]\r\nsource=S\r\ndevice=D\r\nrangeCount=2\r\n[Range1]\r\nname=a\r\n",
            "Error: Calibration configuration missing section Range2", 1},
        {"[Configuration]\r\nsource=S\r\ndevice=D\r\nrangeCount=2\r\n[Range1]\r\nname=a\r\n[Range2]\r\n",
            "Error: Calibration configuration missing section Range2", 1},
        // A huge count costs nothing until its sections exist.
        {"[Configuration]\r\nsource=S\r\ndevice=D\r\nrangeCount=2000000000\r\n[Range1]\r\nstop=5\r\n",
            "Error: Calibration configuration missing section Range2", 1},
    };
    for (const Case& c : cases) {
        TStandardSource config;
        QString error;
        EXPECT_FALSE(readStandardSource(write(c.text), config, error)) << c.text;
        EXPECT_EQ(error.toStdString(), c.message) << c.text;
        EXPECT_EQ(int(config.starts.size()), c.rangesKept) << c.text;
    }
}

TEST_F(StandardSourceFile, MissingFileKeepsTheHeldConfiguration)
{
    TStandardSource config;
    config.source = "kept";
    config.starts = {1.0f};
    QString error;
    EXPECT_FALSE(readStandardSource(dir_.filePath("none.sls"), config, error));
    EXPECT_EQ(error, "Error: Calibration configuration data file does not exist.");
    EXPECT_EQ(config.source, "kept");
    EXPECT_EQ(config.starts.size(), 1u);
}

TEST(RangeStats, WorkedCases)
{
    // errors +3 % and -4 %: RMS sqrt(12.5) = 3.5355, median -0.5
    const std::vector<float> base = {100, 100, 50, 7};
    const std::vector<float> axis = {400, 401, 402, 900};
    const std::vector<float> comp = {103, 96, 60, 7};
    TRangeStats s = computeRangeStats(base, axis, comp, 400, 401);
    EXPECT_NEAR(s.rms, 3.5355339f, 1e-5);
    EXPECT_FLOAT_EQ(s.median, -0.5f);
    EXPECT_EQ(formatPercent(s.rms), "3.5%");
    EXPECT_EQ(formatPercent(s.median), "-0.5%");
    // errors 3, -4, 20: odd count takes the middle of the sorted errors
    s = computeRangeStats(base, axis, comp, 399.5f, 402);
    EXPECT_FLOAT_EQ(s.median, 3.0f);
    // no point inside, or start above stop: NaN for both
    for (auto range : {std::pair{500.0f, 600.0f}, std::pair{402.0f, 400.0f}}) {
        s = computeRangeStats(base, axis, comp, range.first, range.second);
        EXPECT_TRUE(std::isnan(s.rms) && std::isnan(s.median));
        EXPECT_EQ(formatPercent(s.rms), "NAN%");
    }
}

TEST(RangeStats, ErrorsOneFiveTwoGiveMedianTwo)
{
    const std::vector<float> base = {100, 100, 100};
    const std::vector<float> axis = {1, 2, 3};
    const std::vector<float> comp = {101, 105, 102};
    EXPECT_FLOAT_EQ(computeRangeStats(base, axis, comp, 1, 3).median, 2.0f);
}

TEST(RangeStats, ZeroBaselineGivesSignedInfinityOrNaN)
{
    EXPECT_EQ(percentError(0, 5), std::numeric_limits<float>::infinity());
    EXPECT_EQ(percentError(0, -5), -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(percentError(0, 0)));
    const std::vector<float> base = {0, 100, 100};
    const std::vector<float> axis = {1, 2, 3};
    const std::vector<float> comp = {-2, 110, 100};
    const TRangeStats s = computeRangeStats(base, axis, comp, 1, 3);
    EXPECT_EQ(formatPercent(s.rms), "INF%");
    // sorted: 10, 0, -INF
    EXPECT_FLOAT_EQ(s.median, 0.0f);
    EXPECT_EQ(formatPercent(-std::numeric_limits<float>::infinity()), "-INF%");
}

TEST(RangeStats, NaNErrorsSortLast)
{
    // errors: NaN (0/0), 4, 2, 1: sorted 4, 2, 1, NaN; median (2 + 1) / 2
    const std::vector<float> base = {0, 100, 100, 100};
    const std::vector<float> axis = {1, 2, 3, 4};
    const std::vector<float> comp = {0, 104, 102, 101};
    EXPECT_FLOAT_EQ(computeRangeStats(base, axis, comp, 1, 4).median, 1.5f);
}

TEST(Spectrum, AlternatingSumOfLightAndDark)
{
    const std::vector<float> light1 = {10, 20}, dark1 = {1, 2}, light2 = {12, 22}, dark2 = {2, 1};
    const std::vector<float> axis = {400, 401};
    TSpectrum spectrum;
    QString error;
    ASSERT_TRUE(extractSpectrum({light1, dark1, light2, dark2}, axis, spectrum, error));
    EXPECT_EQ(spectrum.values, std::vector<float>({19, 39}));
    EXPECT_EQ(spectrum.axis, axis);

    const std::vector<float> shortRecord = {5};
    EXPECT_FALSE(extractSpectrum({light1, shortRecord}, axis, spectrum, error));
    EXPECT_TRUE(error.startsWith("Error: "));
}

TEST(Spectrum, AxesMayDifferByLessThanFourUnits)
{
    TSpectrum base{{1, 1}, {400, 500}};
    QString error;
    for (float shift : {3.9f, -3.9f}) {
        TSpectrum comp{{1, 1}, {400 + shift, 500 + shift}};
        EXPECT_TRUE(spectraMatch(base, comp, error)) << shift;
    }
    TSpectrum shifted{{1, 1}, {404, 504}};
    EXPECT_FALSE(spectraMatch(base, shifted, error));
    EXPECT_EQ(error, "Error: Baseline and Comparison data independent axes are different");
    TSpectrum shorter{{1}, {400}};
    EXPECT_FALSE(spectraMatch(base, shorter, error));
    EXPECT_EQ(error, "Error: Baseline and Comparison data sets are different sizes");
}

TEST(Report, ExactBytesOfASmallLiveComparison)
{
    TStandardSource config;
    config.rangeCount = 2;
    config.names = {"Peak A", "Zero"};
    config.starts = {400, 402};
    config.stops = {401, 402};
    const TSpectrum base{{100, 200, 0}, {400, 401, 402}};
    const TSpectrum comp{{101, 197, 0}, {400, 401, 402}};
    // errors +1 % and -1.5 %: RMS sqrt((1 + 2.25) / 2) = 1.2748, median -0.25 -> "-0.3"
    const auto rows = comparisonRows(config, base, comp);
    TComparisonCircumstances c;
    c.creationDate = "2026-12-14 10:00:00";
    c.version = " 1.1";
    c.baselineSource = "/data/base.dat";
    c.serial = "N042";
    c.channelIndex = 2;
    c.channelName = "Ed";
    c.integrationTime = 250;
    const QByteArray expected = "[Calibration Comparison]\r\n"
                                "File Creation Date=2026-12-14 10:00:00\r\n"
                                "Lumora Version= 1.1\r\n"
                                "Baseline Source=/data/base.dat\r\n"
                                "Comparison Source=Live Nereon N042\r\n"
                                "Serial=N042\r\n"
                                "Channel #=3\r\n"
                                "Channel Name=Ed\r\n"
                                "Integration Time=250\r\n"
                                "[Results]\r\n"
                                "Peak\tRMS Error\tMedian Error\r\n"
                                "Peak A\t1.3%\t-0.3%\r\n"
                                "Zero\tNAN%\tNAN%";
    EXPECT_EQ(comparisonReport(c, rows), expected);

    QTemporaryDir dir;
    QString error;
    const QString name = dir.filePath("report.txt");
    ASSERT_TRUE(writeComparisonReport(name, expected, error));
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), expected);
    file.close();

    // A report that cannot be written whole (a full disk) keeps the earlier one.
    {
        const test::FileSizeLimit fullDisk(64);
        ASSERT_TRUE(fullDisk.isActive());
        EXPECT_FALSE(writeComparisonReport(name, expected + expected, error));
    }
    EXPECT_TRUE(error.startsWith("Error: Could not write to " + name + ": ")) << error.toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), expected);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"report.txt"});
}
