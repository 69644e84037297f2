// The module host without a line: its retry and its log store.
#include <string>
#include <vector>

#include <QLocale>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include "platform/serial_comm.h"
#include "station/module_host.h"

namespace {

// The first attempt fails, the host waits once through the function given here, and the second
// attempt fails too. The error returned must name the device.
TEST(ModuleHost, StartRetriesAMissingPortOnceAfterTheWaitAndNamesTheDevice) {
    TModuleOutbox outbox;
    TModuleHost host{outbox};
    std::vector<int> waits;
    std::vector<THostActivity> activities;
    // Takes the place of the real wait, so the test does not sleep, and notes the activity seen
    // from inside the wait.
    host.SetRetryWait([&](int msecs) {
        waits.push_back(msecs);
        activities.push_back(outbox.Activity());
    });
    host.Init();
    const TResult<void> started = host.Start(QStringLiteral("/dev/talven-missing-port"), 1);
    ASSERT_FALSE(started.Ok()) << "a missing port opened";
    EXPECT_EQ(started.Error().kind, TErrorKind::Failed);
    EXPECT_NE(started.Error().text.find("/dev/talven-missing-port"), std::string::npos) << started.Error().text;
    // One element in the list means one wait, of the host's own length; a second retry would add
    // another.
    EXPECT_EQ(waits, std::vector<int>{TModuleHost::kRetryWaitMsecs});
    // Busy while it waits, so that callers are told why it does not answer; idle again after.
    EXPECT_EQ(activities, std::vector<THostActivity>{THostActivity::Reopening});
    EXPECT_EQ(outbox.Activity(), THostActivity::Idle);
    EXPECT_FALSE(host.State().open);
}

TEST(ModuleHost, OwnsAnIdleTimeOutOfHalfASecondAndAClosedPortBeforeItsStart) {
    TModuleOutbox outbox;
    TModuleHost host{outbox};
    host.Init();
    // Found by its object name among the host's children, so renaming the timer or giving it
    // another parent breaks this lookup.
    const auto* timer_out = host.findChild<QTimer*>(QStringLiteral("TimerOut"));
    ASSERT_NE(timer_out, nullptr);
    EXPECT_EQ(timer_out->interval(), 500);
    // Init sets the timer up without starting it.
    EXPECT_FALSE(timer_out->isActive());
    EXPECT_FALSE(host.State().open);
}

TEST(ModuleHost, StampsLogLinesWithTheLocalTimeInTheLocalesForm) {
    struct Row {
        QLocale locale;
        const char* pattern;
    };
    // The locales differ in the separator between hours, minutes and seconds, a colon or a dot;
    // the milliseconds follow a dot in both.
    const Row rows[] = {
        {QLocale(QLocale::Russian, QLocale::Russia), "^\\((\\d\\d):(\\d\\d):(\\d\\d)\\.(\\d\\d\\d)\\) break$"},
        {QLocale(QLocale::Finnish, QLocale::Finland), "^\\((\\d\\d)\\.(\\d\\d)\\.(\\d\\d)\\.(\\d\\d\\d)\\) break$"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pattern);
        // Each row builds a new host after the default has changed, because a host keeps the
        // separator it took at Init.
        QLocale::setDefault(row.locale);
        TModuleOutbox outbox;
        TModuleHost host{outbox};
        host.Init(); // takes the time separator of the locale in force
        host.SimulateBreak();
        const std::vector<std::string> lines = outbox.LogLines(0).lines;
        ASSERT_EQ(lines.size(), 1u);
        const QRegularExpressionMatch match =
            QRegularExpression(QString::fromUtf8(row.pattern)).match(QString::fromStdString(lines[0]));
        ASSERT_TRUE(match.hasMatch()) << lines[0];
        EXPECT_LT(match.captured(1).toInt(), 24);
        EXPECT_LT(match.captured(2).toInt(), 60);
    }
    QLocale::setDefault(QLocale::system());
}

TEST(ModuleHost, KeepsTheNewestLinesAndNumbersThemFromTheReset) {
    TModuleOutbox outbox;
    TModuleHost host{outbox};
    host.Init();
    // Breaks fill the log quickly: each is one line and leaves no time-out running.
    const std::size_t total = TModuleOutbox::kLogLineLimit + 25;
    for (std::size_t k = 0; k < total; ++k) {
        host.SimulateBreak();
    }
    // The count goes on past the limit: it numbers the lines written since the reset, not the
    // lines still held.
    EXPECT_EQ(outbox.LogLineCount(), total);
    EXPECT_EQ(outbox.LogLines(0).lines.size(), TModuleOutbox::kLogLineLimit);
    // The argument is the number of the first line wanted, so total - 3 gives the last three and
    // total, one past the newest, gives none.
    EXPECT_EQ(outbox.LogLines(total - 3).lines.size(), 3u);
    EXPECT_EQ(outbox.LogLines(total).lines.size(), 0u);
    EXPECT_EQ(outbox.LogLines(5).lines.size(), TModuleOutbox::kLogLineLimit); // older lines are gone
}

} // namespace
