/*
 * Checks that the list of port names is the system's own ports followed by the paths in an
 * environment variable. The expected list is built from the ports of the machine running the test,
 * so it holds on a machine with none. A guard object keeps the variable's earlier value and
 * restores it when the test ends, even after a failed assertion.
 */
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QSerialPortInfo>
#include <QStringList>
#include <QtGlobal>

#include <gtest/gtest.h>

#include "platform/system_ports.h"

namespace {

constexpr const char* kExtraPorts = "SIMULATOR_TALVEN_PORTS";

// Sets or removes the variable of extra ports for one test and puts the old value back afterwards.
class TExtraPortsVariable {
public:
    TExtraPortsVariable() {
        // An unset variable leaves the optional empty, so the destructor can tell it from one that
        // was set to an empty text.
        if (qEnvironmentVariableIsSet(kExtraPorts)) {
            saved = qgetenv(kExtraPorts);
        }
    }
    ~TExtraPortsVariable() {
        if (saved) {
            qputenv(kExtraPorts, *saved);
        } else {
            qunsetenv(kExtraPorts);
        }
    }
    // A copy would restore the variable a second time, and possibly too early.
    TExtraPortsVariable(const TExtraPortsVariable&) = delete;
    TExtraPortsVariable& operator=(const TExtraPortsVariable&) = delete;

    void Set(const char* value) { qputenv(kExtraPorts, value); }
    void Unset() { qunsetenv(kExtraPorts); }

private:
    std::optional<QByteArray> saved;
};

std::vector<std::string> Names(const QStringList& list) {
    std::vector<std::string> names;
    for (const QString& name : list) {
        names.push_back(name.toStdString());
    }
    return names;
}

struct TExtraPortsCase {
    const char* value;
    QStringList extra;
};

TEST(SystemPorts, AppendsThePathsOfTheVariableAfterTheSystemsPorts) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Windows lists only the ports of its device table";
#endif
    // The value is split at colons and empty pieces are dropped, so ":::" adds nothing. Order is
    // kept and a path given twice is listed twice.
    const TExtraPortsCase cases[] = {
        {"/tmp/talven1:/tmp/talven2", {"/tmp/talven1", "/tmp/talven2"}},
        {":/tmp/talven1::/tmp/talven2:", {"/tmp/talven1", "/tmp/talven2"}},
        {"/dev/pts/7", {"/dev/pts/7"}},
        {"/tmp/talven1:/tmp/talven1", {"/tmp/talven1", "/tmp/talven1"}},
        {"", {}},
        {":::", {}},
    };
    TExtraPortsVariable variable;
    // A value inherited from the caller's environment would add ports to the baseline comparison
    // below.
    variable.Unset();
    QStringList system_ports;
    for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts()) {
        system_ports << port.portName();
    }
    EXPECT_EQ(Names(SystemPortNames()), Names(system_ports));
    for (const TExtraPortsCase& c : cases) {
        SCOPED_TRACE(c.value);
        variable.Set(c.value);
        EXPECT_EQ(Names(SystemPortNames()), Names(system_ports + c.extra));
    }
}

} // namespace
