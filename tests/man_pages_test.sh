#!/usr/bin/env bash
# The manual pages of the build render with man, at a terminal's 80 columns, without a word on
# the standard error (man --warnings: groff's warnings about the page's requests and about
# characters it cannot show), under the C locale (an ASCII terminal: a character troff cannot
# render there would be left out with a warning) and under a UTF-8 locale, and hold the sections
# a manual page is looked up by.
#   man_pages_test.sh <folder of the pages>
set -uo pipefail
folder=$1
failed=0
# A UTF-8 locale the machine has (C.UTF-8 is built into the C library of every Debian since 11).
utf8=$(locale -a 2>/dev/null | grep -i -m1 -E '^C\.utf-?8$' || echo C.UTF-8)
for page in "$folder"/fleetlinkd.8 "$folder"/fleetlinkd-settings.5; do
    if [ ! -s "$page" ]; then
        echo "man_pages_test: $page is missing"; failed=1; continue
    fi
    for locale in C "$utf8"; do
        warnings=$(LC_ALL=$locale MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
        if [ -n "$warnings" ]; then
            echo "man_pages_test: $page under LC_ALL=$locale: $warnings"; failed=1
        fi
    done
    text=$(LC_ALL=C MANWIDTH=80 man -l "$page" 2>/dev/null)
    sections=(NAME DESCRIPTION FILES "SEE ALSO")
    [ "$(basename "$page")" = fleetlinkd.8 ] && sections+=(OPTIONS "EXIT STATUS")
    for section in "${sections[@]}"; do
        grep -q "^$section\$" <<<"$text" || { echo "man_pages_test: $page has no $section"; failed=1; }
    done
done
exit "$failed"
