#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/message_language.h"

int main(int argc, char* argv[]) {
    // The settings store follows XDG_CONFIG_HOME, which is read once per process: give the whole run a
    // private folder so that no test touches the user's own settings.
    QTemporaryDir config_home;
    qputenv("XDG_CONFIG_HOME", config_home.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    SetMessageLanguage(TMessageLanguage::Russian); // as the window program speaks
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
