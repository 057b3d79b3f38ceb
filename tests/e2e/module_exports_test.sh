#!/usr/bin/env bash
# The module's dynamic symbols: it defines only its _make_ factories (and _gobble_ twins,
# should one ever be exported). Any other name it exported (an ACE, Boost or standard library
# instantiation, a host template) would take part in the servant's symbol binding. Every
# name it needs must still be found in the libraries it links.
#   module_exports_test.sh <libvelmoraxvn.so>
set -euo pipefail
lib=$1

symbols=$(nm -D --defined-only "$lib" | awk '{print $NF}')
others=$(grep -vE '^_(make|gobble)_' <<<"$symbols" || true)
if [ -n "$others" ]; then
  echo "FAIL: $lib exports $(wc -l <<<"$others") symbols besides its factories, such as:"
  head -n 20 <<<"$others"
  exit 1
fi
if ! grep -qE '^_make_' <<<"$symbols"; then
  echo "FAIL: $lib exports no _make_ factory"
  exit 1
fi

unresolved=$(ldd -r "$lib" 2>&1 | grep 'undefined symbol' || true)
if [ -n "$unresolved" ]; then
  echo "FAIL: $lib needs names its libraries do not define:"
  head -n 20 <<<"$unresolved"
  exit 1
fi
echo "ok: $lib exports $(wc -l <<<"$symbols") factories and nothing else"
