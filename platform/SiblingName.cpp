#include "platform/SiblingName.h"

#include <algorithm>
#include <climits>
#include <unistd.h>

namespace lumora {

namespace {

// The longest name `folder` takes: the system's, or less where the folder's
// file system says so.
qsizetype longestName(const QByteArray& folder)
{
    const long told = ::pathconf(folder.constData(), _PC_NAME_MAX);
    return told > 0 ? std::min<qsizetype>(told, NAME_MAX) : NAME_MAX;
}

bool isContinuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

} // namespace

QByteArray siblingPattern(const QByteArray& file, const QByteArray& ending)
{
    const QByteArray tail = ending + "XXXXXX";
    const qsizetype slash = file.lastIndexOf('/');
    const QByteArray folderPart = file.left(slash + 1);
    QByteArray name = file.mid(slash + 1);
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : file.left(slash);
    // PATH_MAX counts the closing zero byte.
    const qsizetype room = std::max<qsizetype>(
        0, std::min(longestName(folder), PATH_MAX - 1 - folderPart.size()) - tail.size());
    if (name.size() > room) {
        // A UTF-8 character has at most three bytes after its first.
        qsizetype cut = room;
        for (int back = 0; back < 3 && cut > 0 && isContinuation(name[cut]); ++back)
            --cut;
        name.truncate(cut);
    }
    return folderPart + name + tail;
}

} // namespace lumora
