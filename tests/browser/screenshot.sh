#!/usr/bin/env bash
# Renders a quantrel HTML report in headless Chromium and saves a screenshot of it.
# Usage: tests/browser/screenshot.sh REPORT.html OUT.png [WIDTHxHEIGHT]
# Needs the chromium package (see ./setup). The browser runs with a throw-away profile and
# without network features, so nothing outside the report is fetched or stored.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 REPORT.html OUT.png [WIDTHxHEIGHT]" >&2
  exit 2
fi
report=$1
out=$2
size=${3:-1280x4000}
browser=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$browser" ]; then
  echo "$0: chromium not found (install it with ./setup)" >&2
  exit 1
fi
[ -r "$report" ] || { echo "$0: cannot read $report" >&2; exit 1; }
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
report_url="file://$(cd "$(dirname "$report")" && pwd)/$(basename "$report")"
out_abs="$(cd "$(dirname "$out")" && pwd)/$(basename "$out")"
"$browser" --headless --no-sandbox --disable-gpu --disable-background-networking \
  --disable-component-update --disable-sync --no-first-run --user-data-dir="$profile" \
  --hide-scrollbars --window-size="${size/x/,}" --screenshot="$out_abs" "$report_url" 2>/dev/null
[ -s "$out_abs" ] || { echo "$0: no screenshot written" >&2; exit 1; }
echo "$out_abs"
