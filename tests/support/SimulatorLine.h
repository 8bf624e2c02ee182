// The simulated Nereon on a line that the test pulls from the instrument's
// side, in one of two ways: the simulator runs in this process and closes its
// end of the pseudo-terminal, or the lumora-simulator program runs it and is
// killed (the kernel then closes its end). Either way the code under test sees
// the hang-up an unplugged adapter or a dead instrument gives.
//
// A test that uses the program defines LUMORA_SIMULATOR_PATH (tests/CMakeLists.txt).
#pragma once

#include "support/InstrumentSimulator.h"
#include "support/NereonSimulator.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <ostream>

namespace lumora::test {

enum class LineEnd { ClosedEnd, KilledProcess };

inline std::ostream& operator<<(std::ostream& out, LineEnd end)
{
    return out << (end == LineEnd::ClosedEnd ? "ClosedEnd" : "KilledProcess");
}

struct SimulatorOptions {
    int channels = 2;
    int pixels = 16;
    int frameIntervalMs = 0; // before each prompted frame
    int blockIntervalMs = 0; // before each YMODEM block
    int lineRate = 0;        // bytes per second of a counted download; 0 = unlimited
    int replyDelayMs = 0;    // before every reply (an upload's prompts among them)
    std::map<QString, QByteArray> files;
};

class SimulatorLine {
public:
    // `folder` holds the files handed to a simulator program.
    SimulatorLine(LineEnd end, const SimulatorOptions& options, const QString& folder)
    {
        if (end == LineEnd::ClosedEnd)
            startInProcess(options);
        else
            startProgram(options, folder);
    }

    ~SimulatorLine()
    {
        if (process_) {
            process_->kill();
            process_->waitForFinished(5000);
        }
    }

    SimulatorLine(const SimulatorLine&) = delete;
    SimulatorLine& operator=(const SimulatorLine&) = delete;

    bool isOpen() const { return !path_.isEmpty(); }
    QString portPath() const { return path_; }
    // The simulator in this process; none for a program.
    InstrumentSimulator* simulator() const { return sim_.get(); }

    // The instrument goes away from its side of the line.
    void pull()
    {
        if (sim_) {
            sim_->vanish();
        } else if (process_) {
            process_->kill(); // SIGKILL: no clean-up of its own
            process_->waitForFinished(5000);
        }
    }

private:
    void startInProcess(const SimulatorOptions& options)
    {
        sim_ = std::make_unique<InstrumentSimulator>();
        nereon_ = std::make_unique<NereonSimulator>(*sim_);
        if (!sim_->isOpen())
            return;
        sim_->setIdentity("NX4", "NX0042");
        sim_->setLineRate(options.lineRate);
        sim_->setReplyDelay(options.replyDelayMs);
        nereon_->setChannels(options.channels);
        nereon_->setPixels(options.pixels);
        nereon_->setFrameInterval(options.frameIntervalMs);
        nereon_->setBlockInterval(options.blockIntervalMs);
        for (const auto& [name, contents] : options.files)
            nereon_->putFile(name, contents);
        path_ = sim_->portPath();
    }

    void startProgram(const SimulatorOptions& options, const QString& folder)
    {
#ifdef LUMORA_SIMULATOR_PATH
        QStringList arguments{QStringLiteral("--serial"), QStringLiteral("NX0042"), QStringLiteral("--model"),
            QStringLiteral("NX4"), QStringLiteral("--channels"), QString::number(options.channels),
            QStringLiteral("--pixels"), QString::number(options.pixels), QStringLiteral("--frame-interval"),
            QString::number(options.frameIntervalMs), QStringLiteral("--block-interval"),
            QString::number(options.blockIntervalMs), QStringLiteral("--line-rate"),
            QString::number(options.lineRate), QStringLiteral("--reply-delay"),
            QString::number(options.replyDelayMs)};
        for (const auto& [name, contents] : options.files) {
            const QString path = QDir(folder).filePath(name);
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
                return;
            arguments << QStringLiteral("--file") << path;
        }
        process_ = std::make_unique<QProcess>();
        process_->setProcessChannelMode(QProcess::SeparateChannels);
        process_->start(QStringLiteral(LUMORA_SIMULATOR_PATH), arguments);
        if (!process_->waitForStarted(10000))
            return;
        // Its first line is the terminal's path.
        QByteArray out;
        while (!out.contains('\n') && process_->waitForReadyRead(10000))
            out += process_->readAllStandardOutput();
        path_ = QString::fromLocal8Bit(out.left(out.indexOf('\n'))).trimmed();
#else
        (void)options;
        (void)folder;
#endif
    }

    std::unique_ptr<InstrumentSimulator> sim_;
    std::unique_ptr<NereonSimulator> nereon_;
    std::unique_ptr<QProcess> process_;
    QString path_;
};

} // namespace lumora::test
