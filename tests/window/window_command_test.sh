#!/bin/sh
# quorvel-host window, scripted and offscreen, against the local test
# provider: two sample images, one question typed and sent through the
# window, the answer awaited, and a screenshot of the window. Right after
# wait-answer the page must already show the question and the finished
# answer: the screenshot that follows shows what the page shows then.
# With --debug-ui the window's UI log reaches standard error.
#   window_command_test.sh <build folder> <samples folder> <screenshot.png>
set -eu
build="$1"
samples="$2"
screenshot="$3"
work="$(mktemp -d)"
provider=""
trap '[ -n "$provider" ] && kill "$provider" 2>/dev/null; rm -rf "$work"' EXIT

"$build/qvl-fake-provider" --url-file "$work/url" >/dev/null &
provider=$!
for _ in $(seq 100); do [ -s "$work/url" ] && break; sleep 0.1; done
[ -s "$work/url" ] || { echo "the local test provider did not start" >&2; exit 1; }

cat > "$work/script" <<'SCRIPT'
type Is the master light still linear, and what should I do next?
send
wait-answer 120
check-page [].some.call(document.querySelectorAll('#qvl-root .msg.role-user'), function (m) { return m.textContent.indexOf('Is the master light still linear') >= 0; })
check-page [].some.call(document.querySelectorAll('#qvl-root .msg.role-korrin'), function (m) { return m.textContent.indexOf('local test provider') >= 0; }) && !document.querySelector('#qvl-root .streaming-text')
SCRIPT

rm -f "$screenshot"
# Chromium's sandbox does not run as root (CI containers).
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
QT_QPA_PLATFORM=offscreen QVL_API_BASE="$(cat "$work/url")" QVL_MODEL=quorvel-local-test QVL_API_KEY=local \
  "$build/quorvel-host" --config-dir "$work/config" --debug-ui --open "$samples/M42_Light_Ha_0001.fits" \
  window --open "$samples/M42_master_RGB.fits" --script "$work/script" --screenshot "$screenshot" \
  2> "$work/err" || { cat "$work/err" >&2; exit 1; }
[ -s "$screenshot" ] || { echo "no screenshot written" >&2; exit 1; }
grep -q '^\[ui\] StartChatRequest: begin$' "$work/err" || { cat "$work/err" >&2; echo "no UI log on standard error" >&2; exit 1; }
