#!/bin/bash
# Times ruvhost in each output mode on the made-up files of make_hostile at
# two sizes, and prints a table: wall time (the fastest of HOSTILE_RUNS runs)
# and peak memory at each size, and the ratio of the times (a ratio far above
# the ratio of the sizes means something grows faster than the input).
#   host/hostile/measure.sh BUILD_DIR [SMALL_BYTES BIG_BYTES [SHAPE...]]
# BUILD_DIR holds ruvhost and the module, and host/hostile/make_hostile
# (ninja make_hostile). HOSTILE_TIMEOUT: seconds a run may take (300).
set -u
build=$(cd "$1" && pwd)
small=${2:-1048576}
big=${3:-4194304}
shift $(( $# < 3 ? $# : 3 ))
limit=${HOSTILE_TIMEOUT:-300}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for size in "$small" "$big"; do
    "$build/host/hostile/make_hostile" "$work/$size" "$size" > /dev/null || exit 1
done
shapes=("$@")
if [ ${#shapes[@]} -eq 0 ]; then
    shapes=()
    for f in "$work/$small"/*.3ds; do shapes+=("$(basename "$f" .3ds)"); done
fi
modes=("tree" "--json" "--summary" "--chunks" "--obj" "--obj --copy-textures" "--gltf" "--gltf --glb"
       "--png --size 64" "--png --size 64 --view all")

# Runs one mode on one file HOSTILE_RUNS times (default 3); prints "SECONDS
# PEAK_KB" of the fastest run (or "fail" with the status when ruvhost
# stopped on a signal or the time limit).
run() {
    local best="" i result
    for ((i = 0; i < ${HOSTILE_RUNS:-3}; ++i)); do
        result=$(run_once "$@")
        if [[ $result == fail* ]]; then
            echo "$result"
            return
        fi
        if [ -z "$best" ] || [ "$(echo "${result% *} < ${best% *}" | bc -l)" = 1 ]; then best=$result; fi
    done
    echo "$best"
}

run_once() {
    local file=$1 mode=$2 out="$work/out"
    rm -rf "$out" && mkdir -p "$out"
    local args=()
    case $mode in
    tree) ;;
    --obj*) args=(--obj "$out" ${mode#--obj}) ;;
    --gltf*) args=(--gltf "$out" ${mode#--gltf}) ;;
    --png*) args=(--png "$out/p.png" ${mode#--png}) ;;
    *) args=($mode) ;;
    esac
    local start end status
    start=$(date +%s%N)
    timeout "$limit" /usr/bin/time -f "%M" -o "$work/time" "$build/ruvhost" "${args[@]}" "$file" > /dev/null 2>&1
    status=$?
    end=$(date +%s%N)
    if [ $status -gt 2 ]; then
        echo "fail($status)"
        return
    fi
    printf "%.3f %s\n" "$(echo "($end - $start) / 1000000000" | bc -l)" "$(tail -n 1 "$work/time")"
}

printf "%-18s %-28s %10s %10s %7s %10s %10s\n" shape mode "t_small" "t_big" ratio "kB_small" "kB_big"
for shape in "${shapes[@]}"; do
    for mode in "${modes[@]}"; do
        read -r ts ms <<< "$(run "$work/$small/$shape.3ds" "$mode")"
        read -r tb mb <<< "$(run "$work/$big/$shape.3ds" "$mode")"
        ratio=-
        if [[ $ts != fail* && $tb != fail* ]]; then
            ratio=$(echo "if ($ts < 0.001) 0 else $tb / $ts" | bc -l | xargs printf "%.1f")
        fi
        printf "%-18s %-28s %10s %10s %7s %10s %10s\n" "$shape" "$mode" "$ts" "$tb" "$ratio" "${ms:--}" "${mb:--}"
    done
done
