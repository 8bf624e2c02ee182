#include "NereonParameterMemory.h"

#include <QList>

namespace lumora::test {

namespace {

QByteArray n(int value)
{
    return QByteArray::number(value);
}

} // namespace

NereonParameterMemory::NereonParameterMemory(InstrumentSimulator& sim, int channels)
    : sim_(sim), next_(sim.commandHook())
{
    for (int c = 1; c <= channels; ++c)
        times_.push_back(64 * c);
    sim.setCommandHook([this, next = next_](const QByteArray& line, QByteArray& reply) {
        return handle(line, reply) || (next && next(line, reply));
    });
}

NereonParameterMemory::~NereonParameterMemory()
{
    sim_.setCommandHook(next_);
}

bool NereonParameterMemory::handle(const QByteArray& line, QByteArray& reply)
{
    const QByteArray trimmed = line.trimmed();
    const int blank = trimmed.indexOf(' ');
    const QByteArray word = (blank < 0 ? trimmed : trimmed.left(blank)).toUpper();
    const QByteArray rest = blank < 0 ? QByteArray() : trimmed.mid(blank + 1).trimmed();
    std::vector<int>* values = word == "AUTOPARAMS" ? &auto_
        : word == "INTPARAMS"                       ? &int_
        : word == "FILTPARAMS"                      ? &filt_
        : word == "TIMES"                           ? &times_
                                                    : nullptr;
    if (!values)
        return false;
    std::lock_guard lock(mutex_);
    if (!rest.isEmpty()) {
        const QList<QByteArray> items = rest.split(',');
        for (int i = 0; i < items.size() && i < int(values->size()); ++i)
            (*values)[std::size_t(i)] = items[i].trimmed().toInt();
        if (values == &int_ && items.size() > 4)
            channels_ = items[4].trimmed();
    }
    reply = replyTo(word);
    return true;
}

QByteArray NereonParameterMemory::replyTo(const QByteArray& word) const
{
    if (word == "AUTOPARAMS")
        return " Saturation value: " + n(auto_[0]) + "\r\n Minimum peak value: " + n(auto_[1])
            + "\r\n Maximum saturated pixels: " + n(auto_[2])
            + "\r\n Minimum pixels over threshold: " + n(auto_[3]) + "\r\n Maximum attempts: " + n(auto_[4])
            + "\r\n Prefilter: " + n(auto_[5]) + "\r\nNereon>";
    if (word == "INTPARAMS")
        return " Minimum integration time: " + n(int_[0]) + " ms\r\n Maximum integration time: " + n(int_[1])
            + " ms\r\n Spectrometer warmup time: " + n(int_[2]) + " s\r\n Auto power down: " + n(int_[3])
            + "\r\n Channels enabled for auto: " + channels_ + "\r\nNereon>";
    if (word == "FILTPARAMS")
        return " First pixel: " + n(filt_[0]) + "\r\n Last pixel: " + n(filt_[1])
            + "\r\n Pixel increment: " + n(filt_[2]) + "\r\n Filter type: " + n(filt_[3])
            + "\r\n Filter size: " + n(filt_[4]) + "\r\nNereon>";
    QByteArray text;
    for (std::size_t c = 0; c < times_.size(); ++c)
        text += "Channel " + n(int(c + 1)) + ":  " + n(times_[c]) + " ms\r\n";
    return text + "Nereon>";
}

std::vector<int> NereonParameterMemory::autoParams() const
{
    std::lock_guard lock(mutex_);
    return auto_;
}
std::vector<int> NereonParameterMemory::intParams() const
{
    std::lock_guard lock(mutex_);
    return int_;
}
QByteArray NereonParameterMemory::intChannels() const
{
    std::lock_guard lock(mutex_);
    return QByteArray(channels_.constData(), channels_.size()); // not shared with the simulator's thread
}
std::vector<int> NereonParameterMemory::filtParams() const
{
    std::lock_guard lock(mutex_);
    return filt_;
}
std::vector<int> NereonParameterMemory::times() const
{
    std::lock_guard lock(mutex_);
    return times_;
}

} // namespace lumora::test
