#!/usr/bin/env bash
# Kill series: a solver ended with kill -9 at random moments, again and again on one project,
# then `nelto show`, `nelto show --copy` and the next run of the solver on what it left.
# A project is lost when neither show nor the next run can open it. Not a test (it runs for
# minutes); run it on a release build:
#
#   bench/kill_series/kill_series.sh BUILD_DIR [SOLVER [KILLS]]
#
# SOLVER: korva, flow2d, les3d or all (the default); KILLS per solver, 100 by default.
# The moment of a kill is drawn at millisecond steps from the run's first change of the file
# (its record guard naming it), KILL_FROM_MS to KILL_TO_MS later (by default 0 to a time that
# covers the set-up and many records), so that some fall inside a flush. `KILL_TO_MS=150 ...
# les3d` kills inside les3d's set-up: the removal of the earlier results, the 3-D grid and
# the first records. Prints one line per kill and the figures per solver. With KEEP_FILES=DIR
# the files a kill left unopenable are copied there.
set -u
build=$(cd "${1:?usage: kill_series.sh BUILD_DIR [SOLVER [KILLS]]}" && pwd)
which=${2:-all}
kills=${3:-100}
root=$(cd "$(dirname "$0")/../.." && pwd)
export OMP_NUM_THREADS=1
work=$(mktemp -d /tmp/kill_series.XXXXXX)
# A descriptor that never has data: `read -t` on it is a pause without a program started.
exec {idle}<> <(:)
trap 'rm -rf "$work"' EXIT

# The case of each solver: an example with records close together, so that a kill meets one.
make_case() {
  local solver=$1 dir=$2
  case $solver in
    korva)
      cp "$root"/examples/korva_basin.tpo "$root"/examples/korva_basin_faults.txt "$dir"/
      sed -e 's/^Maxstp = .*/Maxstp = 20000/' -e 's/^Interval = .*/Interval = 20/' \
          -e 's/^ni = .*/ni = 41/' -e 's/^nj = .*/nj = 31/' \
          -e 's/^x = .*/x = { start = 143.5, step = 0.03333333333333333 }/' \
          -e 's/^y = .*/y = { start = 38.0, step = 0.03333333333333333 }/' \
          "$root"/examples/korva_basin.toml > "$dir"/case.toml ;;
    flow2d)
      cp "$root"/examples/flow2d_basin_depth.txt "$root"/examples/flow2d_basin_elevation.txt "$dir"/
      sed -e 's/^END_TIME = .*/END_TIME = 600.0/' -e 's/^NELTO_STR_TIME = .*/NELTO_STR_TIME = 1.0/' \
          -e 's/^NELTO_DLT_TIME = .*/NELTO_DLT_TIME = 1.0/' \
          "$root"/examples/flow2d_basin.toml > "$dir"/case.toml ;;
    les3d)
      cp "$root"/examples/les3d_dunes_bed.txt "$dir"/
      sed -e 's/^endtimeItm = .*/endtimeItm = 1.0/' -e 's/^OTimeItm = .*/OTimeItm = 0.02/' \
          "$root"/examples/les3d_dunes.toml > "$dir"/case.toml ;;
  esac
}

# Longest delay of a kill after the run's first change, in ms: les3d's set-up takes about
# 100 ms and a record about 70 ms; korva's whole run about 3 s, flow2d's longer.
max_delay() {
  case $1 in
    les3d) echo 1000 ;;
    korva) echo 2500 ;;
    *) echo 1500 ;;
  esac
}

