#!/bin/sh
# vemaro-cli (named by $VEMARO_CLI) as help2man reads it: help2man finds the synopsis
# only in a line that begins with "Usage:", and the program writes "usage:".
set -e
"$VEMARO_CLI" "$@" | sed 's/^usage:/Usage:/'
