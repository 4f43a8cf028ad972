# Shell helpers shared by the load scripts: free ports, waiting for a process to say it is up,
# the fake order service, and process CPU time. Source it; it defines functions (and the
# directory it lives in) only.

bench_lib_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# A port on 127.0.0.1 that nothing listens on right now.
free_loopback_port() {
  node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close();});'
}

# Waits until FILE has a line matching PATTERN, for at most SECONDS. With PID, gives up as soon as
# that process has ended.
wait_for_text() {  # file pattern seconds [pid]
  local i
  for ((i = 0; i < $3 * 20; i++)); do
    grep -q -- "$2" "$1" 2>/dev/null && return 0
    if [ -n "${4:-}" ] && ! kill -0 "$4" 2>/dev/null; then return 1; fi
    sleep 0.05
  done
  return 1
}

# Starts bench/load/fake_order_service.mjs (FAKE_WORKERS workers) with the command prefix given
# (e.g. `taskset -c 2,3`) and sets fake_pid and fake_url. Writes its port to WORK/fake.port.
start_order_service_fake() {  # work [prefix...]
  local work=$1
  shift
  FAKE_WORKERS=${FAKE_WORKERS:-2} "$@" node "$bench_lib_dir/../load/fake_order_service.mjs" >"$work/fake.port" &
  fake_pid=$!
  wait_for_text "$work/fake.port" . 10 "$fake_pid" ||
    { echo "error: the fake order service did not start" >&2; return 1; }
  fake_url="http://127.0.0.1:$(head -n1 "$work/fake.port")"
}

# The CPU time a process has used so far (user + system), in clock ticks.
process_cpu_ticks() {  # pid
  awk '{print $14 + $15}' "/proc/$1/stat"
}

# Stops the processes whose ids are given (empty ones are skipped) and waits for them.
stop_processes() {  # pid...
  local pid
  for pid in "$@"; do
    [ -n "$pid" ] || continue
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
