#!/usr/bin/env bash
# Runs the substitute host many times with short scripts that end while
# requests, picture transfers and decodes are still under way, several runs at
# once so the machine is loaded, and counts the runs that died (a signal, or a
# sanitizer report). A death at exit is a thread of the module still running
# while the application object goes.
#
#   tools/stress_exit.sh [RUNS] [JOBS] [HOST]
#
# RUNS (2000) runs, JOBS (twice the cores) at a time, of HOST (the release
# build's host, built by `./run host --help` when missing). As root each run
# gets a network namespace of its own, so every one serves the demo API on
# the debug port; otherwise runs go one at a time. Logs of dead runs and any
# core files stay in the folder it prints; it exits 1 when a run died or hung
# (ran past STRESS_RUN_LIMIT seconds, 120 by default).
set -uo pipefail
cd "$(dirname "$0")/.."
runs=${1:-2000}
jobs=${2:-$(( $(nproc) * 2 ))}
host=${3:-build/release/host/kelmoro-host}
if [ ! -x "$host" ]; then
  ./run host --help >/dev/null || exit 2
fi
host=$(realpath "$host")

work=$(mktemp -d /tmp/kelmoro-stress.XXXXXX)
export XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache QT_QPA_PLATFORM=offscreen
isolate=()
if [ "$(id -u)" -eq 0 ] && unshare --net true 2>/dev/null; then
  isolate=(unshare --net sh -c 'ip link set lo up && exec "$0" "$@"')
else
  jobs=1
fi

# A reputation of 12 categories × 10 badges from the demo API, held back by
# each of four delays; a report that is no JSON.
mkdir -p "$work/fixtures"
tags=""
for t in $(seq 1 10); do
  tags+="${tags:+,}{\"tag_id\":$t,\"tag_name\":\"徽章$t\",\"level\":$((t % 4)),\"gray_badge\":\"http://127.0.0.1:8787/demo/badges/${t}_gray.png\",\"light_badge\":\"http://127.0.0.1:8787/demo/badges/${t}_light.png\"}"
done
cats=""
for c in $(seq 1 12); do cats+="${cats:+,}{\"category\":\"分类$c\",\"expert_tags\":[$tags]}"; done
for delay in 0 80 160 250; do
  d=$work/fixtures/$delay/api/v1
  mkdir -p "$d/survey_question"
  echo '{"status": 200, "bodyText": "{not json", "contentType": "application/json"}' >"$d/survey_question/report.json"
  echo "{\"status\": 200, \"delayMs\": $delay, \"body\": {\"error\": 0, \"data\": {\"reputations\": [$cats]}}}" \
    >"$d/reputations.json"
done

# One script per run: the report with its bad reply, the reputation while its
# answer is held back, often the album decoding photos, then back and exit.
script_for() {
  local w1=$((RANDOM % 100)) w2=$((RANDOM % 260)) w3=$((RANDOM % 120)) album=""
  if [ $((RANDOM % 2)) -eq 0 ]; then
    album=',{"open": {"page": "album", "params": {"provider": "p", "needCamera": true, "maxCount": 9, "selectedPath": []}}}'
    album+=",{\"wait\": $w3}"
  fi
  cat <<JSON
{"steps": [
  {"open": {"page": "activity_report", "params": {"fromPage": "stress", "survey_record_id": "279", "template_id": "1", "buildConfig": "debug", "cookie": "c"}}},
  {"wait": $w1},
  {"open": {"page": "prestige", "params": {"fromPage": "stress", "userId": "7", "buildConfig": "debug"}}},
  {"wait": $w2}$album,
  {"back": {}}
]}
JSON
}

one_run() {
  local i=$1 dir=$work/runs/$1 rc
  mkdir -p "$dir"
  script_for >"$dir/script.json"
  local delays=(0 80 160 250)
  (
    cd "$dir" && ulimit -c unlimited &&
      timeout -k 5 "$limit" "${isolate[@]}" "$host" --headless --script "$dir/script.json" --out "$dir" \
        --api-fixtures "$work/fixtures/${delays[$((RANDOM % 4))]}" >"$dir/out.log" 2>"$dir/err.log"
  )
  rc=$?
  if [ $rc -eq 124 ]; then
    echo "hung $i"
  elif [ $rc -ge 128 ] || grep -q -E 'Sanitizer|runtime error:' "$dir/err.log"; then
    echo "death $i rc=$rc"
  elif [ $rc -ne 0 ]; then
    echo "failed $i rc=$rc"
  else
    rm -rf "$dir"
  fi
}
export -f one_run script_for
# A run still going after this many seconds is stopped and counted as hung
# (a wait at exit that never ends is as fatal on a phone as a crash).
limit=${STRESS_RUN_LIMIT:-120}
export work host limit

# The sample photo library is made once, before runs share it.
echo '{"steps": [{"open": {"page": "album", "params": {}}}, {"wait": 200}]}' >"$work/warm.json"
"${isolate[@]}" "$host" --headless --script "$work/warm.json" --out "$work" >/dev/null 2>&1

echo "stress: $runs runs, $jobs at a time, of $host; logs in $work"
results=$work/results.txt
for i in $(seq 1 "$runs"); do
  echo "$i"
done | xargs -P "$jobs" -I{} bash -c "$(declare -p isolate); one_run {}" >"$results"
deaths=$(grep -c '^death' "$results")
hung=$(grep -c '^hung' "$results")
failed=$(grep -c '^failed' "$results")
echo "runs: $runs, deaths: $deaths, hung: $hung, scripts that failed: $failed"
grep -E '^(death|hung|failed)' "$results" | head -n 20
[ "$deaths" -eq 0 ] && [ "$hung" -eq 0 ]
