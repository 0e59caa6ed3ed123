#!/usr/bin/env bash
# The manual pages of the build render with man, at a terminal's 80 columns, without a word on
# the standard error (man --warnings: groff's warnings about the page's requests), and hold
# the sections a manual page is looked up by.
#   man_pages_test.sh <folder of the pages>
set -uo pipefail
folder=$1
failed=0
for page in "$folder"/fleetlinkd.8 "$folder"/fleetlinkd-settings.5; do
    if [ ! -s "$page" ]; then
        echo "man_pages_test: $page is missing"; failed=1; continue
    fi
    warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    if [ -n "$warnings" ]; then
        echo "man_pages_test: $page: $warnings"; failed=1
    fi
    text=$(MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null)
    for section in NAME DESCRIPTION; do
        grep -q "^$section\$" <<<"$text" || { echo "man_pages_test: $page has no $section"; failed=1; }
    done
done
exit "$failed"
