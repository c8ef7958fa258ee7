#!/bin/sh
# The software-centre metadata passes both of Debian's validators offline:
# appstreamcli (pedantic, its one remark the reserved top-level domain
# "invalid" of the id) and appstream-util's relaxed check. Needs the Debian
# packages appstream and appstream-util; without them the test is skipped
# (exit 77), and under CI=true it fails instead.
# Usage: metainfo.sh METAINFO.xml
set -eu
metainfo=$1
for tool in appstreamcli appstream-util; do
    if ! command -v "$tool" >/dev/null; then
        [ "${CI:-}" != true ] || { echo "$tool is not installed, and CI=true" >&2; exit 1; }
        echo "skipped: $tool is not installed" >&2
        exit 77
    fi
done
report=$(appstreamcli validate --pedantic --no-net --no-color "$metainfo") || { echo "$report"; exit 1; }
echo "$report"
if echo "$report" | grep '^[EWIP]:' | grep -qv ' cid-maybe-not-rdns$'; then
    echo "the metainfo draws remarks other than cid-maybe-not-rdns" >&2
    exit 1
fi
appstream-util validate-relax --nonet "$metainfo"
