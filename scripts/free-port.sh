# Sourced by the test servers' scripts. free_port sets FREE_PORT to a
# loopback port nobody listens on, below the range the kernel hands out to
# outgoing connections and to listeners on port 0 (the tiers under test):
# a port in that range, found free a moment ago, may be a client's the
# moment after, and a server then fails to start on it, or to start again
# on it after a crash. TAKEN_PORTS lists the ports this script has given
# out already, so that one cluster's nodes never share one.
TAKEN_PORTS=" "
free_port() {
  local low=32768 high lowest=10000 p
  read -r low high </proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || true
  local top=$((low - 1))
  # A kernel handing out nearly every port leaves none below its range.
  if [ "$top" -lt $((lowest + 1000)) ]; then lowest=20000 top=60000; fi
  for _ in $(seq 1 200); do
    p=$((lowest + (RANDOM * 32768 + RANDOM) % (top - lowest + 1)))
    case "$TAKEN_PORTS" in *" $p "*) continue ;; esac
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
      TAKEN_PORTS="$TAKEN_PORTS$p "
      FREE_PORT=$p
      return 0
    fi
  done
  echo "no free loopback port found below $low" >&2
  return 1
}
