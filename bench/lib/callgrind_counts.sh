# Reading a callgrind dump as instructions per call, for the *_instructions.sh scripts. Source it;
# it defines functions only.

# Annotates DUMP inclusively into WORK/inclusive.txt and sets `total` (all instructions) and
# `calls` (CALLS) for the functions below.
read_callgrind_dump() {  # dump work calls
  callgrind_annotate --threshold=100 --inclusive=yes "$1" >"$2/inclusive.txt" 2>/dev/null
  inclusive_file="$2/inclusive.txt"
  calls=$3
  total=$(awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}' "$inclusive_file")
}

# Inclusive instructions of the first function whose name contains PATTERN, per call ("-" when
# no function matches).
per_call() {  # pattern
  awk -v pattern="$1" -v calls="$calls" '
    index($0, pattern) { gsub(",", "", $1); printf "%9.0f", $1 / calls; found = 1; exit }
    END { if (!found) printf "%9s", "-" }' "$inclusive_file"
}

# One line of the report: LABEL and the per-call figure of PATTERN.
print_per_call() {  # label pattern
  printf '%-52s %s\n' "$1" "$(per_call "$2")"
}
