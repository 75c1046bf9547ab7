"""The python-dbf module (Debian python3-dbf) as a peer of the dBase layer's
tests.

  python3 pydbf_peer.py make DIR RECIPE   writes the table of a recipe in DIR
  python3 pydbf_peer.py read DIR TABLE    prints the table's records as JSON

python-dbf writes dBASE III tables only (03h, or 83h once there is a memo
field) and reads only those two versions. Text goes through cp437 both ways,
which maps every byte, so values keep their bytes. Output values are
normalised as in the other peer scripts: C rstripped hex, N formatted with the
field's decimals, D as YYYYMMDD, L as "T"/"F", M hex; null for an empty value.
"""
import datetime
import json
import os
import sys

import dbf

CODEPAGE = 'cp437'


def input_value(field, value):
    if value is None:
        return None
    text = bytes.fromhex(value)
    kind = field['type']
    if kind in 'CM':
        return text.decode(CODEPAGE)
    if kind == 'N':
        return float(text) if field['decimals'] else int(text)
    if kind == 'D':
        return datetime.date(int(text[0:4]), int(text[4:6]), int(text[6:8]))
    if kind == 'L':
        return text[:1] in (b'T', b't', b'Y', b'y')
    raise ValueError('no python-dbf value for type %r' % kind)


def field_spec(field):
    if field['type'] == 'C':
        return '%s C(%d)' % (field['name'], field['length'])
    if field['type'] == 'N':
        return '%s N(%d,%d)' % (field['name'], field['length'], field['decimals'])
    return '%s %s' % (field['name'], field['type'])


def make(recipe):
    fields = recipe['fields']
    table = dbf.Table(recipe['table'], '; '.join(field_spec(f) for f in fields),
                      dbf_type='db3', codepage=CODEPAGE)
    table.open(dbf.READ_WRITE)
    for record in recipe['records']:
        table.append(tuple(input_value(f, v) for f, v in zip(fields, record['values'])))
        if record['deleted']:
            dbf.delete(table[-1])
    table.close()


def output_value(kind, decimals, value):
    if value is None:
        return None
    if kind == 'C':
        return value.encode(CODEPAGE).rstrip(b' ').hex()
    if kind == 'N':
        return '%.*f' % (decimals, value)
    if kind == 'D':
        return value.strftime('%Y%m%d')
    if kind == 'L':
        return 'T' if value else 'F'
    if kind == 'M':
        return value.encode(CODEPAGE).hex() if value else None
    raise ValueError('no output form for type %r' % kind)


def read(name):
    table = dbf.Table(name, codepage=CODEPAGE)
    table.open(dbf.READ_ONLY)
    try:
        info = [table.field_info(n) for n in table.field_names]
        kinds = [chr(i[0]) for i in info]
        records = []
        for record in table:
            records.append({
                'deleted': bool(dbf.is_deleted(record)),
                'values': [output_value(k, i[2], record[n])
                           for n, (k, i) in enumerate(zip(kinds, info))],
            })
        return {'version': table._meta.header.version, 'count': len(table), 'records': records}
    finally:
        table.close()


def main():
    if len(sys.argv) != 4:
        sys.exit('usage: pydbf_peer.py make|read DIR ARG')
    command, directory, arg = sys.argv[1:]
    os.chdir(directory)
    if command == 'make':
        with open(arg) as f:
            make(json.load(f))
    elif command == 'read':
        json.dump(read(arg), sys.stdout, sort_keys=True)
        sys.stdout.write('\n')
    else:
        sys.exit('unknown command %s' % command)


if __name__ == '__main__':
    main()
