// The module host without a line: its retry and its log store.
#include <string>
#include <vector>

#include <QLocale>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "platform/serial_comm.h"
#include "station/module_host.h"

namespace {

TEST(ModuleHost, StartRetriesAMissingPortOnceAfterTheWaitAndNamesTheDevice) {
    TModuleHost host;
    std::vector<int> waits;
    host.SetRetryWait([&](int msecs) { waits.push_back(msecs); });
    host.Init();
    try {
        host.Start(QStringLiteral("/dev/talven-missing-port"), 1);
        FAIL() << "a missing port opened";
    } catch (const TSerialError& error) {
        EXPECT_NE(std::string(error.what()).find("/dev/talven-missing-port"), std::string::npos) << error.what();
    }
    EXPECT_EQ(waits, std::vector<int>{TModuleHost::kRetryWaitMsecs});
    EXPECT_FALSE(host.IsOpen());
}

TEST(ModuleHost, StampsLogLinesWithTheLocalTimeInTheLocalesForm) {
    struct Row {
        QLocale locale;
        const char* pattern;
    };
    const Row rows[] = {
        {QLocale(QLocale::Russian, QLocale::Russia), "^\\((\\d\\d):(\\d\\d):(\\d\\d)\\.(\\d\\d\\d)\\) break$"},
        {QLocale(QLocale::Finnish, QLocale::Finland), "^\\((\\d\\d)\\.(\\d\\d)\\.(\\d\\d)\\.(\\d\\d\\d)\\) break$"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pattern);
        QLocale::setDefault(row.locale);
        TModuleHost host;
        host.Init(); // takes the time separator of the locale in force
        emit host.Comm().BreakDetected();
        const std::vector<std::string> lines = host.LogLines();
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
    TModuleHost host;
    host.Init();
    // Breaks fill the log quickly: each is one line and leaves no time-out running.
    const std::size_t total = TModuleHost::kLogLineLimit + 25;
    for (std::size_t k = 0; k < total; ++k) {
        emit host.Comm().BreakDetected();
    }
    EXPECT_EQ(host.LogLineCount(), total);
    EXPECT_EQ(host.LogLines().size(), TModuleHost::kLogLineLimit);
    EXPECT_EQ(host.LogLines(total - 3).size(), 3u);
    EXPECT_EQ(host.LogLines(total).size(), 0u);
    EXPECT_EQ(host.LogLines(5).size(), TModuleHost::kLogLineLimit); // older lines are gone
}

} // namespace