series() {
  local solver=$1 dir="$work/$1"
  mkdir -p "$dir" && make_case "$solver" "$dir" && cd "$dir" || return 1
  "$build/host/nelto" make case.toml -o p.cgn > /dev/null || return 1
  local lost=0 show_failed=0 copy_failed=0 run_failed=0 grown=0 restored=0 settled=0
  local shown_from_backup=0 records_lost=0 signals=0 inside=0
  local delay_max
  delay_max=$(max_delay "$solver")
  for k in $(seq "$kills"); do
    local from=${KILL_FROM_MS:-0}
    local delay=$(( from + (RANDOM * 32768 + RANDOM) % (${KILL_TO_MS:-$delay_max} - from) ))
    "$build/$solver/$solver" p.cgn > run.out 2> run.err < /dev/null &
    local pid=$!
    # Shell built-ins only while the moment is near: a program started per poll or for the
    # pause can take tens of milliseconds on a loaded machine.
    local want line changed=0 start=$SECONDS
    printf -v want '%010d' "$pid"
    while [ $((SECONDS - start)) -lt 30 ]; do
      if IFS= read -r line 2> /dev/null < p.cgn.records && [ "${line:21:10}" = "$want" ]; then
        changed=1
        break
      fi
      kill -0 "$pid" 2> /dev/null || break
    done
    [ "$changed" = 1 ] && inside=$((inside + 1))
    local pause
    printf -v pause '%d.%03d' $((delay / 1000)) $((delay % 1000))
    read -r -t "$pause" -u "$idle"
    kill -9 "$pid" 2> /dev/null
    wait "$pid" 2> /dev/null
    local rc=$?
    # What the run met when it opened the file the last kill left.
    grep -q 'grown to that end' run.err && grown=$((grown + 1))
    grep -q 'is put back' run.err && restored=$((restored + 1))
    grep -q 'stopped inside a record' run.err && settled=$((settled + 1))
    if [ "$rc" -ne 137 ] && [ "$rc" -ne 0 ]; then
      run_failed=$((run_failed + 1))
      echo "  kill $k: the run before it failed (exit $rc): $(tail -2 run.err | tr '\n' ' ')"
    fi
    local guard complete=""
    guard=$(cat p.cgn.records 2> /dev/null)
    [ -n "$guard" ] && [ $(( 10#${guard:19:1} % 2 )) -eq 1 ] && complete=$((10#${guard:32:10}))
    local out show_rc copy_rc
    out=$("$build/host/nelto" show p.cgn 2> show.err); show_rc=$?
    "$build/host/nelto" show p.cgn --copy view.cgn > /dev/null 2> copy.err; copy_rc=$?
    [ "$show_rc" -gt 128 ] || [ "$copy_rc" -gt 128 ] && signals=$((signals + 1))
    if grep -q 'shown instead' show.err; then
      shown_from_backup=$((shown_from_backup + 1))
      echo "    show: $(tr '\n' ' ' < show.err)"
      [ -n "${KEEP_FILES:-}" ] && cp p.cgn "$KEEP_FILES/unopenable_${solver}_$k.cgn"
    fi
    local records
    records=$(echo "$out" | sed -n 's/^Records: //p')
    if [ "$show_rc" -ne 0 ]; then show_failed=$((show_failed + 1)); fi
    if [ "$copy_rc" -ne 0 ]; then copy_failed=$((copy_failed + 1)); fi
    if [ -n "$complete" ] && [ -n "$records" ] && [ "$records" -lt "$complete" ]; then
      records_lost=$((records_lost + 1))
    fi
    echo "  kill $k at ${delay} ms: guard ${guard:-none}; show exit $show_rc, records ${records:--}; copy exit $copy_rc"
    [ "$show_rc" -ne 0 ] && echo "    show: $(tr '\n' ' ' < show.err)"
    # The project is lost when the next run cannot open it either.
    if [ "$show_rc" -ne 0 ]; then
      "$build/$solver/$solver" p.cgn > again.out 2> again.err < /dev/null &
      local again=$!
      sleep 1
      if kill -0 "$again" 2> /dev/null; then kill -9 "$again"; fi
      wait "$again" 2> /dev/null
      if grep -qi 'it is not opened\|open error' again.err again.out; then
        lost=$((lost + 1))
        echo "    LOST: $(tr '\n' ' ' < again.err)"
        cp p.cgn "$work/lost_${solver}_$k.cgn"
        "$build/host/nelto" make case.toml -o p.cgn > /dev/null
        rm -f p.cgn.records p.cgn.backup
      fi
    fi
  done
  echo "$solver: $kills kills, $inside of them after the run's first change of the file; projects lost $lost; show failed $show_failed, --copy failed $copy_failed, ended by a signal $signals; a run failed $run_failed; shown from the copy before the run $shown_from_backup; at the next open: grown to the recorded end $grown, copy put back $restored, counts settled $settled; show listed fewer records than the guard's complete count $records_lost"
  cd "$work" || return 1
}

case $which in
  all) for s in korva flow2d les3d; do series "$s"; done ;;
  korva | flow2d | les3d) series "$which" ;;
  *) echo "unknown solver $which" >&2; exit 2 ;;
esac
