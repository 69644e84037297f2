#include "platform/desktop/settings_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

// Failures show texts as text.
static void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

QString StoreFolder() {
    return QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("Orlanvik"));
}

QString StoreFile() {
    return QDir(StoreFolder()).filePath(QStringLiteral("Simulator_Talven.conf"));
}

// Puts a settings file in place as an editor or another program left it. QSettings keeps what it parsed and
// parses a file again only when its size or modification time changed, so every file gets a time of its own.
void PutStoreFile(const QByteArray& text) {
    static int generation = 0;
    ASSERT_TRUE(QDir().mkpath(StoreFolder()));
    QFile file(StoreFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(text), text.size());
    ASSERT_TRUE(file.flush()); // the time set below must be the last change to the file
    ASSERT_TRUE(
        file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(++generation), QFileDevice::FileModificationTime));
}

// Files with one line QSettings cannot read among good ones. Qt flags an unclosed section header as soon as it
// reads the file, a line without "=" only when it first parses the section the line is in.
struct TBrokenFile {
    const char* name;
    QByteArray text;
};

const TBrokenFile kBrokenFiles[] = {
    {"unclosed section after the values", "[General]\nPort_1=/dev/ttyS3\nAddress_1=42\nMethod=1\n[Window\n"},
    {"unclosed section header of the values", "[General\nPort_1=/dev/ttyS3\nAddress_1=42\nMethod=1\n"},
    {"line without a value among the values",
     "[General]\nPort_1=/dev/ttyS3\nthis line is no setting\nAddress_1=42\nMethod=1\n"},
};

void ExpectGoodValuesOfBrokenFile(const TSettingsStore& store) {
    EXPECT_EQ(store.ReadString(QStringLiteral("Port_1")), QStringLiteral("/dev/ttyS3"));
    EXPECT_EQ(store.ReadInteger(QStringLiteral("Address_1")), 42);
    EXPECT_EQ(store.ReadInteger(QStringLiteral("Method")), 1);
}

class TSettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override { QFile::remove(StoreFile()); }
    void TearDown() override {
        QFile::setPermissions(StoreFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::remove(StoreFile());
    }
};

} // namespace

