/*
 * Tests the versioned settings store and the window placement built on it. Each settings key path
 * carries a version number, and findSettingsVersion picks the newest "LumDesktop" key at or below
 * this program's own and stores it in settingsVersion. Reads use that version's keys until a write
 * creates this program's key. Placement is saved as fractions of the screen, through the
 * IPlacedWindow interface, which FakeWindow implements. The fixture points LUMORA_SETTINGS_FILE at
 * a fresh file in a temporary folder and puts settingsVersion back around each test.
 */
#include "base/Global.h"
#include "platform/RegDef.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace lumora;

namespace {

// A window that records what placement does to it, in order.
class FakeWindow : public IPlacedWindow {
public:
    // This size is what tests expect a restore to keep when it does not set the size, as 600 wide
    // after "Width" is deleted.
    QRect geometry{10, 20, 600, 450};
    int state = 0;
    bool visible = true;
    QSize screen{1024, 768};
    // Each setter appends its name here, so tests can check which setters a restore called and in
    // what order.
    std::vector<std::string> calls;

    QRect placementGeometry() const override { return geometry; }
    void setPlacementGeometry(const QRect& g) override
    {
        geometry = g;
        calls.push_back("geometry");
    }
    int placementState() const override { return state; }
    void setPlacementState(int s) override
    {
        state = s;
        calls.push_back("state");
    }
    bool placementVisible() const override { return visible; }
    void setPlacementVisible(bool v) override
    {
        visible = v;
        calls.push_back("visible");
    }
    QSize screenSize() const override { return screen; }
};

// Every test starts with an empty settings file of its own.
class Registry : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This is set before any TRegDef is made, so every key of the test lands in this test's
        // own file; the last argument replaces any earlier value.
        setenv("LUMORA_SETTINGS_FILE", QFile::encodeName(dir_.filePath("settings.ini")).constData(), 1);
        // findSettingsVersion overwrites settingsVersion, so it is put back here and in TearDown.
        settingsVersion = programVersion;
    }
    void TearDown() override { settingsVersion = programVersion; }

    // ASSERT_TRUE in a void helper returns only from the helper, not from the test that calls it.
    static void makeKey(int number, const QString& section = QStringLiteral("LumDesktop"))
    {
        TRegDef reg;
        ASSERT_TRUE(reg.openKey(settingsKeyPath(number, section), true));
    }

    QTemporaryDir dir_;
};

} // namespace

TEST(RegistryKeys, CarryTheVersionAsThreeDigits)
{
    // The float is scaled by 100, so 1.1 gives 110, and the path pads it to three digits: 5 gives
    // "005".
    EXPECT_EQ(settingsKeyNumber(1.1f), 110);
    EXPECT_EQ(settingsKeyNumber(1.0f), 100);
    EXPECT_EQ(settingsKeyPath(1.1f, "LumDesktop"), "\\Software\\Tervane\\Lumora\\110\\LumDesktop");
    EXPECT_EQ(settingsKeyPath(5, "ScriptEditor"), "\\Software\\Tervane\\Lumora\\005\\ScriptEditor");
}

TEST_F(Registry, SearchFindsTheNewestKeyAtOrBelowOurs)
{
    struct Case {
        std::vector<int> keys;
        int expected;
    };
    // With no key the result is negative. A key above ours (111) is passed over, and key 000 still
    // counts.
    const Case cases[] = {
        {{}, -1},
        {{100}, 100},
        {{100, 109}, 109},
        {{110, 100}, 110},
        {{111, 50}, 50}, // a newer version's key is not ours
        {{0}, 0},
    };
    for (const Case& c : cases) {
        TRegDef reg;
        // One fixture serves every case, so the previous case's keys are deleted first.
        reg.deleteKey("\\Software");
        for (int key : c.keys)
            makeKey(key);
        // A newer key under another section is added in every case, yet the empty case still finds
        // nothing.
        makeKey(109, "ScriptEditor"); // only "LumDesktop" counts
        const float found = findSettingsVersion();
        if (c.expected < 0)
            EXPECT_LT(found, 0.0f);
        else
            EXPECT_EQ(settingsKeyNumber(found), c.expected) << c.expected;
        // The found version is stored in settingsVersion even when it is negative.
        EXPECT_EQ(float(settingsVersion), found);
    }
}

TEST_F(Registry, OlderVersionsSettingsAreReadUntilOursAreWritten)
{
    {
        TRegDef reg;
        ASSERT_TRUE(reg.openKey(settingsKeyPath(100, "LumDesktop"), true));
        reg.writeString("INIFile", "/old/Default.lum");
    }
    // Only key 100 exists, so the read falls back to it.
    findSettingsVersion();
    EXPECT_EQ(regReadString("LumDesktop", "INIFile", "none"), "/old/Default.lum");

    // The write goes to this program's key 110, which did not exist before; after it, reads come
    // from 110.
    regWriteString("LumDesktop", "INIFile", "/new/Default.lum");
    TRegDef reg;
    EXPECT_TRUE(reg.keyExists(settingsKeyPath(110, "LumDesktop")));
    EXPECT_EQ(regReadString("LumDesktop", "INIFile", "none"), "/new/Default.lum");
    EXPECT_EQ(regReadString("Nowhere", "INIFile", "none"), "none");
}

