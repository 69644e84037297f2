#pragma once

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "app/form_simulator.h"

// Each test starts from a settings store it chooses, builds a window, and collects the error texts that
// the window would show in its error box.
class TWindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static QString SettingsFile();
    // Replaces the stored settings by exactly these values (strings and integers as given).
    static void WriteSettings(const std::map<QString, QVariant>& values);
    static std::map<QString, QString> ReadSettingsFile();
    static void RemoveSettings();
    static void SetExtraPorts(const QStringList& paths);

    TFormSimulator& Open();
    void Close(); // destroys the window, which saves the settings

    QStringList errors;
    std::unique_ptr<TFormSimulator> form;
};

QString CellText(const TFormSimulator& form, int row, int cell);
