#!/usr/bin/env python3
"""apk's spelling of the tool's version (scripts/lib/openwrt_packages.py),
case by case; each result in apk's grammar (digits, an optional _pN
suffix, an optional ~commit, no hyphen); and what makes no version refused.

    apk_version_test.py SOURCE_DIR
"""
import os
import re
import sys

sys.path.insert(0, os.path.join(sys.argv[1], "scripts", "lib"))
from openwrt_packages import apk_version  # noqa: E402

CASES = [
    # SMSPROBE_VERSION       apk's version
    ("1.0.0", "1.0.0"),
    ("1.0.0-3-gabc1234", "1.0.0_p3~abc1234"),
    ("2.10.3-1-gdeadbee", "2.10.3_p1~deadbee"),
    ("1.0.0-1000-gffffff0", "1.0.0_p1000~ffffff0"),
]
REFUSED = ["", "1.0", "v1.0.0", "1.0.0-3", "1.0.0-3-gxyz", "1.0.0 beta"]
APK_GRAMMAR = r"[0-9]+(\.[0-9]+)*(_p[0-9]+)?(~[0-9a-f]+)?"

failures = 0
for version, want in CASES:
    got = apk_version(version)
    ok = got == want and re.fullmatch(APK_GRAMMAR, got)
    print(("ok   " if ok else "FAIL ") + f"{version} -> {got} (want {want})")
    failures += not ok
for bad in REFUSED:
    try:
        got = apk_version(bad)
        print(f"FAIL '{bad}' gave '{got}', not a refusal")
        failures += 1
    except ValueError:
        print(f"ok   '{bad}' is refused")
print("apk_version_test: " + (f"{failures} case(s) failed" if failures
                              else "all cases passed"))
sys.exit(1 if failures else 0)
