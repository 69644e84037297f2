#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QLocale>
#include <QString>

#include <gtest/gtest.h>

#include "control/scenario/scenario_runner.h"

// What the scenario tests share: reading a scenario that must be good, and a record of what a runner reported.

inline TScenario MustParse(const QByteArray& json, const QLocale& locale = QLocale::c()) {
    TResult<TScenario> parsed = ParseScenario(json, locale);
    if (!parsed) {
        ADD_FAILURE() << "the scenario was refused: " << parsed.Error().text;
        return TScenario{};
    }
    return std::move(parsed).Value();
}

inline QByteArray ExampleFile(const char* name) {
    QFile file(QStringLiteral(TALVEN_EXAMPLES_DIR "/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// One StepDone as the runner gave it, with the clock's reading from the start at that moment.
struct TOutcome {
    int step = 0;
    qint64 round = 0;
    QString op;
    bool ok = false;
    QString error;
    std::int64_t at_msecs = 0;
};
