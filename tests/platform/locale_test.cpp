#include "platform/Locale.h"

#include <QLocale>
#include <QString>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>

TEST(Locale, NumbersUseDotDecimalsWhateverTheEnvironment)
{
    std::setlocale(LC_ALL, "de_DE.UTF-8"); // may be missing; the guard must win either way
    lumora::useLocaleFreeNumbers();
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", 1.5);
    EXPECT_STREQ(text, "1.50");
    EXPECT_EQ(QLocale().toString(1.5), QStringLiteral("1.5"));
}
