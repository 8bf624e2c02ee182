// lumora-simulator: the test suite's Nereon instrument on a pseudo-terminal of
// its own, for driving Lumora by hand. It prints the terminal's path (and the
// Com<n> line that maps a port to it) and answers on it until interrupted.
// Every command line it receives goes to its log (standard error, or a file),
// so whoever drives Lumora can see that each command arrived whole.
#include "support/InstrumentSimulator.h"
#include "support/NereonSimulator.h"

#include "platform/ComPortTable.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QTime>

#include <csignal>
#include <cstdio>
#include <unistd.h>

using lumora::test::InstrumentSimulator;
using lumora::test::NereonSimulator;

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int)
{
    stopRequested = 1;
}

// Appends (or replaces) "Com<n>=<path>" in the data folder's port table, so
// Lumora started on the same data folder finds the simulator under Com<n>.
bool mapComPort(int com, const QString& path)
{
    const QString table = lumora::ComPortTable::userFilePath();
    QDir().mkpath(QFileInfo(table).absolutePath());
    QStringList lines;
    QFile in(table);
    const QString key = QStringLiteral("Com%1=").arg(com);
    if (in.open(QIODevice::ReadOnly | QIODevice::Text)) {
        for (const QString& line : QString::fromUtf8(in.readAll()).split('\n', Qt::SkipEmptyParts))
            if (!line.trimmed().startsWith(key, Qt::CaseInsensitive))
                lines << line;
        in.close();
    }
    lines << key + path;
    QFile out(table);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    return out.write((lines.join('\n') + '\n').toUtf8()) > 0;
}

