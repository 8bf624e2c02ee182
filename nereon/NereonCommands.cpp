// The Nereon command table, the composer of command bytes and the device
// actions behind the menu entries.
#include "nereon/Nereon.h"

#include "base/Global.h"
#include "link/PortClasses.h"
#include "nereon/NereonSettings.h"
#include "nereon/NereonSetupModel.h"
#include "platform/DateTime.h"
#include "platform/Dialogs.h"

#include <QFileInfo>
#include <QScopedValueRollback>

namespace lumora {

namespace {

// One expected answer of a command: the pattern handed to addMatch, the id it is reported under,
// and the final flag passed as addMatch's third argument. createCommands copies all three fields
// unchanged.
struct Reply {
    const char* pattern;
    int id;
    bool final;
};

// A row of the direct-command table: the menu it is filed under, its caption, the command text
// placed on the menu entry, its id, its time-out in milliseconds, and the replies registered on
// the command in the order listed.
struct DirectEntry {
    const char* menu;
    const char* caption;
    const char* text;
    int id;
    int timeoutMs;
    std::vector<Reply> replies;
};

// Flags given to every direct command through addDirect. All rows of the table share this one
// value.
constexpr uint8_t directFlags = 120;
// Upper bound on a composed command's byte count in buildCommand. A command of exactly 255 bytes
// still goes out; one of 256 is replaced.
constexpr int maxCommandLength = 255;

// Menu names shared by several rows. The serial, debugging and help rows spell their menu names
// inline.
const char* const configMenu = "Direct Config Commands";
const char* const generalMenu = "Direct General Commands";
const char* const dataMenu = "Direct Data Commands";
const char* const fileMenu = "Direct File Commands";

// Built once, on the first call, as a function-local static and returned by reference, so the rows
// and their string pointers outlive every call. createCommands walks it from first row to last,
// adding each row with addDirect.
const std::vector<DirectEntry>& directCommands()
{
    // Reply ids need not be new. Ver, Sleep and Times report some answers under their own command
    // id, and Acquire and Log share 11008 for their first reply and 11098 for their abort replies.
    static const std::vector<DirectEntry> table = {
        {configMenu, "AutoParams",
            "AUTOPARAMS,SatValue,MinPeak,MaxSatPixels,MinPeakPixels,MaxAttempts,PreFilter\r", 11025, 1000,
            {{" Saturation value: %d%~", 11026, false}, {" Minimum peak value: %d%~", 11027, false},
                {" Maximum saturated pixels: %d%~", 11028, false},
                {" Minimum pixels over threshold: %d%~", 11029, false},
                {" Maximum attempts: %d%~", 11030, false}, {" Prefilter: %d%~", 11031, true}}},
        {configMenu, "AuxSetup", "AUXSETUP\r", 11032, 1000, {}},
        {configMenu, "Baud", "BAUD newrate [/Q]\r", 11033, 1000,
            {{"Changing to %d BAUD%~", 11034, false}, {"BAUD %d /Q%~", 11036, true},
                {"Hit <return> when ready...", 11037, true}}},
        {configMenu, "DaisyChain", "DAISYCHAIN,BaseChannel MaxChannel\r", 11038, 0, {}},
        {configMenu, "DepthCal", "DEPTHCAL,Offset,ScaleFactor\r", 11039, 0, {}},
        {configMenu, "Date", "DATE,mm/dd/yy hh:mm:ss\r", 11040, 0, {}},
        {configMenu, "Echo", "ECHO state\\string\r", 11041, 0, {}},
        {configMenu, "FiltParams", "FILTPARAMS,FirstPixel,LastPixel,PixelIncrement,FilterSpec,FilterSize\r",
            11042, 1000,
            {{" First pixel: %d%~", 11043, false}, {" Last pixel: %d%~", 11044, false},
                {" Pixel increment: %d%~", 11045, false}, {" Filter type: %*%~", 11046, false},
                {" Filter size: none%~", 11047, true}, {" Filter size: %d%~", 11048, true}}},
        {configMenu, "ID", "ID\r", 11049, 1000,
            {{"Model: %*%~", 11050, false}, {"Serial: %*%~", 11051, false},
                {"Configuration: %*%~", 11052, false}, {"Timing Constant: %*%~", 11053, false},
                {"Spec A Type: %*%~", 11054, true}}},
        {configMenu, "ImportCal", "IMPORTCAL Filename\r", 11055, 0, {}},
        {configMenu, "IntParams", "INTPARAMS,MinTime,MaxTime,WarmupTime,AutoPowerDown,Channels\r", 11056,
            1000,
            {{" Minimum integration time: %d ms%~", 11057, false},
                {" Maximum integration time: %d ms%~", 11058, false},
                {" Spectrometer warmup time: %d s%~", 11059, false}, {" Auto power down: %d%~", 11060, false},
                {" Channels enabled for auto: %d%~", 11061, true}}},
        {configMenu, "Lambda", "LAMBDA,Channel,Pixel\r", 11063, 0, {}},
        {configMenu, "LoadParams", "LOADPARAMS FileName\r", 11064, 0, {}},
        {configMenu, "Logparams",
            "LOGPARAMS,SampleInterval,SampleDuration,Processing,OutputFormat,OutputDestination\r", 11065,
            1000,
            {{" Sample interval: %d s%~", 11066, false}, {" Sample count: %d samples%~", 11067, false},
                {" Sample duration: %d s%~", 11068, false}, {" Processing: %d %*%~", 11069, false},
                {" Output format: %d %*%~", 11070, false}, {" Output destination: %d %*%~", 11071, true}}},
        {configMenu, "Params", "PARAMS\r", 11073, 0, {}},
        {configMenu, "Pixel", "PIXEL,Channel,Wavelength\r", 11074, 0, {}},
        {configMenu, "SaveParams", "SAVEPARAMS Filename\r", 11075, 0, {}},
        {configMenu, "Set", "SET,VariableName,Value\r", 11076, 0, {}},
        {configMenu, "ShowCal", "SHOWCAL,Channel,FirstPixel LastPixel\r", 11077, 500,
            {{"Cal Source: %*%~", 11078, false}, {"Linearity: %*%~", 11079, true}}},
        {configMenu, "Time", "TIME,mm/dd/yy hh:mm:ss\r", 11080, 0, {}},
        {configMenu, "TxDelay", "TXDELAY Delay\r", 11081, 0, {}},
        {configMenu, "Ver", "VER\r", 11082, 1000, {{"firmware version: %d,", 11082, true}}},
        {configMenu, "ZeroDepth", "ZERODEPTH\r", 11083, 0, {}},
        {generalMenu, "Batt", "BATT\r", 11084, 0, {}},
        {generalMenu, "Depth", "DEPTH\r", 11085, 0, {}},
        {generalMenu, "Pause", "PAUSE Seconds\r", 11086, 0, {}},
        {generalMenu, "PicoDOS", "PICODOS\r", 11087, 0, {}},
        {generalMenu, "Power", "POWER State\r", 11088, 0, {}},
        {generalMenu, "Pressure", "PRESSURE\r", 11089, 0, {}},
        {generalMenu, "Reset", "RESET\r", 11090, 2000,
            {{"BAUD %d%~", 11035, false}, {"BAUD %d /Q%~", 11036, true},
                {"Hit <return> when ready...", 11037, true}}},
        {generalMenu, "Runfile", "RUNFILE FileName\r", 11091, 0, {}},
        {generalMenu, "SetDChan", "SETDCHAN,Channel,State\r", 11092, 0, {}},
        {generalMenu, "Sleep", "SLEEP Seconds\r", 11093, 0,
            {{"Waking", 11093, true}, {"wake", 11093, true}, {"interrupted", 11093, true},
                {"Ready", 11093, true}}},
        {generalMenu, "Temp", "TEMP\r", 11094, 0, {}},
        {generalMenu, "Times", "TIMES,TimeA,TimeB,TimeC,TimeD,TimeE,TimeF,TimeG\r", 11095, 500,
            {{"Channel %#:  %d ms%~", 11095, true}, {"Channel %#%#:  %d ms%~", 11096, true}}},
        {generalMenu, "Tom8", "TOM8\r", 11096, 0, {}},
        {dataMenu, "Acquire",
            "ACQUIRE [AUTO/FIXED],Count "
            "[SEC],Average,BaseName,Process,Format,Dest,Channels,FirstPix,LastPix,PixInc,"
            "FilterType,FilterSize\r",
            11097, 130000,
            {{"Chan", 11008, false}, {"Nereon>", 11097, true}, {"Logging>", 11097, true},
                {"Aborting", 11098, true}, {"logging off", 11098, true}, {"Ready%~", 11098, true}}},
        {dataMenu, "Auto", "AUTO,Channel,IntTime\r", 11099, 0, {}},
        {dataMenu, "Aux", "AUX\r", 11100, 0, {}},
        {dataMenu, "Chan", "CHAN Channel\r", 11101, 0, {}},
        {dataMenu, "Filt", "FILT,FirstPixel,LastPixel,PixelIncrement,Channel\r", 11102, 0, {}},
        {dataMenu, "Graph", "GRAPH,FirstPixel,LastPixel,VerticalScale,Channel\r", 11103, 0, {}},
        {dataMenu, "Int", "INT,Channel,Time\r", 11104, 0, {}},
        {dataMenu, "Log",
            "LOG [AUTO/FIXED],Count "
            "[SEC],Average,BaseName,Process,Format,Dest,Channels,FirstPix,LastPix,PixInc,"
            "FilterType,FilterSize\r",
            11105, 130550,
            {{"Chan", 11008, false}, {"Nereon>", 11105, true}, {"Aborting", 11098, true},
                {"logging off", 11098, true}, {"Ready%~", 11098, true}}},
        {dataMenu, "LogAuto", "LOGAUTO,Count [SECONDS],Average,BaseName,Process\r", 11106, 0, {}},
        {dataMenu, "LogFixed", "LOGFIXED,IntTime,Averages,BaseName,Process\r", 11107, 0, {}},
        {dataMenu, "LogRange", "LOGRANGE,MinTime,MaxTime,TimeStep Mode Averages BaseName,Process\r", 11108, 0,
            {}},
        {dataMenu, "Raw", "RAW,FirstPixel,LastPixel,PixelIncrement,Channel\r", 11109, 0, {}},
        {dataMenu, "Shutter", "SHUTTER,State,Delay\r", 11110, 0, {}},
        {dataMenu, "Start", "START Command______________________________\r", 11111, 0, {}},
        {dataMenu, "Stop", "STOP\r", 11112, 0, {}},
        {fileMenu, "Capture", "CAPTURE Filename\r", 11113, 0, {}},
        {fileMenu, "Copy", "COPY File1\\CON[:] File2\r", 11114, 0, {}},
        {fileMenu, "Del", "DEL Filespec\r", 11115, 0, {}},
        {fileMenu, "Dir", "DIR Filespec\r", 11116, 0, {{"Directory of %!:", 1016, true}}},
        {fileMenu, "Erase", "ERASE Filename\r", 11117, 0, {}},
        {fileMenu, "Ren", "REN,OldName,NewName\r", 11118, 0, {}},
        {fileMenu, "Type", "TYPE,Filename,Textmode,ShowNames,Delay\r", 11119, 0, {}},
        {fileMenu, "XS", "XS [/Q] [/X] [/C] Filename\r", 11120, 1000, {{"Sending: %*%~", 11120, true}}},
        {fileMenu, "XR", "XR [/Q] [/X] [/C] [FileName]\r", 11121, 1000, {}},
        {fileMenu, "YS", "YS [/Q] [/G] FileSpec\r", 11122, 1000, {{"Sending: %*%~", 11122, true}}},
        {fileMenu, "YR", "YR [/Q] [/G]\r", 11123, 1000, {}},
        {"Direct Serial Commands", "SerClose", "SERCLOSE\r", 11124, 0, {}},
        {"Direct Serial Commands", "SerOpen", "SEROPEN BaudRate\r", 11125, 0, {}},
        {"Direct Serial Commands", "SerSend", "SERSEND Text\r", 11126, 0, {}},
        {"Direct Debugging Commands", "FreeMem", "FREEMEM\r", 11127, 0, {}},
        {"Direct Debugging Commands", "PixDelay", "PIXDELAY\r", 11128, 0, {}},
        {"Direct Debugging Commands", "Sim", "SIM State\r", 11129, 0, {}},
        {"Direct Debugging Commands", "Test", "TEST\r", 11130, 0, {}},
        {"Direct Help Command", "Help", "HELP Direct_Command\r", 11131, 0, {}},
    };
    return table;
}

// Current time from the platform clock. continuousAcquisition adds intervals divided by 86400 to
// it, so the value is treated as days.
double nowDays()
{
    return dateTimeNow();
}

// Every text argument goes through this before being joined with byte literals; characters with no
// Latin-1 form do not come through unchanged.
QByteArray latin(const QString& text)
{
    return text.toLatin1();
}
// Decimal text of value, so -2 becomes "-2". Every numeric field of a composed command is built
// with it.
QByteArray num(int value)
{
    return QByteArray::number(value);
}

} // namespace

// Files one direct command under menu in commandTable with the shared directFlags. commandTable
// must already exist, which is why createCommands builds the table before walking directCommands.
TCommand* TNereon::addDirect(
    const QString& menu, const QString& caption, const char* text, int id, int timeoutMs)
{
    return commandTable->addCommand(menu, caption, QByteArray(text), id, directFlags, timeoutMs);
}

// Registers reply patterns on inherited commands, creates the hidden commands, then fills the menu
// table: base entries, Troubleshooting, Scripts, and last the direct-command rows. The order
// matters where addDirect dereferences commandTable, which is created halfway through.
void TNereon::createCommands()
{
    // A reply listing these column names is reported under idReadDatChannels as non-final.
    cmdReadDatChannels->addMatch(
        QByteArray("Time,Temperature,Voltage,Depth,#Averaged,Do,Dt,IntTime,%*%~"), idReadDatChannels, false);

    // Hidden commands never enter commandTable. They are owned by ownCommands_, carry no text, the
    // cmdSend flag and a 1000 ms time-out, and get their replies at creation. The lambda is reused
    // inside the table loop below for the two acquisition companions.
    const auto hidden = [this](const char* name, int id, std::initializer_list<Reply> replies) {
        ownCommands_.push_back(
            std::make_unique<TCommand>(QString::fromLatin1(name), QByteArray(), id, cmdSend, 1000));
        for (const Reply& r : replies)
            ownCommands_.back()->addMatch(QByteArray(r.pattern), r.id, r.final);
        // The vector holds unique_ptrs, so a later push_back that reallocates it moves only the
        // pointers, and the returned TCommand stays where it is.
        return ownCommands_.back().get();
    };
    nxCmdStartSample = hidden("nxCmdStartSample", nxStartSample, {{"Chan", nxStartSample, true}});
    nxCmdGetHeader2 = hidden("nxCmdGetHeader2", nxGetHeader2, {{"Channel %d%*%~", nxChannelLine, true}});
    // Created without replies. restoreHeader3Patterns, called right after, fills them in, and it
    // needs the command to exist already.
    nxCmdGetHeader3 = hidden("nxCmdGetHeader3", nxGetHeader3, {});
    restoreHeader3Patterns();
    nxCmdGetText = hidden("nxCmdGetText", nxGetText, {{"%*%~", nxGetText, true}});
    nxCmdGetTransposed = hidden("nxCmdGetTransposed", nxGetTransposed, {{"%$%*%~", nxGetTransposed, true}});
    nxCmdGetDatText = hidden("nxCmdGetDatText", nxGetDatText,
        {{"%d%*%~", nxGetDatText, true}, {"[Header]%*[ColumnHeadings]%~", idReadDatFile, true}});
    nxCmdGetBinary = hidden("nxCmdGetBinary", nxGetBinary, {});
    // Owned through its own member rather than through hidden, with the fixed id 11011 and a
    // single catch-all reply reported as idReadDatFile.
    nxCmdHeaderMore_
        = std::make_unique<TCommand>(QStringLiteral("nxCmdHeaderMore"), QByteArray(), 11011, cmdSend, 1000);
    nxCmdHeaderMore_->addMatch(QByteArray("%*%~"), idReadDatFile, true);
    // cmdReadDatFile is inherited. Its two extra final replies tell a transposed file from a plain
    // one by their section heading.
    editPatterns(cmdReadDatFile, [](TCommand* c) {
        c->addMatch(QByteArray("[Transposed Data]%~"), idReadTransposedFile, true);
        c->addMatch(QByteArray("[Header]%~"), idReadDatFile, true);
    });

    // Prompts and replies of the device base's commands on this instrument.
    cmdGetFileDone->addMatch("Nereon>", idGetFileDone, true);
    cmdSendFile->addMatch("Capture>", idSendFile, true);
    cmdSendFileData->addMatch("Capture>", idSendFileData, true);
    cmdRenameFile->addMatch("Nereon>", idRenameFile, true);
    cmdDeleteFile->addMatch("Nereon>", idDeleteFile, true);
    cmdCancelGetFile->addMatch("Ready%~", idCancelGetFile, true);
    // The stop command accepts three different endings, all reported as nxAborted, so whichever
    // the instrument prints finishes the wait.
    TCommand* stop = baseCommand(idStopCollection);
    for (const char* p : {"Aborting", "logging off", "Ready%~"})
        stop->addMatch(QByteArray(p), nxAborted, true);
    cmdGetDirectory->addMatch("Directory of %!:", idGetDirectory, true);
    cmdDirFileName->addMatch("%$%?%?%?%?%?%?%?%?%?%?%? ", idDirFileName, true);
    cmdDirFileName->addMatch("%~    ", idDirEntriesEnd, true);
    // Three forms, so a size printed with no comma, one comma (as in 1,024) or two commas still
    // matches one of them.
    for (const char* p : {" %d ", " %d,%d ", " %d,%d,%d "})
        cmdDirFileSize->addMatch(QByteArray(p), idDirFileSize, true);
    cmdDirFileTime->addMatch("%#%#-%#%#-%#%# %#%#:%#%#", idDirFileTime, true);
    // The same three comma forms for the free-space line, listed with the most commas first.
    for (const char* p : {" %d,%d,%d bytes free", " %d,%d bytes free", " %d bytes free"})
        cmdDirFileDone->addMatch(QByteArray(p), idDirFileDone, true);
    // Date and time come back in two parts: the date part is registered non-final, and the time
    // part ending in a carriage return is final.
    TCommand* date = baseCommand(idSetDateTime);
    date->addMatch("%d/%d/%d ", 1009, false);
    date->addMatch("%d:%d:%d\r", 1010, true);
    // Baud change and reset share the quiet-mode and prompt replies. Only the first, announcing
    // line differs between them, and it is non-final in both.
    TCommand* baud = baseCommand(idSetBaudRate);
    baud->addMatch("Changing to %d BAUD%~", nxChangingBaud, false);
    baud->addMatch("BAUD %d /Q%~", nxBaudQuiet, true);
    baud->addMatch("Hit <return> when ready...", nxHitReturn, true);
    tt8CmdReset->addMatch("BAUD %d%~", nxBaudAnnounced, false);
    tt8CmdReset->addMatch("BAUD %d /Q%~", nxBaudQuiet, true);
    tt8CmdReset->addMatch("Hit <return> when ready...", nxHitReturn, true);

    // From here on addCommand and addDirect can be used. The table is given this object as its
    // menu owner.
    commandTable = std::make_unique<TCommandCollection>(static_cast<ICommandMenuOwner*>(this));
    // Base commands filed with no menu name, in this order.
    for (int id : {idSetupAcquisition, idSetupLogging, idSetDateTime, idSetBaudRate, idLoadCalibrationFromPc,
             idLoadCalibrationFromInstrument})
        commandTable->addCommand(QString(), baseCommand(id));
    commandTable->addCommand(QStringLiteral("Troubleshooting"), baseCommand(idLongBreakReset));
    commandTable->addCommand(QStringLiteral("Troubleshooting"), baseCommand(idUpgradeFirmware));

    const QString scripts = QStringLiteral("Scripts");
    // The four script entries are kept in scriptCommands. Index 3, Stop Script, is the one
    // stopRunningScript sends, and it is the only one of the four with command text and a non-zero
    // time-out.
    scriptCommands[0] = commandTable->addCommand(
        scripts, QStringLiteral("New Script"), QByteArray(), nxNewScript, cmdExecute, 0);
    scriptCommands[1] = commandTable->addCommand(
        scripts, QStringLiteral("Open Script..."), QByteArray(), nxOpenScript, cmdExecute, 0);
    commandTable->addSeparator(scripts);
    scriptCommands[2] = commandTable->addCommand(
        scripts, QStringLiteral("Run Script..."), QByteArray(), nxRunScript, cmdExecute, 0);
    scriptCommands[3] = commandTable->addCommand(
        scripts, QStringLiteral("Stop Script"), QByteArray("\x03"), nxStopScript, cmdExecute, 1000);
    // Either ending completes a Stop Script.
    scriptCommands[3]->addMatch("Ready%~", nxStopScript, true);
    scriptCommands[3]->addMatch("aborted.", nxStopScript, true);
    commandTable->addSeparator(QString());

    // Each row becomes a menu command, and its replies are added in table order.
    for (const DirectEntry& e : directCommands()) {
        TCommand* c = addDirect(
            QString::fromLatin1(e.menu), QString::fromLatin1(e.caption), e.text, e.id, e.timeoutMs);
        for (const Reply& r : e.replies)
            c->addMatch(QByteArray(r.pattern), r.id, r.final);
        // Keeps pointers to the rows that other methods send directly, for example
        // setupParameters, continuousAcquisition and commandWritten's checks. Rows not listed here
        // are reachable only through the menu.
        switch (e.id) {
        case 11025:
            cmdAutoParams = c;
            break;
        case 11042:
            cmdFiltParams = c;
            break;
        case 11049:
            cmdID = c;
            break;
        case 11056:
            cmdIntParams = c;
            break;
        case 11065:
            cmdLogparams = c;
            break;
        case 11075:
            cmdSaveParams = c;
            break;
        case 11082:
            cmdVer = c;
            break;
        case 11093:
            cmdSleep = c;
            break;
        case 11095:
            cmdTimes = c;
            break;
        case 11097:
            cmdAcquire = c;
            break;
        case 11105:
            cmdLog = c;
            break;
        case 11110:
            cmdShutter = c;
            break;
        case 11120:
            cmdXS = c;
            break;
        case 11121:
            cmdXR = c;
            break;
        case 11122:
            cmdYS = c;
            break;
        case 11123:
            cmdYR = c;
            break;
        default:
            break;
        }
        // Right after IntParams is filed, a hidden companion is made with only its first four
        // replies. These match the four values the nxIntParamsAcquire case of buildCommand sends
        // without a channel list.
        if (e.id == 11056)
            cmdIntParamsAcquire = hidden("IntParamsAcquire", nxIntParamsAcquire,
                {{" Minimum integration time: %d ms%~", 11057, false},
                    {" Maximum integration time: %d ms%~", 11058, false},
                    {" Spectrometer warmup time: %d s%~", 11059, false},
                    {" Auto power down: %d%~", 11060, false}});
        // Likewise, LogParams gets a companion that answers only interval and count, the two
        // values the nxLogparamsAcquire case sends.
        if (e.id == 11065)
            cmdLogparamsAcquire = hidden("LogparamsAcquire", nxLogparamsAcquire,
                {{" Sample interval: %d s%~", 11066, false}, {" Sample count: %d samples%~", 11067, false}});
    }
}

// Composes the bytes for command from the settings and arguments, returns them and sets *length to
// their count. length must be non-null. number is read for the baud, sleep and file-data cases and
// written for idGetFile. An id with no case yields an empty array and length 0.
QByteArray TNereon::buildCommand(
    TCommand* command, const QString& text1, const QString& text2, int* number, int* length)
{
    *length = 0;
    if (!command)
        return {};
    const int id = command->id();
    // XY-modem ids are composed entirely by xyModem, length included, and skip the length check
    // below.
    if (id >= TXYModem::xyFirstId && id <= TXYModem::xyLastId)
        return xyModem->buildCommand(command, text1, text2, number, length);
    // Instrument file names are cut to 12 characters, so "longfilename.dat" becomes
    // "longfilename".
    const auto cut = [](const QString& name) { return name.left(12); };
    const TNereonSettings& l = *loggingSettings;
    const TNereonSettings& a = *acquisitionSettings;
    const char saf[] = "saf";
    // Maps 0, 1 and 2 to 's', 'a' and 'f'. Any other mode, such as -1 or 3, falls back to 's'.
    const auto modeLetter = [&](int mode) { return QByteArray(1, saf[mode >= 0 && mode <= 2 ? mode : 0]); };
    QByteArray b;
    switch (id) {
    case idStopCollection:
    case idCancelGetFile:
        b = "\x03";
        break;
    case idSetDateTime:
        b = "Date " + latin(text1) + "\r";
        break;
    case idSetBaudRate:
        b = "Baud " + num(*number) + "\r";
        break;
    case idGetDirectory:
        b = "Dir " + latin(text1) + "\r";
        break;
    case idGetFile:
        b = "Type " + latin(cut(text1)) + ", 0\r";
        *number = int(b.size()) + 1;
        break;
    case idSendFile:
        b = "Capture " + latin(cut(text1)) + "\r";
        break;
    case idSendFileData:
        // Data lines go straight to the port, outside the command machinery. b stays empty, so the
        // caller gets length 0. A non-positive number or a missing port writes nothing.
        if (*number > 0 && port) {
            const QByteArray line = latin(text1) + "\r";
            port->write(line.constData(), int(line.size()));
        }
        break;
    case idSendFileDone:
        b = "\x1A";
        break;
    case idRenameFile:
        b = "Ren " + latin(cut(text1)) + " " + latin(cut(text2)) + "\r";
        break;
    case idDeleteFile:
        b = "Del " + latin(cut(text1)) + "\r";
        break;
    case nxRunScript: {
        stopSent_ = false; // a script may acquire: its frames are answered
        const QString name = cut(text1);
        // The suffix is taken after cutting. "verylongname.cmd" therefore loses it and goes out
        // bare, "TEST.INI" becomes "RunFile TEST.INI\r", and "GO.BAT" becomes a backslash followed
        // by "GO.BAT\r".
        const QString ext = QFileInfo(name).suffix().toLower();
        if (ext == QLatin1String("ini"))
            b = "RunFile " + latin(name) + "\r";
        else if (ext == QLatin1String("bat"))
            b = "\\" + latin(name) + "\r";
        else
            b = latin(name) + "\r";
        break;
    }
    case idTt8ToTT8:
        b = "tom8\r";
        break;
    case nxAutoParams:
        // The settings hold each auto parameter through a pointer. All autoParamCount values go
        // out comma-separated after the first.
        b = "AutoParams " + num(*l.autoParams[0]);
        for (int i = 1; i < TNereonSettings::autoParamCount; ++i)
            b += "," + num(*l.autoParams[i]);
        b += "\r";
        break;
    case nxFiltParams:
        b = "FiltParams " + num(l.filtParamsFirstPix) + "," + num(l.filtParamsLastPix) + ","
            + num(l.filtParamsPixInc) + "," + num(l.filtParamsFiltType) + "," + num(l.filtParamsFiltSize)
            + "\r";
        break;
    // The logging form also sends the channel string as a fifth field; the acquisition form below
    // stops at four numbers.
    case nxIntParams:
        b = "IntParams " + num(*l.intParams[0]) + "," + num(*l.intParams[1]) + "," + num(*l.intParams[2])
            + "," + num(*l.intParams[3]) + "," + latin(l.intParamsChannels) + "\r";
        break;
    case nxIntParamsAcquire:
        b = "IntParams " + num(*a.intParams[0]) + "," + num(*a.intParams[1]) + "," + num(*a.intParams[2])
            + "," + num(*a.intParams[3]) + "\r";
        break;
    case nxLogparams:
        b = "LogParams " + num(l.logParamsSampleInterval) + "," + num(l.logParamsSampleCount) + ","
            + num(l.logParamsProcessing) + "," + num(l.logParamsOutFmt) + "," + num(l.logParamsOutDest)
            + "\r";
        break;
    case nxLogparamsAcquire:
        b = "LogParams " + num(a.logParamsSampleInterval) + "," + num(a.logParamsSampleCount) + "\r";
        break;
    case nxSleep:
        b = "Sleep " + num(*number) + "\r";
        // The wait scales with the sleep: 30 seconds gives a 31000 ms time-out.
        command->setTimeout(*number * 1000 + 1000);
        break;
    case nxTimes:
        b = "Times " + num(channelTimes[0]);
        // One time per channel after the first, capped at 25 fields whatever channelCount says.
        for (int i = 1; i < channelCount && i < 25; ++i)
            b += "," + num(channelTimes[i]);
        b += "\r";
        break;
    case nxAcquire:
        // Set while composing, before any byte goes out, so the status shows the device busy from
        // this point on.
        stopSent_ = false;
        busy = true;
        updateStatus();
        // Example with mode 0, count 10, averaging on and root "run": "Acquire s 10,1,run,"
        // followed by the nine processing, output, channel and filter fields.
        b = "Acquire " + modeLetter(a.exposureMode) + " " + num(a.logParamsSampleCount) + ","
            + num(a.averageSamples ? 1 : 0) + "," + latin(a.rootName) + "," + num(a.logParamsProcessing) + ","
            + num(a.logParamsOutFmt) + "," + num(a.logParamsOutDest) + "," + latin(a.intParamsChannels) + ","
            + num(a.filtParamsFirstPix) + "," + num(a.filtParamsLastPix) + "," + num(a.filtParamsPixInc) + ","
            + num(a.filtParamsFiltType) + "," + num(a.filtParamsFiltSize) + "\r";
        break;
    case nxLog:
        stopSent_ = false;
        busy = true;
        updateStatus();
        // text1 is a prefix. idLogContinuously passes "Start ", which gives "Start Log s
        // 10,1,run\r" for the same settings, while idLogOnce passes nothing.
        b = latin(text1) + "Log " + modeLetter(l.exposureMode) + " " + num(l.logParamsSampleCount) + ","
            + num(l.averageSamples ? 1 : 0) + "," + latin(l.rootName) + "\r";
        break;
    case nxYS:
        b = "YS " + latin(text1) + "\r";
        break;
    default:
        break;
    }
    if (b.size() > maxCommandLength) {
        // The instrument's line buffer holds 255 bytes: a cut command could do
        // something else than asked. Only a line end goes out, so the
        // instrument answers with its prompt and nobody waits in vain.
        showMessage(QStringLiteral("The command ") + command->name() + QStringLiteral(" is longer than ")
                + QString::number(maxCommandLength) + QStringLiteral(" characters and was not sent."),
            QStringLiteral("Lumora"), MessageIcon::Warning);
        b = "\r";
    }
    *length = int(b.size());
    return b;
}

// Sends a fixed zero-terminated text under command, its length measured with qstrlen.
// setupParameters treats a positive result as an answer.
int TNereon::sendText(TCommand* command, const char* text, bool wait)
{
    return TDevice::sendCommand(command, text, int(qstrlen(text)), wait);
}

// Queries the instrument's current parameters one command after another, then opens the setup
// dialog on the logging or the acquisition settings. channelTimes is zeroed before any query goes
// out.
void TNereon::setupParameters(bool logging)
{
    std::fill(std::begin(channelTimes), std::end(channelTimes), 0);
    // The dialog offers what it shows as the instrument's own values: after a
    // query left unanswered it would offer what the program held before, a
    // change that never reached the instrument among them. The first silence
    // ends the reading, so the user hears of it once.
    const auto read = [this](TCommand* command, const char* text) {
        if (sendText(command, text, true) > 0)
            return true;
        // A lost line says so itself; a device about to go says nothing.
        if (isConnected() && !applicationClosing && !waitsEnding())
            showMessage(TNXSetupModel::notReadText(getName(), QString::fromLatin1(text).trimmed()),
                QStringLiteral("Lumora"), MessageIcon::Error);
        return false;
    };
    if (!read(cmdAutoParams, "AutoParams\r"))
        return;
    delay(100);
    if (!read(cmdIntParams, "IntParams\r"))
        return;
    // Each failed read returns at once, so later queries are not sent. In logging mode FiltParams
    // is only asked after LogParams has answered.
    if (logging && (!read(cmdLogparams, "LogParams\r") || !read(cmdFiltParams, "FiltParams\r")))
        return;
    if (!read(cmdTimes, "Times\r"))
        return;
    delay(500);
    // A port that closed meanwhile left the settings half read: no dialog.
    if (!isConnected())
        return;
    // The dialog hook may be unset; the values are then read, but nothing is shown.
    if (nereonWindows().showSetup)
        nereonWindows().showSetup(this, logging ? loggingSettings.get() : acquisitionSettings.get(), logging);
}

// Runs a menu command. Collection commands raise collectionsRunning for their duration through
// QScopedValueRollback, which restores the old count whenever the block is left. endWaits reads
// that count to decide whether a Stop must go out.
void TNereon::executeCommand(TCommand* command)
{
    if (!command)
        return;
    const int id = command->id();
    if (id >= TXYModem::xyFirstId && id <= TXYModem::xyLastId) {
        xyModem->executeCommand(command);
        return;
    }
    TNereonWindows& windows = nereonWindows();
    switch (id) {
    case idAcquireOnce: {
        const QScopedValueRollback running(collectionsRunning, collectionsRunning + 1);
        // Waits for the answer. If the port closed meanwhile, endCollectionOnClosedPort ends the
        // collection, because no answer can come.
        buildAndSendCommand(cmdAcquire, QString(), QString(), 0, true);
        endCollectionOnClosedPort();
        break;
    }
    case idAcquireContinuously: {
        const QScopedValueRollback running(collectionsRunning, collectionsRunning + 1);
        continuousAcquisition();
        break;
    }
    case idSetupAcquisition:
        setupParameters(false);
        break;
    case idLogOnce: {
        const QScopedValueRollback running(collectionsRunning, collectionsRunning + 1);
        buildAndSendCommand(cmdLog, QString(), QString(), 0, true);
        endCollectionOnClosedPort();
        break;
    }
    case idLogContinuously: {
        const QScopedValueRollback running(collectionsRunning, collectionsRunning + 1);
        buildAndSendCommand(cmdLog, QStringLiteral("Start "), QString(), 0, true);
        endCollectionOnClosedPort();
        break;
    }
    case idSetupLogging:
        setupParameters(true);
        break;
    case idStopCollection:
        // stopRequested also ends continuousAcquisition's loop. Up to 20 attempts are made,
        // stopping at the first positive answer or when the application closes.
        stopRequested = true;
        for (int i = 0; i < 20 && !applicationClosing; ++i)
            if (buildAndSendCommand(baseCommand(idStopCollection), QString(), QString(), 0, true) > 0)
                break;
        stopSent_ = false; // answered (the abort reply cleared it already) or given up
        break;
    case idSetDateTime:
        // The date dialog is prepared with the format the instrument uses before the Date query
        // goes out, and it runs only after that query returns.
        if (windows.prepareDateTime)
            windows.prepareDateTime(this, QStringLiteral("mm/dd/yy hh:mm:ss"));
        sendText(baseCommand(idSetDateTime), "Date\r", true);
        if (windows.runDateTime)
            windows.runDateTime();
        break;
    case idSetBaudRate: {
        int rate = 0;
        bool force = false;
        if (!windows.chooseBaud || !windows.chooseBaud(this, rate, force))
            break;
        // Rates above 115200 need a Yes. Any other answer cancels without sending.
        if (rate > 115200
            && askQuestion(QStringLiteral("The selected baud rate, ") + QString::number(rate)
                       + QStringLiteral(" will not work on standard PC Serial ports.  Use it anyway?"),
                   QStringLiteral("Confirm"), ButtonsYesNo)
                != ButtonYes)
            break;
        // Not waited on. With force set, the local port follows 100 ms later whether or not the
        // instrument answered.
        buildAndSendCommand(baseCommand(idSetBaudRate), QString(), QString(), rate, false);
        if (force) {
            delay(100);
            changeBaud(rate);
        }
        break;
    }
    case idLoadCalibrationFromPc:
        calibrations().selectCalFile(*this, serial);
        break;
    case idLoadCalibrationFromInstrument:
        loadCalibrationFromInstrument(true);
        break;
    case nxNewScript:
    case nxOpenScript:
        if (windows.scriptEditor)
            windows.scriptEditor(this, id);
        break;
    case nxRunScript: {
        // The prompt starts at ".cmd". A cancelled dialog, or that text left unchanged, sends
        // nothing.
        QString name = QStringLiteral(".cmd");
        if (dialogs().askText(QStringLiteral("Run Script"), QStringLiteral("Name of Script to Run"), name)
            && name != QLatin1String(".cmd"))
            buildAndSendCommand(command, name, QString(), 0, false);
        break;
    }
    case nxStopScript:
        // At most ten attempts, ending at the first positive answer.
        for (int i = 0; i < 10 && !applicationClosing; ++i)
            if (TDevice::sendCommand(command, nullptr, 0, true) > 0)
                break;
        stopSent_ = false; // answered (the abort reply cleared it already) or given up
        // Given up too: an instrument that answers no Stop runs no script of ours.
        scriptRunning_ = false;
        updateStatus();
        break;
    default:
        TTattletale8::executeCommand(command);
        break;
    }
}

// Marked here, between the Stop's write and its wait, and not before: only a
// Stop the instrument got has aborted a run whose late "?" must go unanswered
// (a script's included: it may have been acquiring).
void TNereon::commandWritten(TCommand* command, QByteArrayView bytes)
{
    // Only whole command lines: a line the instrument refuses echoes back as such.
    if (const QByteArray line = bytes.toByteArray().trimmed(); !line.isEmpty() && bytes.endsWith('\r')) {
        // Keeps the last 8 whole lines, so a 9th pushes out the oldest. Lines are stored trimmed,
        // so "Stop\r" is kept as "Stop". A write that does not end in a carriage return, such as
        // the one-byte stop text, is not recorded.
        linesWritten_.push_back(line);
        if (linesWritten_.size() > 8)
            linesWritten_.pop_front();
    }
    if (command && (command->id() == idStopCollection || command->id() == nxStopScript)) {
        stopSent_ = true;
        // The run is aborted: no frame of it awaits an answer, and a value
        // block still being counted would take the abort reply for values.
        crcMode = false;
        frameBegun_ = blockEnded_ = false;
        plainSinceAnswer_ = 0;
        valuesRemaining = 0;
        editPatterns(nxCmdGetBinary, nullptr);
    }
    // A run starts once its command is on the line, and with nothing of an
    // earlier one: what came before (the rest of a file, line noise) is no
    // frame of it. Composed only, it starts nothing.
    // Every road that runs a script (the editor's Save and Run, the
    // explorer's Run Script, the menu's Run Script...) sends it here: from
    // now on the instrument is busy with it.
    if (command && command->id() == nxRunScript) {
        scriptRunning_ = true;
        updateStatus();
    }
    if (command && (command->id() == nxAcquire || command->id() == nxLog)) {
        // Any prompted run still open is ended before the new one is judged.
        endPromptedRun();
        const TNereonSettings& settings
            = command->id() == nxAcquire ? *acquisitionSettings : *loggingSettings;
        // Both flags come from the settings of the command actually sent: acquisition for
        // nxAcquire, logging for nxLog. They are true only for output format -2.
        promptedStream_ = promptedRun_ = settings.logParamsOutFmt == -2;
    }
}

void TNereon::endWaits()
{
    // A call made while the waits are already ending does nothing, so this Stop goes out at most
    // once for each ending.
    if (waitsEnding())
        return;
    // Sent while commands still go out: the instrument stops sampling before
    // whatever ends the wait (a Disconnect's Sleep) reaches it. Not waited
    // on: its late answer is ignored as every Stop's is. A collection still
    // held until the instrument has answered a cancel never reached it.
    if (collectionsRunning > 0 && isConnected() && !awaitsAnswerToCancel()) {
        stopRequested = true;
        // Not waited on (wait is false), so ending the waits is never held up by the instrument.
        buildAndSendCommand(baseCommand(idStopCollection), QString(), QString(), 0, false);
    }
    TTattletale8::endWaits();
}

// Bounded: a script that has ended by itself meanwhile answers nothing, and
// the instrument is let go all the same after a couple of time-outs.
void TNereon::stopRunningScript()
{
    // InUse is held across the whole loop. There are at most two Stop Script attempts, and fewer
    // when scriptRunning_ is cleared meanwhile or the port closes.
    const InUse inUse(this);
    for (int i = 0; i < 2 && scriptRunning_ && isConnected() && !applicationClosing; ++i)
        TDevice::sendCommand(scriptCommands[3], nullptr, 0, true);
    stopSent_ = false; // answered (the abort reply cleared it already) or given up
    scriptRunning_ = false;
    updateStatus();
}

// The instrument's answer that ends a collection can no longer come once the
// port has closed: the device stops waiting for it.
void TNereon::endCollectionOnClosedPort()
{
    // With the port still open, the collection's own answer ends it, so nothing is changed here.
    if (isConnected())
        return;
    endPromptedRun();
    busy = false;
    updateStatus();
}

// A collection under way can not end by the instrument's answer any more.
void TNereon::lineLost()
{
    stopSent_ = false; // whatever comes after a reconnect is not the stopped run's
    // Together with the stopSent_ reset above, this leaves no state tied to the lost line before
    // the base class handles the loss.
    offerAnswered_.invalidate();
    endCollectionOnClosedPort();
    TTattletale8::lineLost();
}

// Repeats acquisitions every logParamsSampleInterval seconds until a stop is requested, the
// application closes or the port is lost. Between acquisitions it puts the instrument to sleep
// when the gap is long enough.
void TNereon::continuousAcquisition()
{
    const ReportsPortClosing reportsClosing(*this);
    stopRequested = false;
    // Starting the schedule at now makes the first pass acquire at once.
    nextAcquisition = nowDays();
    // The name is captured up front because the closing message is shown after the port may be
    // gone.
    const QString portName = port ? port->name() : QString();
    bool portClosed = false;
    while (!stopRequested && !applicationClosing) {
        if (!isConnected()) {
            // Stop needs an open port: without this the loop would never end.
            portClosed = true;
            break;
        }
        if (nextAcquisition <= nowDays()) {
            // The schedule advances from the previous due time, not from now. With a 60 s
            // interval, due times stay at t0, t0+60 and t0+120 even when an acquisition runs late,
            // and an overdue one starts on the next pass.
            nextAcquisition += acquisitionSettings->logParamsSampleInterval / 86400.0;
            buildAndSendCommand(cmdAcquire, QString(), QString(), 0, true);
        } else if (!busy) {
            delay(100);
            // Set here and never cleared inside this loop. While it stays set, the loop only polls
            // every 100 ms until the next due time.
            busy = true;
            updateStatus();
            // Seconds left minus 15. A sleep is only requested when more than 5 remain, that is,
            // more than 20 s before the next acquisition. Example: 50 s left gives a gap of 35 and
            // "Sleep 35\r".
            const int gap = int((nextAcquisition - nowDays()) * 86400.0 - 15);
            if (gap > 5) {
                // Waits for the Sleep reply, whose time-out buildCommand sets to the gap plus one
                // second, then writes "Power 1\r" directly to the port.
                buildAndSendCommand(cmdSleep, QString(), QString(), gap, true);
                if (port)
                    port->write("Power 1\r", 8);
            }
            delay(100);
        } else {
            delay(100);
        }
    }
    // busy is cleared on every exit. When the application is closing, no status update or message
    // follows.
    busy = false;
    if (portClosed)
        endPromptedRun();
    if (applicationClosing)
        return;
    updateStatus();
    if (portClosed)
        showMessage(QStringLiteral("Error: The port ") + portName
                + QStringLiteral(" closed. Continuous acquisition from ") + getName()
                + QStringLiteral(" has stopped."),
            QStringLiteral("Lumora"), MessageIcon::Error);
}

} // namespace lumora
