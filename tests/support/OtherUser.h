// Work done as another user, for tests of who owns the files a save leaves:
// a child process switches user, does the work and sends back what it saw.
// Only root may switch users; anybody else is given a reason to skip.
#pragma once

#include "platform/ReplacingFile.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace lumora::test {

// Made-up users and groups that no account on the machine is expected to hold.
constexpr uid_t kSaverUser = 61001;
constexpr gid_t kSaverGroup = 61001;
constexpr gid_t kSharedGroup = 61002; // the saver is a member
constexpr uid_t kColleagueUser = 61005;
constexpr gid_t kColleagueGroup = 61006; // the saver is not a member

struct OtherUserRun {
    bool ran = false;
    QString skipped; // why the work did not run
    QByteArray seen; // what the work sent back
};

// Why this process cannot give files to other users or become one; empty
// when it can try.
inline QString cannotSwitchUser()
{
    return ::geteuid() == 0 ? QString()
                            : QStringLiteral("only root may give files to other users or become one");
}

// Runs `work` as user `uid` with group `gid` and the further `groups`, once it
// can write into the folder `reach`; what it returns comes back in `seen`.
inline OtherUserRun runAsOtherUser(uid_t uid, gid_t gid, std::vector<gid_t> groups, const QString& reach,
    const std::function<QByteArray()>& work)
{
    if (!cannotSwitchUser().isEmpty())
        return {false, cannotSwitchUser(), {}};
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return {false,
            QStringLiteral("no pipe to the child: ") + QString::fromLocal8Bit(std::strerror(errno)), {}};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        groups.push_back(gid);
        QByteArray message;
        if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            message = QByteArray("Scannot switch to user ") + QByteArray::number(uid) + ": "
                + std::strerror(errno);
        else if (::access(QFile::encodeName(reach).constData(), W_OK | X_OK) != 0)
            message = QByteArray("Suser ") + QByteArray::number(uid) + " cannot write into "
                + QFile::encodeName(reach);
        else
            message = "R" + work();
        writeAll(pipeEnds[1], message.constData(), static_cast<size_t>(message.size()));
        ::_exit(0); // nothing of the parent's is torn down twice
    }
    ::close(pipeEnds[1]);
    if (child < 0) {
        ::close(pipeEnds[0]);
        return {
            false, QStringLiteral("no child process: ") + QString::fromLocal8Bit(std::strerror(errno)), {}};
    }
    QByteArray message;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        message.append(buffer, got);
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (message.startsWith('S'))
        return {false, QString::fromLocal8Bit(message.mid(1)), {}};
    if (!message.startsWith('R'))
        return {true, {}, "the child ended with status " + QByteArray::number(status)};
    return {true, {}, message.mid(1)};
}

// The owner, group and rights of a file, as "uid:gid mode" (mode in octal).
inline QByteArray ownerOf(const QString& path)
{
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return "missing";
    return QByteArray::number(info.st_uid) + ':' + QByteArray::number(info.st_gid) + ' '
        + QByteArray::number(info.st_mode & 07777, 8);
}

// The user's name where the machine knows one, else the number.
inline QByteArray userName(uid_t uid)
{
    const passwd* entry = ::getpwuid(uid);
    return entry ? QByteArray(entry->pw_name) : QByteArray::number(uid);
}

// Gives a file or folder to another user, with the given rights.
inline bool giveTo(const QString& path, uid_t uid, gid_t gid, mode_t mode)
{
    const QByteArray name = QFile::encodeName(path);
    return ::chown(name.constData(), uid, gid) == 0 && ::chmod(name.constData(), mode) == 0;
}

} // namespace lumora::test
