#!/usr/bin/env bash
# Times /Exam/GetExamPaperResult for one exam of 60 students x 100 questions:
# the exam_results scenario of bench/run.sh alone.
set -euo pipefail
cd "$(dirname "$0")/../.."
exec bench/run.sh exam_results
