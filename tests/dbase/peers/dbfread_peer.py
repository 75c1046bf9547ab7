"""The dbfread module (Debian python3-dbfread) as the reference reader of the
dBase layer's tests.

  python3 dbfread_peer.py dump DIR TABLE   raw field bytes and memo texts
  python3 dbfread_peer.py read DIR TABLE   values, normalised

dbfread reads every version; it gives live and deleted records as two lists
(each in file order) and decodes text, here as latin-1 so that every byte
comes back as it is. Bytes go out as hex. The normalised values are those of
the other peer scripts: C rstripped hex, N formatted with the field's
decimals, D as YYYYMMDD, L as "T"/"F", M hex; null for an empty value.
"""
import json
import os
import struct
import sys

from dbfread import DBF

ENCODING = 'latin-1'
BLOCK = 512


def open_pair(name):
    """The table read twice: raw field bytes, and parsed values (memo texts)."""
    raw = DBF(name, encoding=ENCODING, raw=True)
    parsed = DBF(name, encoding=ENCODING)
    return raw, parsed


def memo_bytes(table, field, raw_value, text):
    if text is None:
        return None
    data = text.encode(ENCODING)
    if table.header.dbversion != 0x83:
        # dbfread 2.0.7 reads a dBASE IV memo as "length" bytes after the
        # block's 8-byte header, though the length counts that header: the
        # text is only the first length - 8 of them.
        index = int(raw_value)
        with open(table.memofilename, 'rb') as memo:
            memo.seek(index * BLOCK)
            signature, length = struct.unpack('<4sL', memo.read(8))
        data = data[:length - 8]
    return data


def records(raw, parsed, kind):
    pairs = zip(getattr(raw, kind), getattr(parsed, kind))
    for raw_record, parsed_record in pairs:
        yield list(raw_record.values()), list(parsed_record.values())


def dump(name):
    raw, parsed = open_pair(name)
    out = {
        'version': raw.header.dbversion,
        'count': raw.header.numrecords,
        'headerlen': raw.header.headerlen,
        'recordlen': raw.header.recordlen,
        'fields': [{'name': f.name, 'type': f.type, 'length': f.length,
                    'decimals': f.decimal_count} for f in raw.fields],
    }
    for kind in ('records', 'deleted'):
        rows = []
        for raw_values, values in records(raw, parsed, kind):
            memos = []
            for field, raw_value, value in zip(raw.fields, raw_values, values):
                data = memo_bytes(parsed, field, raw_value, value) if field.type == 'M' else None
                memos.append(None if data is None else data.hex())
            rows.append({'raw': [v.hex() for v in raw_values], 'memo': memos})
        out['live' if kind == 'records' else 'deleted'] = rows
    return out


def output_value(table, field, raw_value, value):
    if value is None:
        return None
    if field.type == 'C':
        return value.encode(ENCODING).rstrip(b' ').hex()
    if field.type == 'N':
        return '%.*f' % (field.decimal_count, value)
    if field.type == 'D':
        return value.strftime('%Y%m%d')
    if field.type == 'L':
        return 'T' if value else 'F'
    if field.type == 'M':
        data = memo_bytes(table, field, raw_value, value)
        return data.hex() if data else None
    raise ValueError('no output form for type %r' % field.type)


def read(name):
    raw, parsed = open_pair(name)
    out = {
        'version': raw.header.dbversion,
        'count': raw.header.numrecords,
        'date': parsed.date.strftime('%Y%m%d') if parsed.date else None,
    }
    for kind in ('records', 'deleted'):
        out['live' if kind == 'records' else 'deleted'] = [
            [output_value(parsed, f, r, v) for f, r, v in zip(raw.fields, raw_values, values)]
            for raw_values, values in records(raw, parsed, kind)]
    return out


def main():
    if len(sys.argv) != 4:
        sys.exit('usage: dbfread_peer.py dump|read DIR TABLE')
    command, directory, name = sys.argv[1:]
    os.chdir(directory)
    if command == 'dump':
        result = dump(name)
    elif command == 'read':
        result = read(name)
    else:
        sys.exit('unknown command %s' % command)
    json.dump(result, sys.stdout, sort_keys=True)
    sys.stdout.write('\n')


if __name__ == '__main__':
    main()
