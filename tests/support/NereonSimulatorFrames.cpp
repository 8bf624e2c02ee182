// The bytes of the simulated instrument's samples, in each output format:
// channel and sample headers, value blocks with or without CRC, ASCII lines.
#include "NereonSimulator.h"

#include "link/Crc16.h"

#include <cstring>

namespace lumora::test {

namespace {

// Big-endian: 0x01020304 is appended as 01 02 03 04.
void put32(QByteArray& b, uint32_t v)
{
    b.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}
void put16(QByteArray& b, uint16_t v)
{
    b.append(char(v >> 8)).append(char(v));
}
void putFloat(QByteArray& b, float f)
{
    uint32_t v;
    // memcpy copies the float's bit pattern into the integer without pointer punning; 1.0f goes
    // out as 3F 80 00 00.
    std::memcpy(&v, &f, 4);
    put32(b, v);
}
void putText(QByteArray& b, const QByteArray& text, int width)
{
    // Fixed width: longer text is cut and shorter text is padded with NUL bytes, so "AB" at width
    // 4 becomes 'A','B',0,0.
    QByteArray t = text.left(width);
    t.append(QByteArray(width - t.size(), '\0'));
    b.append(t);
}

// Bytes 2..43 of a sample header: time, then the 38 bytes of the record.
QByteArray sampleFields(const NereonSimulator::Sample& s)
{
    QByteArray b;
    // Each sample's time moves on by its index: seconds 100 and sample 2 give 102.
    put32(b, uint32_t(s.seconds + s.sampleIndex));
    putFloat(b, 12.5f + float(s.channel));     // temperature
    putFloat(b, 11.75f);                       // voltage
    putFloat(b, 3.25f + float(s.sampleIndex)); // depth
    put16(b, uint16_t(int16_t(s.process)));
    put16(b, 1);                                                      // averaged
    putFloat(b, 1.0f);                                                // scale
    putFloat(b, 100.0f);                                              // Do
    putFloat(b, 0.5f);                                                // Dt
    // A zero integration time falls back to 64 per channel: channel 0 gives 64 and channel 2 gives
    // 192.
    put32(b, s.intTime ? s.intTime : uint32_t(64 * (s.channel + 1))); // integration time
    put16(b, 1);                                                      // first pixel
    put16(b, 1);                                                      // pixel increment
    // The explicit values decide the pixel count when there are any, otherwise `pixels` does;
    // `valueBlock` uses the same rule, so the header's count matches the values that follow.
    put16(b, uint16_t(s.values.empty() ? s.pixels : int(s.values.size())));
    return b;
}

QByteArray numberText(float v)
{
    // Nine significant digits are enough for a float to read back unchanged, and 'g' drops
    // trailing zeros, so 11.75f prints as "11.75".
    return QByteArray::number(double(v), 'g', 9);
}

} // namespace

float NereonSimulator::countValue(int channel, int sample, int pixel)
{
    // A deterministic count for checking: channel 1, sample 2 and pixel 100 give 2000 + 20 + 100 %
    // 97 = 2023.
    return float((channel + 1) * 1000 + sample * 10 + pixel % 97);
}

QByteArray NereonSimulator::channelHeaderFrame(const Sample& s)
{
    QByteArray b("\x0C\xC0", 2);
    putText(b, s.modelCode, 4);
    putText(b, s.serial, 12);
    b.append(char(s.channel));
    b.append(char(1)); // Boxcar
    put16(b, uint16_t(s.filterWidth));
    putText(b, "NX0042.CAL", 12);
    putText(b, s.channelName, 8);
    putText(b, s.units, 12);
    put32(b, uint32_t(350 * 640));  // wave0 = 350
    put32(b, uint32_t(3 * 655360)); // wave1 = 3
    put32(b, 0);                    // wave2
    putFloat(b, 0.25f);             // depth offset
    putFloat(b, 1.5f);              // depth coefficient
    // The channel header carries the same 42 sample bytes as a sample header, after its own
    // channel fields.
    b.append(sampleFields(s));
    return b;
}

QByteArray NereonSimulator::sampleHeaderFrame(const Sample& s)
{
    return QByteArray("\x0F\xF0", 2) + sampleFields(s);
}

QByteArray NereonSimulator::valueBlock(const Sample& s, bool crc, uint16_t crcStart)
{
    QByteArray b;
    const int pixels = s.values.empty() ? s.pixels : int(s.values.size());
    for (int p = 0; p < pixels; ++p) {
        const float v = s.values.empty() ? countValue(s.channel, s.sampleIndex, p) : s.values[size_t(p)];
        // Processes 0 and 1 send each value as a 16-bit integer, truncated through int16_t, and
        // the others send 4-byte floats; 3 pixels at process 0 make 6 bytes, or 8 with the CRC.
        if (s.process <= 1)
            put16(b, uint16_t(int16_t(v)));
        else
            putFloat(b, v);
    }
    if (crc)
        put16(b, crc16(b.constData(), int(b.size()), crcStart));
    return b;
}

QByteArray NereonSimulator::binaryCrcFrame(const Sample& s)
{
    const QByteArray header = channelHeaderFrame(s);
    // The value block's CRC is seeded with the CRC of the whole header, so the appended check
    // depends on both the header bytes and the value bytes.
    return header + valueBlock(s, true, crc16(header.constData(), int(header.size()), 0));
}

QByteArray NereonSimulator::asciiSample(const Sample& s)
{
    // The text lines end in CR LF, as the binary form's two leading lines do.
    QByteArray b = s.modelCode + "," + s.serial + "\r\n";
    b += "Channel " + QByteArray::number(s.channel + 1) + " " + s.channelName + " " + s.units + "\r\n";
    b += QByteArray::number(s.seconds + s.sampleIndex) + "," + numberText(12.5f + float(s.channel))
        + ",11.75," + numberText(3.25f + float(s.sampleIndex)) + "," + QByteArray::number(s.process)
        + ",1,1,100,0.5," + QByteArray::number(64 * (s.channel + 1)) + ",1,1," + QByteArray::number(s.pixels)
        + ",\r\n";
    QList<QByteArray> values;
    for (int p = 0; p < s.pixels; ++p)
        values << numberText(countValue(s.channel, s.sampleIndex, p));
    // The values are comma-separated on one line, for example "1000,1001,1002".
    b += values.join(',') + "\r\n";
    return b;
}

QByteArray NereonSimulator::binarySample(const Sample& s)
{
    QByteArray b = s.modelCode + "," + s.serial + "\r\n";
    b += "Channel " + QByteArray::number(s.channel + 1) + " " + s.channelName + " " + s.units + "\r\n";
    // After the two text lines come the short sample header, without channel fields, and a value
    // block without a CRC.
    return b + sampleHeaderFrame(s) + valueBlock(s, false, 0);
}

} // namespace lumora::test
