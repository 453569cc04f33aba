#!/bin/sh
# Example power script: copy it to a "scripts" folder beside the lum-server executable
# (or to scripts/linux/) and edit it to run your own sleep command. A script that exits with 0
# replaces the built-in command; any other status falls through to the next attempt.
#
# Example: log the request and leave the built-in command to do the work.
logger -t lum-server "sleep requested from a phone"
exit 1
