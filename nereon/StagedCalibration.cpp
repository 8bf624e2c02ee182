#include "nereon/StagedCalibration.h"

#include "link/FilePrimitives.h"
#include "nereon/NereonCal.h"
#include "platform/Dialogs.h"
#include "platform/ReplacingFile.h"
#include "platform/SiblingName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace lumora {

namespace {

QString folderOf(const QString& file)
{
    return QDir::cleanPath(QFileInfo(file).absolutePath());
}

} // namespace

StagedCalibration::StagedCalibration(const QString& target) : target_(target)
{
    const QFileInfo info(target);
    // Hidden, and named after the file, should a crash leave it behind; cut
    // to fit, as any name the folder takes must download too.
    QByteArray pattern = siblingPattern(
        QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName()), ".download-");
    errno = 0;
    if (::mkdtemp(pattern.data()))
        folder_ = QFile::decodeName(pattern);
    else
        error_ = errno != 0 ? errno : EIO;
}

StagedCalibration::~StagedCalibration()
{
    discard();
}

void StagedCalibration::discard()
{
    if (isMade())
        QDir(std::exchange(folder_, QString())).removeRecursively();
}

QString StagedCalibration::receivePath() const
{
    return folder_ + QLatin1Char('/') + QFileInfo(target_).fileName();
}

bool StagedCalibration::place(const QString& received) const
{
    // Only what the download wrote here is placed, never a file elsewhere.
    if (!isMade() || folderOf(received) != folderOf(receivePath()) || !TNereonCal::isLoadable(received)) {
        showMessage(QStringLiteral("Error loading calibration file: ") + QFileInfo(target_).fileName(),
            QStringLiteral("Lumora"), MessageIcon::Error);
        return false;
    }
    FileFailure failure;
    if (moveFileOver(received, target_, &failure))
        return true;
    showSystemError(failure.step == FileFailure::Open
            ? QStringLiteral("System Error: Could Not Open File")
            : QStringLiteral("System Error: Could Not Write to File"),
        failure.error, withKeptCopy(saveTargetText(target_), failure.keptCopy));
    return false;
}

} // namespace lumora
