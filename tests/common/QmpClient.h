#pragma once

// QEMU's machine protocol (QMP) as an oracle of target memory: a client on the Unix socket of a
// QEMU started with "-qmp unix:<path>,server=on,wait=off". It reads physical memory with the
// monitor's "xp" command, independently of the debugger and its probe. RAII: the connection
// closes with the object.

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QString>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

class CQmpClient
{
public:
    // Connects (retrying while QEMU starts) and leaves the greeting mode; IsReady tells.
    explicit CQmpClient(const QString &socketPath, int limitMs = 10000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        const QByteArray path = socketPath.toLocal8Bit();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= qsizetype(sizeof(address.sun_path)))
            return;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        while (std::chrono::steady_clock::now() < end) {
            m_Fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (m_Fd >= 0 && ::connect(m_Fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0)
                break;
            if (m_Fd >= 0)
                ::close(m_Fd);
            m_Fd = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (m_Fd < 0)
            return;
        // The greeting, then the capabilities negotiation that enables commands.
        m_Ready = ReadMessage(limitMs).contains(QStringLiteral("QMP")) &&
                  !Execute(QStringLiteral("{\"execute\":\"qmp_capabilities\"}"), limitMs).isEmpty();
    }
    ~CQmpClient()
    {
        if (m_Fd >= 0)
            ::close(m_Fd);
    }
    CQmpClient(const CQmpClient &) = delete;
    CQmpClient &operator=(const CQmpClient &) = delete;

    bool IsReady() const { return m_Ready; }

    // The value of `size` bytes (1, 2, 4 or 8) of physical memory at `address`, as the monitor's
    // "xp" prints it; false when the monitor gave no value.
    bool ReadPhysical(std::uint64_t address, int size, std::uint64_t *value)
    {
        const char unit = size == 1 ? 'b' : size == 2 ? 'h' : size == 4 ? 'w' : 'g';
        const QString command =
            QStringLiteral("xp /1%1x 0x%2").arg(QLatin1Char(unit)).arg(qulonglong(address), 0, 16);
        const QString answer = Execute(
            QStringLiteral("{\"execute\":\"human-monitor-command\",\"arguments\":{\"command-line\":\"%1\"}}")
                .arg(command));
        const QJsonObject reply = QJsonDocument::fromJson(answer.toUtf8()).object();
        static const QRegularExpression line(QStringLiteral(":\\s*0x([0-9a-fA-F]+)"));
        const QRegularExpressionMatch match = line.match(reply.value(QStringLiteral("return")).toString());
        if (!match.hasMatch())
            return false;
        bool ok = false;
        *value = std::uint64_t(match.captured(1).toULongLong(&ok, 16));
        return ok;
    }

    // A CPU register as the monitor's "info registers" shows it ("R00", "PC"); false when the
    // monitor does not list it.
    // QEMU writes size bytes of physical memory from address into the file (pmemsave).
    bool SavePhysical(std::uint64_t address, std::uint64_t size, const QString &path)
    {
        const QString answer = Execute(
            QStringLiteral(
                "{\"execute\":\"pmemsave\",\"arguments\":{\"val\":%1,\"size\":%2,\"filename\":\"%3\"}}")
                .arg(address)
                .arg(size)
                .arg(path));
        return answer.contains(QStringLiteral("\"return\""));
    }

    bool ReadRegister(const QString &name, std::uint64_t *value)
    {
        const QString answer = Execute(QStringLiteral(
            "{\"execute\":\"human-monitor-command\",\"arguments\":{\"command-line\":\"info registers\"}}"));
        const QString text =
            QJsonDocument::fromJson(answer.toUtf8()).object().value(QStringLiteral("return")).toString();
        const QRegularExpression field(
            QStringLiteral("\\b%1=([0-9a-fA-F]+)").arg(QRegularExpression::escape(name)));
        const QRegularExpressionMatch match = field.match(text);
        if (!match.hasMatch())
            return false;
        bool ok = false;
        *value = std::uint64_t(match.captured(1).toULongLong(&ok, 16));
        return ok;
    }

    // Moves QEMU's gdbstub to another loopback port, so that a second gdb client can look at the
    // same board: the client connected now is dropped without a detach (a detach would resume
    // the board), so the board stays halted. The old stub goes first: QEMU refuses a second one
    // beside it. False when the monitor did not confirm both steps.
    bool MoveGdbServer(quint16 port)
    {
        auto monitor = [this](const QString &command) {
            const QString answer =
                Execute(QStringLiteral(
                            "{\"execute\":\"human-monitor-command\",\"arguments\":{\"command-line\":\"%1\"}}")
                            .arg(command));
            return QJsonDocument::fromJson(answer.toUtf8())
                .object()
                .value(QStringLiteral("return"))
                .toString();
        };
        return monitor(QStringLiteral("gdbserver none")).contains(QStringLiteral("Disabled gdbserver")) &&
               monitor(QStringLiteral("gdbserver tcp:127.0.0.1:%1").arg(port))
                   .contains(QStringLiteral("Waiting for gdb connection"));
    }

private:
    // Sends a command and answers the first reply that is not an event; empty on failure.
    QString Execute(const QString &json, int limitMs = 10000)
    {
        const QByteArray bytes = json.toUtf8() + '\n';
        if (m_Fd < 0 || ::write(m_Fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
            return QString();
        for (;;) {
            const QString message = ReadMessage(limitMs);
            if (message.isEmpty() || !message.contains(QStringLiteral("\"event\"")))
                return message;
        }
    }

    // One line of the protocol; empty when none came in time.
    QString ReadMessage(int limitMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        for (;;) {
            const qsizetype newline = m_Buffer.indexOf('\n');
            if (newline >= 0) {
                const QByteArray line = m_Buffer.left(newline);
                m_Buffer.remove(0, newline + 1);
                return QString::fromUtf8(line);
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                    .count();
            if (left <= 0)
                return QString();
            pollfd entry{m_Fd, POLLIN, 0};
            if (::poll(&entry, 1, int(left)) <= 0)
                return QString();
            char chunk[4096];
            const ssize_t got = ::read(m_Fd, chunk, sizeof(chunk));
            if (got <= 0)
                return QString();
            m_Buffer.append(chunk, got);
        }
    }

    int m_Fd = -1;
    bool m_Ready = false;
    QByteArray m_Buffer;
};
