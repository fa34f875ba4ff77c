#!/usr/bin/env bash
# Checks the order of the engine's folders (see tests/layers.py).
exec python3 "$(dirname "$0")/layers.py" "$@"
