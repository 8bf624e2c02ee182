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
#include <QString>
#include <QStringList>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <memory>
#include <ostream>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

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
        if (!sim_)
            pull(); // the program must not outlive the test
        if (output_ >= 0)
            ::close(output_);
    }

    SimulatorLine(const SimulatorLine&) = delete;
    SimulatorLine& operator=(const SimulatorLine&) = delete;

    bool isOpen() const { return !path_.isEmpty(); }
    QString portPath() const { return path_; }
    // The simulator in this process; none for a program.
    InstrumentSimulator* simulator() const { return sim_.get(); }
    // The program's log of the command lines it received; none in this process.
    QString logPath() const { return logPath_; }

    // The instrument goes away from its side of the line.
    void pull()
    {
        if (sim_) {
            sim_->vanish();
        } else if (pid_ > 0) {
            ::kill(pid_, SIGKILL); // no clean-up of its own
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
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
        logPath_ = QDir(folder).filePath(QStringLiteral("lumora-simulator.log"));
        arguments << QStringLiteral("--log") << logPath_;
        for (const auto& [name, contents] : options.files) {
            const QString path = QDir(folder).filePath(name);
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
                return;
            arguments << QStringLiteral("--file") << path;
        }
        // Spawned, not forked by hand: the child runs no code of this
        // (instrumented) process before it starts the program.
        int pipe[2] = {-1, -1};
        if (::pipe2(pipe, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
        const QByteArray program = QByteArrayLiteral(LUMORA_SIMULATOR_PATH);
        std::vector<QByteArray> words{program};
        for (const QString& argument : arguments)
            words.push_back(argument.toLocal8Bit());
        std::vector<char*> argv;
        for (QByteArray& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        const int spawned = ::posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe[1]);
        output_ = pipe[0];
        if (spawned != 0)
            return;
        pid_ = pid;
        // Its first line is the terminal's path.
        QByteArray out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!out.contains('\n') && std::chrono::steady_clock::now() < end) {
            pollfd ready{output_, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0)
                continue;
            char buffer[256];
            const ssize_t n = ::read(output_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            out.append(buffer, n);
        }
        if (out.contains('\n'))
            path_ = QString::fromLocal8Bit(out.left(out.indexOf('\n'))).trimmed();
#else
        (void)options;
        (void)folder;
#endif
    }

    std::unique_ptr<InstrumentSimulator> sim_;
    std::unique_ptr<NereonSimulator> nereon_;
    pid_t pid_ = -1;  // the simulator program
    int output_ = -1; // its standard output
    QString path_;
    QString logPath_;
};

} // namespace lumora::test