TEST_F(TSettingsStoreTest, WritesReachTheFileInTheUserConfigurationFolder) {
    TSettingsStore store;
    EXPECT_FALSE(store.OpenExisting());
    ASSERT_TRUE(store.OpenOrCreate());
    EXPECT_EQ(QFileInfo(store.Location()).absoluteFilePath(), QFileInfo(StoreFile()).absoluteFilePath());
    EXPECT_TRUE(QFileInfo::exists(StoreFile()));
    store.WriteString(QStringLiteral("Port_1"), QStringLiteral("/dev/ttyUSB0"));
    store.WriteInteger(QStringLiteral("Address_1"), 16777215);
    store.WriteInteger(QStringLiteral("Method"), 1);

    TSettingsStore reopened;
    ASSERT_TRUE(reopened.OpenExisting());
    EXPECT_EQ(reopened.ReadString(QStringLiteral("Port_1")), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(reopened.ReadInteger(QStringLiteral("Address_1")), 16777215);
    EXPECT_EQ(reopened.ReadInteger(QStringLiteral("Method")), 1);
    EXPECT_EQ(reopened.ReadInteger(QStringLiteral("Address_2")), std::nullopt);
}

TEST_F(TSettingsStoreTest, ValuesOfTheWrongKindReadAsMissing) {
    struct TCase {
        QByteArray line;
        std::optional<int> integer;
        std::optional<QString> text;
    };
    const TCase cases[] = {
        {"Value=42", 42, QStringLiteral("42")},
        {"Value=-7", -7, QStringLiteral("-7")},
        {"Value=abc", std::nullopt, QStringLiteral("abc")},
        {"Value=4.5", std::nullopt, QStringLiteral("4.5")},
        {"Value=0x10", std::nullopt, QStringLiteral("0x10")},
        {"Value=99999999999", std::nullopt, QStringLiteral("99999999999")},
        {"Value=", std::nullopt, QString()},
        {"Value=COM1, COM2", std::nullopt, std::nullopt}, // a list
        {"Other=1", std::nullopt, std::nullopt},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        PutStoreFile("[General]\n" + c.line + "\n");
        TSettingsStore store;
        ASSERT_TRUE(store.OpenExisting());
        EXPECT_EQ(store.ReadInteger(QStringLiteral("Value")), c.integer);
        EXPECT_EQ(store.ReadString(QStringLiteral("Value")), c.text);
    }
}

TEST_F(TSettingsStoreTest, AnUnreadableLineLeavesTheOtherValuesReadable) {
    for (const TBrokenFile& file : kBrokenFiles) {
        SCOPED_TRACE(file.name);
        PutStoreFile(file.text);
        TSettingsStore store;
        ASSERT_TRUE(store.OpenOrCreate());
        ExpectGoodValuesOfBrokenFile(store);
    }
}

// The save at exit meets the unreadable line itself when the file changed after the session read it: the writes
// go through, and the values the session did not write survive them.
TEST_F(TSettingsStoreTest, SavingOverAnUnreadableLineKeepsTheOtherValues) {
    for (const TBrokenFile& file : kBrokenFiles) {
        SCOPED_TRACE(file.name);
        PutStoreFile(file.text);
        {
            TSettingsStore at_exit;
            ASSERT_TRUE(at_exit.OpenExisting());
            EXPECT_NO_THROW(at_exit.WriteString(QStringLiteral("Port_2"), QStringLiteral("/dev/ttyS4")));
            EXPECT_NO_THROW(at_exit.WriteInteger(QStringLiteral("Address_2"), 7));
            EXPECT_EQ(at_exit.ReadInteger(QStringLiteral("Address_1")), 42);
        }
        TSettingsStore next_start;
        ASSERT_TRUE(next_start.OpenExisting());
        ExpectGoodValuesOfBrokenFile(next_start);
        EXPECT_EQ(next_start.ReadString(QStringLiteral("Port_2")), QStringLiteral("/dev/ttyS4"));
        EXPECT_EQ(next_start.ReadInteger(QStringLiteral("Address_2")), 7);
    }
}

// QSettings reports only the first error it meets; a format error met while reading must not hide a write that
// did not reach the file. The folder is made read-only, so the file can still be opened but not replaced.
TEST_F(TSettingsStoreTest, AWriteRefusedAfterAnUnreadableLineStillThrows) {
    for (const TBrokenFile& file : kBrokenFiles) {
        SCOPED_TRACE(file.name);
        PutStoreFile(file.text);
        TSettingsStore store;
        ASSERT_TRUE(store.OpenExisting());
        ExpectGoodValuesOfBrokenFile(store);
        ASSERT_TRUE(QFile::setPermissions(StoreFolder(), QFile::ReadOwner | QFile::ExeOwner));
        QFile probe(QDir(StoreFolder()).filePath(QStringLiteral("probe")));
        if (probe.open(QIODevice::WriteOnly)) {
            probe.remove();
            GTEST_SKIP() << "this user may write into a read-only folder";
        }
        EXPECT_THROW(store.WriteInteger(QStringLiteral("Address_2"), 7), TSettingsError);
        ASSERT_TRUE(QFile::setPermissions(StoreFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // Once the folder is writable again the store takes the write, and nothing refused stays pending.
        EXPECT_NO_THROW(store.WriteInteger(QStringLiteral("Address_2"), 7));
        EXPECT_EQ(store.ReadInteger(QStringLiteral("Address_1")), 42);
    }
}

// Two benches on one PC keep their ports apart: a profile's values live in a file of their own, and the default
// file is left alone.
TEST_F(TSettingsStoreTest, AProfileKeepsItsValuesInAFileOfItsOwn) {
    TSettingsStore::UseProfile(QStringLiteral("bench-2"));
    {
        TSettingsStore store;
        ASSERT_TRUE(store.OpenOrCreate());
        store.WriteString(QStringLiteral("Port_1"), QStringLiteral("/dev/ttyUSB7"));
        EXPECT_EQ(QFileInfo(store.Location()).fileName(), QStringLiteral("Simulator_Talven-bench-2.conf"));
        EXPECT_EQ(QFileInfo(store.Location()).absolutePath(), QFileInfo(StoreFolder()).absoluteFilePath());
    }
    TSettingsStore::UseProfile(QString());
    TSettingsStore default_store;
    EXPECT_FALSE(default_store.OpenExisting());
    QFile::remove(QDir(StoreFolder()).filePath(QStringLiteral("Simulator_Talven-bench-2.conf")));
}

TEST_F(TSettingsStoreTest, AProfileNameThatIsNoPlainWordIsRefused) {
    const char* const names[] = {
        "../evil", "a/b",     "with space", "имя",
        "x\\y",    ".hidden", "bench\n",    "01234567890123456789012345678901234567890123456789012345678901234"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_THROW(TSettingsStore::UseProfile(QString::fromUtf8(name)), TSettingsError);
        EXPECT_EQ(TSettingsStore::ApplicationName(), QStringLiteral("Simulator_Talven"));
    }
}
