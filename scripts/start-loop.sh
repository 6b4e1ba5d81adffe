#!/usr/bin/env bash
# Starts the desktop application many times under virtual X servers and counts the starts that end
# badly. A start is good when the main window appears on the display and the program is still
# running a second later (it is then ended with SIGTERM); it is bad when the program ends on its own
# before that, by a signal or with any exit status, when it prints a sanitizer report, or when no
# window appears within a minute. Every bad start keeps its output (standard output and error, and
# the reader's) in OUTPUT_FOLDER/failures/run-N/; the last line gives the counts. A start whose
# accessibility client did not come up is not made, and counted apart.
#
# Each start has a session bus of its own (the program claims its single-instance name there). With
# -a an accessibility client runs on that bus as well: the session's AT-SPI bus is started and
# switched on, and a pyatspi reader walks every application's tree every 50 ms and listens to every
# object event while the program starts (scripts/start-loop/a11y_reader.py).
#
# Usage: scripts/start-loop.sh [-n STARTS] [-j PARALLEL] [-b BUILD_FOLDER] [-a] OUTPUT_FOLDER
#   -n  number of starts (1000)
#   -j  starts run at once, each on a display of its own (2)
#   -b  the build folder whose src/app/ketroconvert is started (build-asan; build it first with
#       cmake --preset asan && cmake --build build-asan --target ketroconvert)
#   -a  with the accessibility client
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$(pwd)"

# One start, run inside its own session bus: start-loop.sh --one RUN_FOLDER BINARY DISPLAY A11Y
if [ "${1:-}" = "--one" ]; then
  run_dir=$2 binary=$3 display=$4 a11y=$5
  export DISPLAY="$display" QT_QPA_PLATFORM=xcb
  # The session's AT-SPI bus puts its socket here: one folder per start, as starts run side by side.
  export XDG_RUNTIME_DIR="$run_dir/runtime"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  reader_pid= launcher_pid=
  if [ "$a11y" = 1 ]; then
    # Starts the session's AT-SPI bus (by D-Bus activation) and tells applications a client is
    # listening, as a screen reader does.
    gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
      --method org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled '<true>' >/dev/null
    launcher_pid=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.GetConnectionUnixProcessID org.a11y.Bus | tr -dc '0-9 ' | awk '{print $NF}')
    /usr/bin/python3 "$repo/scripts/start-loop/a11y_reader.py" >"$run_dir/reader.log" 2>&1 &
    reader_pid=$!
    for _ in $(seq 300); do
      grep -q 'reader ready' "$run_dir/reader.log" 2>/dev/null && break
      kill -0 "$reader_pid" 2>/dev/null || break
      sleep 0.1
    done
  fi
  # Ends what this start began on its session: the reader, and the accessibility bus with the
  # daemons it started (they outlive the session bus otherwise).
  end_session() {
    if [ -n "$reader_pid" ]; then
      kill "$reader_pid" 2>/dev/null || true
      wait "$reader_pid" 2>/dev/null || true
    fi
    if [ -n "$launcher_pid" ]; then
      local children
      children=$(ps -o pid= --ppid "$launcher_pid" 2>/dev/null || true)
      kill "$launcher_pid" $children 2>/dev/null || true
    fi
  }
  if [ "$a11y" = 1 ] && ! grep -q 'reader ready' "$run_dir/reader.log" 2>/dev/null; then
    end_session
    echo "noreader 0" >"$run_dir/outcome"
    exit 0
  fi
  "$binary" >"$run_dir/stdout.log" 2>"$run_dir/stderr.log" &
  app_pid=$!
  outcome=
  for _ in $(seq 600); do
    if ! kill -0 "$app_pid" 2>/dev/null; then
      outcome=ended
      break
    fi
    if xwininfo -root -children 2>/dev/null | grep -q '"Ketro Convert"'; then
      outcome=window
      break
    fi
    sleep 0.1
  done
  if [ "$outcome" = window ]; then
    sleep 1
    kill -0 "$app_pid" 2>/dev/null || outcome=ended
  fi
  status=0
  if [ "$outcome" = ended ]; then
    wait "$app_pid" || status=$?
  else
    kill -TERM "$app_pid" 2>/dev/null || true
    wait "$app_pid" || status=$?
  fi
  end_session
  echo "$outcome $status" >"$run_dir/outcome"
  exit 0
