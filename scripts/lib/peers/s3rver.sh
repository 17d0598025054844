# Sourced by scripts/lib/test-session and bench-session: starts the S3-compatible server the upload
# tests and benchmarks talk to.
# Needs $root and $session; appends the server's pid to $pids and exports where it listens.
s3rver_start() {
  local dir="$root/.deps/s3rver"
  if ! command -v node >/dev/null 2>&1 || [ ! -d "$dir/node_modules/@20minutes/s3rver" ]; then
    echo "s3rver: not installed (run scripts/deps); the S3 server tests will be skipped" >&2
    return 0
  fi
  local data="$session/s3rver" portfile="$session/s3rver.port"
  mkdir -p "$data"
  local bucket="glimra-test" access="GLIMRATESTACCESSKEY" secret="glimra/test+secret/0123456789"
  node "$root/scripts/lib/peers/s3rver.js" "$dir" "$data" "$bucket" "$access" "$secret" "$portfile" \
    >"$session/s3rver.log" 2>&1 &
  local pid=$!
  pids="$pids $pid"
  local i
  for i in $(seq 1 100); do
    if [ -s "$portfile" ]; then
      local port; port="$(cat "$portfile")"
      if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        export GLIMRA_TEST_S3_ENDPOINT="http://127.0.0.1:$port"
        export GLIMRA_TEST_S3_BUCKET="$bucket" GLIMRA_TEST_S3_ACCESS="$access" GLIMRA_TEST_S3_SECRET="$secret"
        return 0
      fi
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "s3rver: did not start:" >&2
  cat "$session/s3rver.log" >&2
  return 0
}
s3rver_start
