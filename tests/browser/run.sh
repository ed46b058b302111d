#!/bin/sh
# Runs the browser test of the audit page (html_report.test.mjs) with node;
# the arguments are passed on. Without node the test is skipped (status 77),
# except under CI=true, where it fails.
if ! command -v node >/dev/null 2>&1; then
  echo "node is not installed: the browser test cannot run"
  if [ "$CI" = true ]; then
    echo "CI=true: the browser test must run, so this fails"
    exit 1
  fi
  exit 77
fi
exec node "$(dirname "$0")/html_report.test.mjs" "$@"
