// The locale's texts of the status list and the log, and the report of a failed action.
#include <stdexcept>
#include <utility>
#include <vector>

#include <QLocale>
#include <QObject>
#include <QStringList>

#include <gtest/gtest.h>

#include "platform/error_guard.h"
#include "platform/locale_text.h"

namespace {

// The two moments are chosen so that swapped fields show. 2 January tells day from month ("02.01"
// against "1/2"), midnight must read 12:00:00 AM on a 12-hour clock, and hour 14 must turn into 2
// PM.
TEST(LocaleText, WritesTheDeviceTimeAsTheLocaleDoes) {
    const TDateTime second_of_january = EncodeDateTime(TDateTimeParts{2000, 1, 2, 0, 0, 0, 0});
    const TDateTime afternoon = EncodeDateTime(TDateTimeParts{2024, 11, 5, 14, 3, 27, 0});
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    const QLocale american(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(LocaleDateTimeText(russian, second_of_january).toStdString(), "02.01.2000 00:00:00");
    EXPECT_EQ(LocaleDateTimeText(russian, afternoon).toStdString(), "05.11.2024 14:03:27");
    EXPECT_EQ(LocaleDateTimeText(american, second_of_january).toStdString(), "1/2/00 12:00:00 AM");
    EXPECT_EQ(LocaleDateTimeText(american, afternoon).toStdString(), "11/5/24 2:03:27 PM");
    EXPECT_EQ(LocaleTimeSeparator(russian), ":");
    // Finnish writes times with a dot, so a fixed colon would pass the Russian check and fail
    // here.
    EXPECT_EQ(LocaleTimeSeparator(QLocale(QLocale::Finnish, QLocale::Finland)), ".");
}

TEST(ErrorGuard, ReportsTheTextOfAnExceptionAndReturns) {
    std::vector<std::pair<QObject*, QString>> reports;
    // The sink holds a reference to the local vector, so it has to be cleared before the test
    // returns.
    SetErrorSink([&](QObject* context, const QString& text) { reports.emplace_back(context, text); });
    QObject widget;
    bool after_throw = false;
    RunGuarded(&widget, [&] {
        throw std::runtime_error("Не удалось открыть порт /dev/ttyS9: нет такого устройства");
        // Stays unreached because the throw leaves the lambda; RunGuarded must swallow the
        // exception without resuming the action.
        after_throw = true;
    });
    // An action that does not throw must add no report, which is why the count below is still 1.
    RunGuarded(&widget, [] {});
    SetErrorSink({});
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, &widget);
    EXPECT_EQ(reports[0].second.toStdString(), "Не удалось открыть порт /dev/ttyS9: нет такого устройства");
    EXPECT_FALSE(after_throw);
}

TEST(ErrorGuard, ATestSinkOverridesTheProgramsReportUntilItIsCleared) {
    QStringList program, test;
    SetProgramErrorSink([&](QObject*, const QString& text) { program << text; });
    SetErrorSink([&](QObject*, const QString& text) { test << text; });
    ReportError(nullptr, QStringLiteral("first"));
    // An empty function removes the test's sink only; the program's sink set earlier is still in
    // place and gets "second".
    SetErrorSink({});
    ReportError(nullptr, QStringLiteral("second"));
    SetProgramErrorSink({});
    EXPECT_EQ(test, QStringList{QStringLiteral("first")});
    EXPECT_EQ(program, QStringList{QStringLiteral("second")});
}

} // namespace
