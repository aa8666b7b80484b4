#!/usr/bin/env bash
# Upload and download throughput of large files over loopback, and the
# server's peak resident memory: the files scenario of bench/run.sh alone.
#   bench/files/run.sh              100 MB files, 3 rounds
#   BENCH_MB=1000 bench/files/run.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
FILES_MB=${BENCH_MB:-100} exec bench/run.sh files
