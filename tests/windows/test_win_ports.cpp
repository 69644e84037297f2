// The port list of a module's panel on Windows: the values of the system's table of serial devices, the registry key
// HARDWARE\DEVICEMAP\SERIALCOMM of the local machine, each value's data a port name.
#include <string>

#include <QComboBox>
#include <QStringList>

#include <gtest/gtest.h>
#include <windows.h>

#include "app/port_discovery.h"
#include "platform/system_ports.h"

namespace {

const wchar_t* const kTable = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";

// One value of the table for the length of a test, removed again afterwards.
class TTableValue {
public:
    TTableValue(const wchar_t* name, const wchar_t* port) : value_name(name) {
        HKEY key = nullptr;
        created = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kTable, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) ==
                  ERROR_SUCCESS;
        if (created) {
            const auto bytes = static_cast<DWORD>((std::wcslen(port) + 1) * sizeof(wchar_t));
            created =
                ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(port), bytes) == ERROR_SUCCESS;
            ::RegCloseKey(key);
        }
    }
    ~TTableValue() { ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kTable, value_name); }
    TTableValue(const TTableValue&) = delete;
    TTableValue& operator=(const TTableValue&) = delete;

    bool created = false;

private:
    const wchar_t* value_name;
};

QStringList Entries(const QComboBox& list) {
    QStringList entries;
    for (int k = 0; k < list.count(); ++k) {
        entries << list.itemText(k);
    }
    return entries;
}

TEST(WinPortList, ShowsThePortsOfTheSystemsTable) {
    QComboBox before;
    LoadPortList(before);
    ASSERT_FALSE(Entries(before).contains(QStringLiteral("COM47")));

    const TTableValue first(L"\\Device\\TalvenTest0", L"COM47");
    const TTableValue second(L"\\Device\\TalvenTest1", L"COM148");
    ASSERT_TRUE(first.created && second.created) << "the test cannot write the registry";
    QComboBox list;
    LoadPortList(list);
    const QStringList entries = Entries(list);
    EXPECT_TRUE(entries.contains(QStringLiteral("COM47"))) << entries.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(entries.contains(QStringLiteral("COM148"))) << entries.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(list.currentIndex(), -1) << "none chosen";
    EXPECT_EQ(list.itemData(entries.indexOf(QStringLiteral("COM47")), Qt::ToolTipRole).toString(),
              QStringLiteral("COM47"));
    EXPECT_EQ(SystemPortNames(), entries);
}

} // namespace