TEST_F(Registry, ReadsGiveDefaultsForMissingOrMistypedValues)
{
    TRegDef reg;
    EXPECT_EQ(reg.readIntegerDef("SortColumn", 7), 7); // no key open
    ASSERT_TRUE(reg.openKey(settingsKeyPath(110, "LumDesktop"), true));
    reg.writeString("SortColumn", "2");
    reg.writeInteger("ViewStyle", 3);
    reg.writeFloat("Left", 0.25);
    reg.writeInteger("Visible", 5);
    // Each value keeps its written type: the string "2" is not read as an integer, an integer is
    // not read as a float, and a float is not read as a string.
    EXPECT_EQ(reg.readIntegerDef("SortColumn", 0), 0);
    EXPECT_EQ(reg.readIntegerDef("ViewStyle", 0), 3);
    EXPECT_EQ(reg.readFloatDef("ViewStyle", 1.5f), 1.5);
    EXPECT_EQ(reg.readFloatDef("Left", 0.0f), 0.25);
    EXPECT_EQ(reg.readStringDef("Left", "x"), "x");
    EXPECT_TRUE(reg.readBoolDef("Visible", false)); // any non-zero
    EXPECT_FALSE(reg.readBoolDef("Missing", false));
}

TEST(ScreenFractions, ConvertBothWays)
{
    struct Case {
        double stored;
        int screen;
        int pixels;
    };
    // A magnitude up to 1 is a fraction of the screen, as -0.1 on 1000 gives -100; anything larger
    // is taken as pixels and truncated toward zero.
    const Case cases[] = {
        {0.25, 1024, 256},
        {300.0, 1024, 300}, // earlier versions stored pixels
        {300.0, 640, 300},
        {1.0, 1024, 1024}, // a fraction, not one pixel
        {-1.0, 1024, -1024},
        {-0.1, 1000, -100}, // partly off the left edge
        {1.5, 1024, 1},     // pixels, truncated toward zero
        {-300.7, 1024, -300},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fromScreenFraction(c.stored, c.screen), c.pixels) << c.stored << " on " << c.screen;
    // 256 of 1024 is 0.25.
    EXPECT_DOUBLE_EQ(toScreenFraction(256, 1024), 0.25);

    // Every position on common screens comes back exactly.
    for (int screen : {600, 768, 800, 1024, 1080, 1366, 1920, 2560})
        for (int pixels = -screen; pixels <= screen; ++pixels)
            ASSERT_EQ(fromScreenFraction(toScreenFraction(pixels, screen), screen), pixels)
                << pixels << "/" << screen;
}

TEST_F(Registry, PlacementRestoresInOrderAndDefaultsToHidden)
{
    FakeWindow saved;
    saved.geometry = QRect(256, 192, 512, 384);
    saved.state = 2;
    saved.visible = true;
    // On the default 1024x768 screen, 256,192 and 512x384 store as 0.25 and 0.5 of each side.
    saveFormPlacement(saved, "DeviceExplorer");

    FakeWindow window;
    restoreFormPlacement(window, "DeviceExplorer", true, true);
    EXPECT_EQ(window.geometry, QRect(256, 192, 512, 384));
    // Geometry is set first, then visibility, then state.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"geometry", "visible", "state"}));
    EXPECT_EQ(window.state, 2);
    EXPECT_TRUE(window.visible);

    // Same fractions on a larger screen.
    FakeWindow big;
    big.screen = QSize(2048, 1536);
    restoreFormPlacement(big, "DeviceExplorer", false, false);
    // With both flags false, the 0.25 fractions scale to 512,384 on 2048x1536, the size stays
    // 600x450, and visibility and state are not set.
    EXPECT_EQ(big.geometry, QRect(512, 384, 600, 450)); // position only
    EXPECT_TRUE(big.calls == std::vector<std::string>{"geometry"});

    TRegDef reg;
    ASSERT_TRUE(reg.openKey(settingsKeyPath(110, "DeviceExplorer"), false));
    reg.deleteValue("Visible");
    reg.deleteValue("Width");
    FakeWindow partial;
    restoreFormPlacement(partial, "DeviceExplorer", true, true);
    EXPECT_FALSE(partial.visible);            // "Visible" missing hides the window
    EXPECT_EQ(partial.geometry.width(), 600); // a missing value keeps the window's own

    FakeWindow untouched;
    // For a name never saved, no setter is called at all.
    restoreFormPlacement(untouched, "NeverSaved", true, true);
    EXPECT_TRUE(untouched.calls.empty());
}

TEST_F(Registry, PlacementDoesNotCreep)
{
    // The rectangles use odd values, one of them at 1023,767, so that rounding in the fraction
    // round trip would show up as drift over the ten cycles.
    const QRect geometries[]
        = {{29, 57, 601, 449}, {-7, 3, 333, 222}, {1023, 767, 1, 1}, {113, 115, 801, 599}};
    for (const QSize screen : {QSize(800, 600), QSize(1366, 768), QSize(1920, 1080)}) {
        for (const QRect& start : geometries) {
            FakeWindow window;
            window.screen = screen;
            window.geometry = start;
            for (int cycle = 0; cycle < 10; ++cycle) {
                saveFormPlacement(window, "ScriptEditor");
                restoreFormPlacement(window, "ScriptEditor", false, true);
            }
            EXPECT_EQ(window.geometry, start) << screen.width() << "x" << screen.height();
        }
    }
}
