// A calibration file downloaded beside the file it is to replace. The
// download goes into a private folder made in the target's own folder (the
// receiver writes there under the name the instrument sends), so that putting
// it in place is a rename on one file system; it is put in place only when it
// loads. The folder goes, with whatever a broken, cancelled or refused download
// left in it, when this object does.
#pragma once

#include <QString>

namespace lumora {

class StagedCalibration {
public:
    // Makes the private folder beside `target`, whose folder must exist.
    explicit StagedCalibration(const QString& target);
    ~StagedCalibration();
    StagedCalibration(const StagedCalibration&) = delete;
    StagedCalibration& operator=(const StagedCalibration&) = delete;

    bool isMade() const { return !folder_.isEmpty(); }
    int error() const { return error_; } // why the folder could not be made
    // Where the download is received: the private folder, the target's name.
    QString receivePath() const;

    // Puts `received` (the file the download wrote into the private folder)
    // over the target when it loads as a Nereon calibration; the target keeps
    // its owner and rights. False after one box that says why not: the file
    // does not load ("Error loading calibration file: " and the target's
    // name), or the target may not be replaced.
    bool place(const QString& received) const;

    // Removes the folder, with whatever was received into it, now: a
    // cancelled download leaves nothing, even while this object still stands.
    void discard();

private:
    QString target_;
    QString folder_;
    int error_ = 0;
};

} // namespace lumora
