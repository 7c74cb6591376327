#!/usr/bin/env bash
# The dunes example run for a long time (default 60 s, a record every 2 s), its dunes at rest
# between side walls for 20 s, and the unforced box (the example's grid with no discharge and
# the bed below the domain) at two step lengths: the long-run behaviour that the tests only
# sample for a second or two.
#
#   bench/les3d_long_run/dunes_long_run.sh BUILD_DIR [END_TIME]
#
# BUILD_DIR is a build folder with les3d and nelto (build/release for figures). Prints the
# exit status of each run and, per record, for the example the largest |VelocityX|, the mean
# VelocityX over the nodes, the largest |VelocityY| (cross-stream) and |VelocityZ|; with
# iPerturbItm = 0 (a flow the same across the channel) as well; for the dunes at rest between
# side walls the same figures, which must stay 0; for the box the mean kinetic energy per unit
# mass of the node velocities, which must fall from record to record.
# One thread by default (OMP_NUM_THREADS), about 3 minutes per run on an idle core.
set -u
build=$(cd "${1:?usage: $0 BUILD_DIR [END_TIME]}" && pwd)
end=${2:-60.0}
here=$(cd "$(dirname "$0")" && pwd)
examples=$here/../../examples
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export OMP_NUM_THREADS=${OMP_NUM_THREADS:-1}

# Per record: "time  max|u|  mean u  max|v|  max|w|  energy" of the node velocities.
records() {
  local project=$1 count
  count=$("$build/host/nelto" show "$project" | awk '/^Records:/ {print $2}')
  for r in $(seq 1 "$count"); do
    for c in X Y Z; do
      "$build/host/nelto" show "$project" --record "$r" --field "Velocity$c" --csv |
        tail -n +2 | cut -d, -f7 > "$work/v$c.txt"
    done
    paste -d' ' "$work/vX.txt" "$work/vY.txt" "$work/vZ.txt" | awk -v r="$r" '
      function abs(x) { return x < 0 ? -x : x }
      { if (abs($1) > mu) mu = abs($1); if (abs($2) > mv) mv = abs($2); if (abs($3) > mw) mw = abs($3)
        su += $1; e += $1 * $1 + $2 * $2 + $3 * $3; n++ }
      END { printf "  record %3d  max|u| %.4f  mean u %.4f  max|v| %.2e  max|w| %.4f  energy %.4e\n",
            r, mu, su / n, mv, mw, 0.5 * e / n }'
  done
}

run_case() {
  local name=$1 case_file=$2
  mkdir -p "$work/$name"
  cp "$case_file" "$work/$name/case.toml"
  cp "$examples/les3d_dunes_bed.txt" "$work/$name/"
  "$build/host/nelto" make "$work/$name/case.toml" -o "$work/$name/p.cgn" > /dev/null
  "$build/les3d/les3d" "$work/$name/p.cgn" > "$work/$name/run.log" 2>&1
  echo "$name: exit status $?"
  grep "ERROR" "$work/$name/run.log"
  records "$work/$name/p.cgn"
}

sed -e "s/^endtimeItm = .*/endtimeItm = $end/" -e "s/^OTimeItm = .*/OTimeItm = 2.0/" \
  "$examples/les3d_dunes.toml" > "$work/dunes.toml"
run_case dunes "$work/dunes.toml"
sed -e "s/^iPerturbItm = .*/iPerturbItm = 0/" "$work/dunes.toml" > "$work/uniform.toml"
run_case "dunes, iPerturbItm 0" "$work/uniform.toml"

# The example's dunes at rest between side walls (no drive, no perturbation): gravity only
# sets the hydrostatic pressure, so every velocity stays 0.
sed -e "s/^endtimeItm = .*/endtimeItm = 20.0/" -e "s/^OTimeItm = .*/OTimeItm = 5.0/" \
  -e "s/^dischargeItm = .*/dischargeItm = 0.0/" -e "s/^InitialItm = .*/InitialItm = 2/" \
  -e "s/^iPerturbItm = .*/iPerturbItm = 0/" -e "s/^yBoundItm = .*/yBoundItm = 1/" \
  "$examples/les3d_dunes.toml" > "$work/rest.toml"
run_case "dunes at rest between side walls" "$work/rest.toml"

for step in 0.01 0.002; do
  sed -e "s/^endtimeItm = .*/endtimeItm = 20.0/" -e "s/^OTimeItm = .*/OTimeItm = 1.0/" \
    -e "s/^dischargeItm = .*/dischargeItm = 0.0/" -e "s/^amplitudeItm = .*/amplitudeItm = 0.1/" \
    -e "s/^timestepItm = .*/timestepItm = $step/" -e 's/^BedItm = .*/BedItm = 0/' \
    "$examples/les3d_dunes.toml" > "$work/box.toml"
  # The bed 0.5 m below the domain: no solid or forcing point.
  mkdir -p "$work/box $step"
  awk '{for (i = 1; i <= NF; i++) $i = -0.5; print}' "$examples/les3d_dunes_bed.txt" \
    > "$work/box $step/bed.txt"
  sed -i 's/les3d_dunes_bed.txt/bed.txt/' "$work/box.toml"
  cp "$work/box.toml" "$work/box $step/case.toml"
  "$build/host/nelto" make "$work/box $step/case.toml" -o "$work/box $step/p.cgn" > /dev/null
  "$build/les3d/les3d" "$work/box $step/p.cgn" > "$work/box $step/run.log" 2>&1
  echo "unforced box, step $step s: exit status $?"
  records "$work/box $step/p.cgn"
done