// A received command line as one line of text: bytes that would not show
// (control bytes, a stray answer's 0x01 among them) as \xNN.
QByteArray visible(const QByteArray& line)
{
    QByteArray text;
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F)
            text += c;
        else
            text += "\\x" + QByteArray::number(byte, 16).rightJustified(2, '0');
    }
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumora-simulator"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A simulated Nereon instrument on a pseudo-terminal; prints the terminal's path and serves it "
        "until interrupted (Ctrl-C)."));
    parser.addHelpOption();
    const QCommandLineOption serial(QStringLiteral("serial"),
        QStringLiteral("Serial number (default NX0042)."), QStringLiteral("serial"),
        QStringLiteral("NX0042"));
    const QCommandLineOption model(QStringLiteral("model"), QStringLiteral("Model code (default NX4)."),
        QStringLiteral("model"), QStringLiteral("NX4"));
    const QCommandLineOption channels(QStringLiteral("channels"),
        QStringLiteral("Channels that answer, 1..9 (default 4)."), QStringLiteral("n"), QStringLiteral("4"));
    const QCommandLineOption pixels(QStringLiteral("pixels"),
        QStringLiteral("Pixels per spectrum (default 256)."), QStringLiteral("n"), QStringLiteral("256"));
    const QCommandLineOption interval(QStringLiteral("frame-interval"),
        QStringLiteral("Pause before each prompted frame in ms (default 200)."), QStringLiteral("ms"),
        QStringLiteral("200"));
    const QCommandLineOption baud(QStringLiteral("baud"),
        QStringLiteral("The rate the instrument listens at (default 9600)."), QStringLiteral("rate"),
        QStringLiteral("9600"));
    const QCommandLineOption lineRate(QStringLiteral("line-rate"),
        QStringLiteral("Bytes per second of file transfers (default 0: as fast as the terminal takes them)."),
        QStringLiteral("bytes"), QStringLiteral("0"));
    const QCommandLineOption pace(QStringLiteral("pace"),
        QStringLiteral("Send every byte at the pace of a serial line at this baud rate, as the instrument "
                       "does (default 0: as fast as the terminal takes them)."),
        QStringLiteral("rate"), QStringLiteral("0"));
    const QCommandLineOption blockInterval(QStringLiteral("block-interval"),
        QStringLiteral("Pause before each YMODEM block of a download in ms (default 0)."),
        QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption yBlock(QStringLiteral("ymodem-block"),
        QStringLiteral("Data bytes per YMODEM block of a download: 128 (SOH blocks) or 1024 (STX blocks) "
                       "(default 128)."),
        QStringLiteral("bytes"), QStringLiteral("128"));
    const QCommandLineOption headerRepeat(QStringLiteral("header-repeat"),
        QStringLiteral("Send the header of a YMODEM download again after this many ms without an answer, "
                       "as the instrument does after 10 s (default 0: never)."),
        QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption noise(QStringLiteral("noise"),
        QStringLiteral("Line noise: a stray byte after about every n bytes the instrument sends (default 0: "
                       "a clean line)."),
        QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption replyDelay(QStringLiteral("reply-delay"),
        QStringLiteral("Pause before every reply in ms (default 0)."), QStringLiteral("ms"),
        QStringLiteral("0"));
    const QCommandLineOption file(QStringLiteral("file"),
        QStringLiteral("A file the instrument holds (lists and sends); may be repeated."),
        QStringLiteral("path"));
    const QCommandLineOption log(QStringLiteral("log"),
        QStringLiteral("Append every command line received, with the time, to this file (default: standard "
                       "error)."),
        QStringLiteral("path"));
    const QCommandLineOption com(QStringLiteral("com"),
        QStringLiteral("Map Com<n> to the terminal in Lumora's Config/ComPorts.ini (in LUMORA_DATA_DIR "
                       "when set, else ~/Documents/Lumora)."),
        QStringLiteral("n"));
    parser.addOptions({serial, model, channels, pixels, interval, baud, lineRate, pace, blockInterval, yBlock,
        headerRepeat, noise, replyDelay, file, log, com});
    parser.process(app);

    std::FILE* logFile = stderr;
    if (parser.isSet(log)) {
        logFile = std::fopen(QFile::encodeName(parser.value(log)).constData(), "a");
        if (!logFile) {
            std::fprintf(stderr, "lumora-simulator: cannot write %s\n", qPrintable(parser.value(log)));
            return 1;
        }
    }

    InstrumentSimulator sim;
    if (!sim.isOpen()) {
        std::fprintf(stderr, "lumora-simulator: no pseudo-terminal could be opened\n");
        return 1;
    }
    sim.setIdentity(parser.value(model).toLatin1(), parser.value(serial).toLatin1());
    sim.setBaud(parser.value(baud).toInt());
    sim.setLineRate(parser.value(lineRate).toInt());
    sim.setPace(parser.value(pace).toInt());
    sim.setNoise(parser.value(noise).toInt());
    sim.setReplyDelay(parser.value(replyDelay).toInt());
    NereonSimulator nereon(sim);
    sim.setLineObserver([logFile](const QByteArray& line) {
        const QByteArray time = QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")).toLatin1();
        std::fprintf(logFile, "%s %s\n", time.constData(), visible(line).constData());
        std::fflush(logFile);
    });
    nereon.setChannels(parser.value(channels).toInt());
    nereon.setPixels(parser.value(pixels).toInt());
    nereon.setFrameInterval(parser.value(interval).toInt());
    nereon.setBlockInterval(parser.value(blockInterval).toInt());
    const int yBlockSize = parser.value(yBlock).toInt();
    if (yBlockSize != 128 && yBlockSize != 1024) {
        std::fprintf(stderr, "lumora-simulator: --ymodem-block takes 128 or 1024\n");
        return 1;
    }
    nereon.setYModemBlockSize(yBlockSize);
    nereon.repeatYModemHeader(parser.value(headerRepeat).toInt(), 10);
    for (const QString& path : parser.values(file)) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "lumora-simulator: cannot read %s\n", qPrintable(path));
            return 1;
        }
        nereon.putFile(QFileInfo(path).fileName(), f.readAll());
    }

    QTextStream out(stdout);
    out << sim.portPath() << Qt::endl;
    if (parser.isSet(com)) {
        const QString table = lumora::ComPortTable::userFilePath();
        if (!mapComPort(parser.value(com).toInt(), sim.portPath())) {
            std::fprintf(stderr, "lumora-simulator: cannot write %s\n", qPrintable(table));
            return 1;
        }
        out << "Com" << parser.value(com) << "=" << sim.portPath() << " in " << table << Qt::endl;
    }

    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    while (!stopRequested)
        ::usleep(100 * 1000);
    sim.setLineObserver({});
    if (logFile != stderr)
        std::fclose(logFile);
    return 0;
}
