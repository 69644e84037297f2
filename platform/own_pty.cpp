#include "platform/own_pty.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "base/message_language.h"
#include "platform/posix_port.h"
#include "platform/serial_comm.h"

namespace {

// Where the system puts the terminal devices of pseudo-terminals: a link to one of them is a bench's.
constexpr char kPtsFolder[] = "/dev/pts/";

[[noreturn]] void ThrowPtyFailure(const QString& entry, int error) {
    throw TSerialError(InMessageLanguage(QStringLiteral("Cannot make a pseudo-terminal for the port %1: %2"),
                                         QStringLiteral("Не удалось создать псевдотерминал для порта %1: %2"))
                           .arg(entry, SystemErrorText(error))
                           .toStdString());
}

[[noreturn]] void ThrowLinkFailure(const QString& link, int error) {
    throw TSerialError(InMessageLanguage(QStringLiteral("Cannot make the link %1 to the module's pseudo-terminal: %2"),
                                         QStringLiteral("Не удалось создать ссылку %1 на псевдотерминал модуля: %2"))
                           .arg(link, SystemErrorText(error))
                           .toStdString());
}

[[noreturn]] void ThrowLinkTaken(const QString& link) {
    throw TSerialError(
        InMessageLanguage(QStringLiteral("Cannot make the link %1 to the module's pseudo-terminal: %1 exists and is "
                                         "not a link left by an earlier bench; remove it or name another path."),
                          QStringLiteral("Не удалось создать ссылку %1 на псевдотерминал модуля: %1 уже существует и "
                                         "не является ссылкой, оставленной прежним запуском стенда; удалите его или "
                                         "укажите другой путь."))
            .arg(link)
            .toStdString());
}

// A descriptor closed when it goes out of scope, unless released.
class TDescriptor {
public:
    explicit TDescriptor(int opened) : fd(opened) {}
    ~TDescriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;

    int Get() const { return fd; }
    int Release() { return std::exchange(fd, -1); }

private:
    int fd;
};

// The target of a symbolic link; none when the path is no link or cannot be read.
std::optional<QByteArray> LinkTarget(const QByteArray& path) {
    QByteArray target(4096, '\0');
    const ssize_t length = ::readlink(path.constData(), target.data(), static_cast<std::size_t>(target.size()));
    if (length < 0 || length >= target.size()) {
        return std::nullopt;
    }
    target.truncate(static_cast<qsizetype>(length));
    return target;
}

std::optional<gid_t> GroupId(const char* name) {
    group entry{};
    group* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    return found->gr_gid;
}

// Read-write for the user who started the bench; for the group dialout too when the program runs as that group,
// as a service whose masters are that group's members does.
bool LimitAccess(int fd) {
    const std::optional<gid_t> dialout = GroupId("dialout");
    if (dialout && ::getegid() == *dialout) {
        return ::fchown(fd, static_cast<uid_t>(-1), *dialout) == 0 && ::fchmod(fd, 0660) == 0;
    }
    return ::fchmod(fd, 0600) == 0;
}

// The master's end as a serial port of the link: raw 8N1 at 57600 baud, receiver on, modem lines ignored, a read
// waiting for one byte. A master that sets its port up itself changes this as it likes.
bool SetUpMastersEnd(int fd) {
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) {
        return false;
    }
    ::cfmakeraw(&settings);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    return ::cfsetispeed(&settings, B57600) == 0 && ::cfsetospeed(&settings, B57600) == 0 &&
           ::tcsetattr(fd, TCSANOW, &settings) == 0;
}

// The master's end of the pair: ptsname_r, as the modules' threads may make pairs at the same time.
QString TerminalName(int controlling_fd) {
    char name[128] = {};
    return ::ptsname_r(controlling_fd, name, sizeof name) == 0 ? QFile::decodeName(name) : QString();
}

// Puts the link in place: where an earlier bench left one (to a terminal device that is gone, or is now another
// pair's), it is replaced; anything else there is refused.
void MakeLink(const QString& link, const QString& device) {
    const QByteArray path = QFile::encodeName(link);
    struct stat found {};
    if (::lstat(path.constData(), &found) == 0) {
        const std::optional<QByteArray> target = S_ISLNK(found.st_mode) ? LinkTarget(path) : std::nullopt;
        if (!target || !target->startsWith(kPtsFolder)) {
            ThrowLinkTaken(link);
        }
        if (::unlink(path.constData()) != 0 && errno != ENOENT) {
            ThrowLinkFailure(link, errno);
        }
    } else if (errno != ENOENT) {
        ThrowLinkFailure(link, errno);
    }
    if (::symlink(QFile::encodeName(device).constData(), path.constData()) != 0) {
        ThrowLinkFailure(link, errno);
    }
}

} // namespace

TOwnPty::TOwnPty(int held_end, QString device_path, QString link_path)
    : held_fd(held_end), device(std::move(device_path)), link(std::move(link_path)) {}

std::unique_ptr<TOwnPty> TOwnPty::Make(const QString& entry, const TPtyEntry& pty, int& line_fd) {
    TDescriptor controlling(::posix_openpt(O_RDWR | O_NOCTTY));
    if (controlling.Get() < 0) {
        ThrowPtyFailure(entry, errno);
    }
    const int flags = ::fcntl(controlling.Get(), F_GETFL);
    if (::fcntl(controlling.Get(), F_SETFD, FD_CLOEXEC) != 0 || flags < 0 ||
        ::fcntl(controlling.Get(), F_SETFL, flags | O_NONBLOCK) != 0 || ::grantpt(controlling.Get()) != 0 ||
        ::unlockpt(controlling.Get()) != 0) {
        ThrowPtyFailure(entry, errno);
    }
    const QString device = TerminalName(controlling.Get());
    if (device.isEmpty()) {
        ThrowPtyFailure(entry, errno);
    }
    // Held so that the controlling side never hangs up while the master has its end closed; never read, so that the
    // bytes the module writes wait in the end's queue for whoever reads it.
    TDescriptor held(::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (held.Get() < 0 || !LimitAccess(held.Get()) || !SetUpMastersEnd(held.Get())) {
        ThrowPtyFailure(entry, errno);
    }
    QString link;
    if (!pty.link.empty()) {
        link = QDir::cleanPath(QFileInfo(QString::fromStdString(pty.link)).absoluteFilePath());
        MakeLink(link, device);
    }
    line_fd = controlling.Release();
    return std::unique_ptr<TOwnPty>(new TOwnPty(held.Release(), device, link));
}

TOwnPty::~TOwnPty() {
    if (!link.isEmpty()) {
        const QByteArray path = QFile::encodeName(link);
        if (LinkTarget(path) == QFile::encodeName(device)) {
            ::unlink(path.constData());
        }
    }
    ::close(held_fd);
}