fi

starts=1000 parallel=2 build=build-asan a11y=0
while getopts "n:j:b:a" option; do
  case $option in
    n) starts=$OPTARG ;;
    j) parallel=$OPTARG ;;
    b) build=$OPTARG ;;
    a) a11y=1 ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
out="${1:?usage: scripts/start-loop.sh [-n STARTS] [-j PARALLEL] [-b BUILD_FOLDER] [-a] OUTPUT_FOLDER}"
case $build in
  /*) binary="$build/src/app/ketroconvert" ;;
  *) binary="$repo/$build/src/app/ketroconvert" ;;
esac
[ -x "$binary" ] || { echo "no $binary: build the ketroconvert target first" >&2; exit 2; }
mkdir -p "$out/failures"
out="$(cd "$out" && pwd)"

work="$(mktemp -d)"
xvfb_pids=()
trap 'kill "${xvfb_pids[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT
# One user for the whole loop, as a real user starts the program again and again: the settings and
# the thumbnail cache persist from one start to the next.
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
# Sanitizer reports go to the run's standard error; a start killed by the loop is not a leak.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

displays=()
for slot in $(seq "$parallel"); do
  display=":$((500 + RANDOM % 400))"
  while [ -e "/tmp/.X11-unix/X${display#:}" ]; do display=":$((500 + RANDOM % 400))"; done
  Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pids+=($!)
  for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X${display#:}" ] && break
    sleep 0.1
  done
  displays+=("$display")
done

# worker SLOT: runs starts SLOT, SLOT+parallel, ... on the slot's display.
worker() {
  local slot=$1 run
  for ((run = slot; run <= starts; run += parallel)); do
    local run_dir="$work/runs/run-$run"
    mkdir -p "$run_dir"
    dbus-run-session -- "$0" --one "$run_dir" "$binary" "${displays[$((slot - 1))]}" "$a11y" \
      >"$run_dir/session.log" 2>&1 || true
    read -r outcome status <"$run_dir/outcome" 2>/dev/null || { outcome=none status=-1; }
    rm -rf "$run_dir/runtime"
    if [ "$outcome" = noreader ]; then
      # The accessibility client did not come up: the start was not made.
      cp -r "$run_dir" "$out/failures/" && echo "skipped $run no reader" >>"$out/results"
      rm -rf "$run_dir"
      continue
    fi
    local bad=0
    # 143: ended by the loop's SIGTERM after its window appeared.
    [ "$outcome" = window ] && [ "$status" = 143 ] || bad=1
    grep -qE 'ERROR: (Address|Leak|Thread)Sanitizer|runtime error:' "$run_dir/stderr.log" 2>/dev/null && bad=1
    if [ "$bad" = 1 ]; then
      echo "run $run: $outcome, status $status" >>"$run_dir/outcome"
      cp -r "$run_dir" "$out/failures/"
      echo "bad $run $outcome $status" >>"$out/results"
    else
      echo "good $run" >>"$out/results"
    fi
    rm -rf "$run_dir"
  done
}

: >"$out/results"
workers=()
for slot in $(seq "$parallel"); do
  worker "$slot" &
  workers+=($!)
done
wait "${workers[@]}"
good=$(grep -c '^good' "$out/results" || true)
bad=$(grep -c '^bad' "$out/results" || true)
skipped=$(grep -c '^skipped' "$out/results" || true)
echo "start-loop: $starts starts ($([ "$a11y" = 1 ] && echo with || echo without) accessibility client): $good good, $bad bad, $skipped without a reader"
[ "$bad" = 0 ]
