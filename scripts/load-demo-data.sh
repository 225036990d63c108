#!/usr/bin/env bash
# Loads the demo product databases (tests/fixtures/product-demo.sql) into the stand-in on
# 127.0.0.1 (port 1433 unless given), logged in as sa, unless master already has the registry
# table ymzt; then fills them with business tables (scripts/generate-demo-business-data.py),
# which takes a minute or two the first time. DBTOOL_DEMO_DATA=settings loads the settings
# rows only.
# Usage: scripts/load-demo-data.sh <file holding the sa password> [port]
# The password is read from the file by the loaders themselves, so it never shows up in a
# command line or the environment of another process.
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ] || [ ! -r "$1" ]; then
    echo "usage: $0 <sa-password-file> [port]" >&2
    exit 2
fi
password_file=$1
port=${2:-1433}
cd "$(dirname "$0")/.."

# Debian's python3-tds lives in the system interpreter, not in any pyenv or venv one.
/usr/bin/python3 - "$password_file" "$port" tests/fixtures/product-demo.sql <<'PY'
import re
import sys

import pytds

password_file, port, script_file = sys.argv[1], int(sys.argv[2]), sys.argv[3]
with open(password_file, encoding="utf-8") as f:
    password = f.read().strip("\r\n")
with open(script_file, encoding="utf-8") as f:
    # Comment lines are dropped so that each batch is plain statements.
    text = "\n".join(l for l in f.read().splitlines() if not l.lstrip().startswith("--"))
    batches = [b.strip() for b in re.split(r"^\s*GO\s*$", text, flags=re.M | re.I)]

INVALID_OBJECT_NAME = 208

with pytds.connect(server="127.0.0.1", port=port, database="master", user="sa",
                   password=password, autocommit=True, login_timeout=60) as conn:
    with conn.cursor() as cur:
        try:
            cur.execute("SELECT dbname FROM ymzt")
            cur.fetchall()
            print("The demo product databases exist already (master has ymzt).")
            sys.exit(0)
        except pytds.ProgrammingError as e:
            if getattr(e, "number", None) != INVALID_OBJECT_NAME:
                raise
        # A product installed on a server with a Chinese default collation keeps its texts
        # in varchar, as it was written for such servers.
        cur.execute("SELECT CONVERT(nvarchar(128), SERVERPROPERTY('Collation'))")
        chinese_server = cur.fetchone()[0].startswith("Chinese")
        for batch in batches:
            if chinese_server and batch.startswith("CREATE TABLE"):
                batch = re.sub(r"\bnvarchar\(", "varchar(", batch)
            if batch:
                cur.execute(batch)
print("Demo data loaded: master.ymzt and the tvx_* product databases.")
PY

case ${DBTOOL_DEMO_DATA:-full} in
    full) /usr/bin/python3 scripts/generate-demo-business-data.py "$password_file" "$port" ;;
    settings) ;;
    *) echo "DBTOOL_DEMO_DATA is full or settings, not '$DBTOOL_DEMO_DATA'" >&2; exit 2 ;;
esac
