#!/usr/bin/env python3
"""Writes the expected data files of the round-trip tests from first
principles (printf formats, 32-bit float values), independently of the C++
writers. Run it from this folder after changing the test records."""
import struct

def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]

CR = '\r'
records = [
    dict(time=45000.5, temp=12.345, intTime=64, note='ok', values=[1.0, 2.5, 0.000123456]),
    dict(time=45000.75, temp=-1.5, intTime=128, note='two\rlines\nhere', values=[3.25, -0.5, 1e6]),
    dict(time=45001.0, temp=0.005, intTime=4294967295, note='', values=[2.675, 1.005, 123456.5]),
]
wavelengths = [400.0, 450.5, 500.25]

def processed(values):
    return [f32(f32(v) * f32(2.0)) for v in values]

def header(header_only):
    lines = ['[Header]', 'Lumora Version= 1.1', 'Data Source=NX0123', 'Serial=NX0123', 'Channel=A',
             'Data Type=Radiance', 'Time Format=1899', 'Process=2', 'Wavelengths=3']
    if not header_only:
        lines += ['[ColumnHeadings]',
                  ','.join(['Time', 'Temperature', 'IntTime', 'Note'] + ['%.1f' % f32(w) for w in wavelengths]),
                  '[Data]']
    return ''.join(line + CR for line in lines)

def note(text):
    return text.replace('\r', ' ').replace('\n', ' ')

def line(r):
    cells = ['%lf' % r['time'], '%.2f' % f32(r['temp']), '%d' % r['intTime'], note(r['note'])]
    cells += ['%.5g' % v for v in processed(r['values'])]
    return ','.join(cells) + CR

def transposed(delimiter, max_columns):
    out = header(True)
    per_block = len(records) if max_columns < 1 else max(max_columns, 2) - 1
    for start in range(0, len(records), per_block):
        block = records[start:start + per_block]
        out += CR + '[Transposed Data]' + CR
        out += 'Time' + ''.join(delimiter + '%lf' % r['time'] for r in block) + CR
        out += 'Temperature' + ''.join(delimiter + '%.2f' % f32(r['temp']) for r in block) + CR
        out += 'IntTime' + ''.join(delimiter + '%d' % r['intTime'] for r in block) + CR
        out += 'Note' + ''.join(delimiter + note(r['note']) for r in block) + CR
        for e, w in enumerate(wavelengths):
            out += '%.1f' % f32(w) + ''.join(delimiter + '%.5g' % processed(r['values'])[e] for r in block) + CR
    return out

def write(name, text):
    with open(name, 'wb') as f:
        f.write(text.encode('latin-1'))

write('three_records.DAT', header(False) + ''.join(line(r) for r in records))
write('three_records.DTT', transposed(',', 0))
write('three_records_tab3.DTT', transposed('\t', 3))
