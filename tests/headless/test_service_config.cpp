// The configuration file of the program run as a service: settings become options, and each way a file can be
// wrong is refused naming its line.
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "headless/service_config.h"

namespace {

TEST(ServiceConfig, EverySettingBecomesItsOption) {
    QTemporaryDir folder;
    const QString token_path = folder.filePath(QStringLiteral("rack3.token"));
    QFile token(token_path);
    ASSERT_TRUE(token.open(QIODevice::WriteOnly));
    // Only the first line counts, and without the spaces around it: the option expected below
    // carries "s3cret-Token".
    token.write("  s3cret-Token \nsecond line\n");
    // Closing writes out the buffered text, which the parser reads through the path.
    token.close();
    // The spellings differ on purpose: spaces around the equals sign or none, an indented line, a
    // blank one, comments, and a last line without a newline.
    const QByteArray text = "# rack 3\n"
                            "port1 = /dev/ttyUSB0\n"
                            "  address1=5  \n"
                            "\n"
                            "   # indented comment\n"
                            "port2 = /dev/ttyUSB1\n"
                            "address2 = 6\n"
                            "control = 0.0.0.0:8081\n"
                            "control-token-file = " +
                            token_path.toUtf8() +
                            "\n"
                            "log-dir = /var/log/simulator-talven/rack 3\n"
                            "scenario = /etc/simulator-talven/night.json\n"
                            "seed = 42";
    const TResult<QStringList> options = ParseServiceConfig(text, QStringLiteral("rack3.conf"));
    ASSERT_TRUE(options.Ok()) << options.Error().text;
    // Options come in the order of the file, and comments and blank lines leave none. The space
    // inside "rack 3" is kept, as each setting is one list element that no shell splits. The token
    // file's path is replaced by its content, under the option --control-token.
    EXPECT_EQ(
        options.Value(),
        (QStringList{QStringLiteral("--port1=/dev/ttyUSB0"), QStringLiteral("--address1=5"),
                     QStringLiteral("--port2=/dev/ttyUSB1"), QStringLiteral("--address2=6"),
                     QStringLiteral("--control=0.0.0.0:8081"), QStringLiteral("--control-token=s3cret-Token"),
                     QStringLiteral("--log-dir=/var/log/simulator-talven/rack 3"),
                     QStringLiteral("--scenario=/etc/simulator-talven/night.json"), QStringLiteral("--seed=42")}));
}

TEST(ServiceConfig, AWrongLineIsRefusedNamingTheFileAndTheLine) {
    QTemporaryDir folder;
    const QString empty_token = folder.filePath(QStringLiteral("empty.token"));
    // Opening for writing is enough to create the file with nothing in it.
    QFile(empty_token).open(QIODevice::WriteOnly);
    const QString missing_token = folder.filePath(QStringLiteral("missing.token"));
    const struct {
        const char* name;
        QByteArray text;
        QString error;
    } cases[] = {
        {"no equals sign", "port1 /dev/ttyUSB0\n",
         "a.conf line 1: \"port1 /dev/ttyUSB0\" is not a setting: write key = value"},
        {"unknown key", "# x\nspeed = 9600\n",
         "a.conf line 2: \"speed\" is not a key of this file; the keys are port1, address1, port2, address2, control, "
         "control-token-file, log-dir, scenario, seed"},
        {"a key twice", "port1 = a\nport1 = b\n", "a.conf line 2: \"port1\" is set a second time"},
        {"no value", "address1 =\n", "a.conf line 1: \"address1\" has no value"},
        {"the token option itself", "control-token = x\n",
         "a.conf line 1: \"control-token\" is not a key of this file; the keys are port1, address1, port2, address2, "
         "control, control-token-file, log-dir, scenario, seed"},
        {"an empty token file", "control-token-file = " + empty_token.toUtf8(),
         QStringLiteral("a.conf line 1: the token file %1 is empty").arg(empty_token)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TResult<QStringList> options = ParseServiceConfig(c.text, QStringLiteral("a.conf"));
        // Ends the test rather than going on, because Error() is read next and needs a failed
        // result.
        ASSERT_FALSE(options.Ok());
        EXPECT_EQ(options.Error().kind, TErrorKind::BadInput);
        EXPECT_EQ(QString::fromStdString(options.Error().text), c.error);
    }
    // Kept out of the table because the message ends with the reason the file could not be read,
    // so only its beginning is compared.
    const TResult<QStringList> missing =
        ParseServiceConfig("control-token-file = " + missing_token.toUtf8(), QStringLiteral("a.conf"));
    ASSERT_FALSE(missing.Ok());
    EXPECT_TRUE(QString::fromStdString(missing.Error().text)
                    .startsWith(QStringLiteral("a.conf line 1: cannot read the token file %1: ").arg(missing_token)));

    // A file that cannot be read at all is of kind Failed, not BadInput, which is for a file that
    // was read and holds a wrong line.
    const TResult<QStringList> no_file = ReadServiceConfig(folder.filePath(QStringLiteral("none.conf")));
    ASSERT_FALSE(no_file.Ok());
    EXPECT_EQ(no_file.Error().kind, TErrorKind::Failed);
    EXPECT_TRUE(no_file.Error().text.find("Cannot read the configuration ") == 0) << no_file.Error().text;
}

} // namespace
