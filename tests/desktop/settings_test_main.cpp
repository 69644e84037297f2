// GoogleTest entry for the settings store: a QCoreApplication whose per-user configuration folder is a private
// temporary one, so that no test touches the operator's settings. QSettings reads XDG_CONFIG_HOME once per
// process, so it is set before anything creates a store.
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    const QTemporaryDir config_home;
    if (!config_home.isValid()) {
        return EXIT_FAILURE;
    }
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_home.path()));
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
