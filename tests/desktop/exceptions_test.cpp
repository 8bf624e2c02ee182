// An exception that escapes an event's delivery is shown, named, and the
// program goes on; an event delivered without one shows nothing.
#include "../support/ScriptedDialogs.h"
#include "desktop/EscapedExceptions.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

using namespace lumora;

namespace {

// A test-only error type derived from std::runtime_error, so the shown text must name a class that
// is none of the standard ones; its message goes straight to runtime_error.
struct CalibrationFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

TEST(EscapedExceptions, AreShownNamedAndTheDeliveryGoesOn)
{
    // One row per outcome: `result` is what deliverShowingExceptions must return, and every
    // throwing row expects false.
    struct Case {
        const char* what;
        std::function<bool()> deliver;
        bool result;
        QStringList shownParts; // empty: nothing shown
    };
    const Case cases[] = {
        {"a delivery that succeeds", [] { return true; }, true, {}},
        {"a delivery that declines", [] { return false; }, false, {}},
        {"a runtime error", []() -> bool { throw std::runtime_error("disk full"); }, false,
            {"Error: disk full", "(std::runtime_error)", "Lumora goes on"}},
        {"an exception of our own", []() -> bool { throw CalibrationFault("no table"); }, false,
            {"Error: no table", "CalibrationFault)"}},
        {"memory exhausted", []() -> bool { throw std::bad_alloc(); }, false, {"(std::bad_alloc)"}},
        {"something that is no exception class", []() -> bool { throw 42; }, false,
            {"Error: an unknown exception was not handled.", "Lumora goes on"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets fresh scripted dialogs, installed by the guard, so messages shown in one
        // case never count in the next.
        test::ScriptedDialogs dialogs;
        test::DialogsGuard guard{dialogs};
        EXPECT_EQ(deliverShowingExceptions(c.deliver), c.result);
        if (c.shownParts.isEmpty()) {
            EXPECT_TRUE(dialogs.messages().empty());
            continue;
        }
        // ASSERT rather than EXPECT, so reading messages()[0] below only happens when exactly one
        // message exists.
        ASSERT_EQ(dialogs.messages().size(), 1u);
        const test::ShownMessage& shown = dialogs.messages()[0];
        EXPECT_EQ(shown.caption, QStringLiteral("Lumora"));
        EXPECT_EQ(shown.icon, MessageIcon::Error);
        // Parts match as substrings: "CalibrationFault)" fixes only the closing parenthesis, so
        // whatever the text puts before the class name passes.
        for (const QString& part : c.shownParts)
            EXPECT_TRUE(shown.text.contains(part)) << shown.text.toStdString();
    }
}

} // namespace
