// Windows: no network line yet. Every network address is refused at its opening, with a sentence that says so.
#include "base/message_language.h"
#include "platform/serial_comm.h"
#include "platform/serial_line.h"

namespace {

class TRefusedNetworkLine final : public TSerialLine {
public:
    void Open(const QString& device) override {
        throw TSerialError(InMessageLanguage(QStringLiteral("The port %1 is a network address, which this program "
                                                            "does not open on Windows: give a COM port."),
                                             QStringLiteral("Порт %1 — сетевой адрес, а в Windows программа такие "
                                                            "адреса не открывает: укажите порт COM."))
                               .arg(device)
                               .toStdString());
    }
    void Close() override {}
    bool IsOpen() const override { return false; }
    std::optional<QString> Write(std::string_view, int) override { return std::nullopt; }
};

} // namespace

// NOLINTNEXTLINE(performance-unnecessary-value-param): the signature is the one the Posix form takes its handlers by
std::unique_ptr<TSerialLine> MakeNetworkLine(QObject& /*owner*/, TSerialLine::THandlers /*handlers*/) {
    return std::make_unique<TRefusedNetworkLine>();
}
