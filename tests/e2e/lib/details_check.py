# --json --details read back: see DETAILS_CHECK in details.bash.
import json, sys
plain_file, doc_file, want_file = sys.argv[1:4]
fails = []
raw = open(doc_file, "rb").read()
try:
    raw.decode("ascii")
except UnicodeDecodeError as e:
    fails.append("not ASCII: %s" % e)
doc = json.loads(raw)
plain = json.load(open(plain_file))
want = json.load(open(want_file))
keys = ["manufacturer", "model", "revision", "imei", "imsi", "sim", "creg",
        "cereg", "operator", "iccid"]
ports, plain_ports = doc.get("ports", []), plain.get("ports", [])
if len(ports) != len(want) or len(plain_ports) != len(want):
    fails.append("%d and %d records, %d expected" %
                 (len(ports), len(plain_ports), len(want)))
for record, without, expected in zip(ports, plain_ports, want):
    name = record.get("name")
    if list(record) != list(without) + ["details"]:
        fails.append("%s: keys %s" % (name, list(record)))
    for key in without:
        if record.get(key) != without[key]:
            fails.append("%s: %s is %r, without --details %r" %
                         (name, key, record.get(key), without[key]))
    got = record.get("details")
    if expected is None or got is None:
        if got != expected:
            fails.append("%s: details %r, expected %r" % (name, got, expected))
        continue
    if list(got) != keys:
        fails.append("%s: details' keys %s" % (name, list(got)))
    for key in keys:
        if got.get(key) != expected.get(key):
            fails.append("%s: details.%s is %r, expected %r" %
                         (name, key, got.get(key), expected.get(key)))
for f in fails:
    print(f)
sys.exit(1 if fails else 0)
