#!/usr/bin/env bash
# Loads the demo product databases (tests/fixtures/product-demo.sql) into the stand-in on
# 127.0.0.1:1433, logged in as sa, unless master already has the registry table ymzt.
# Usage: scripts/load-demo-data.sh <file holding the sa password>
# The password is read from the file by the loader itself, so it never shows up in a
# command line or the environment of another process.
set -euo pipefail
if [ $# -ne 1 ] || [ ! -r "$1" ]; then
    echo "usage: $0 <sa-password-file>" >&2
    exit 2
fi
cd "$(dirname "$0")/.."

# Debian's python3-tds lives in the system interpreter, not in any pyenv or venv one.
/usr/bin/python3 - "$1" tests/fixtures/product-demo.sql <<'PY'
import re
import sys

import pytds

password_file, script_file = sys.argv[1], sys.argv[2]
with open(password_file, encoding="utf-8") as f:
    password = f.read().strip("\r\n")
with open(script_file, encoding="utf-8") as f:
    # Comment lines are dropped so that each batch is plain statements.
    text = "\n".join(l for l in f.read().splitlines() if not l.lstrip().startswith("--"))
    batches = [b.strip() for b in re.split(r"^\s*GO\s*$", text, flags=re.M | re.I)]

INVALID_OBJECT_NAME = 208

with pytds.connect(server="127.0.0.1", port=1433, database="master", user="sa",
                   password=password, autocommit=True, login_timeout=15) as conn:
    with conn.cursor() as cur:
        try:
            cur.execute("SELECT dbname FROM ymzt")
            cur.fetchall()
            print("Demo data already loaded (master has ymzt).")
            sys.exit(0)
        except pytds.ProgrammingError as e:
            if getattr(e, "number", None) != INVALID_OBJECT_NAME:
                raise
        for batch in batches:
            if batch:
                cur.execute(batch)
print("Demo data loaded: master.ymzt and the tvx_* product databases.")
PY
