# Sourced by the benchmark scripts: quiet_processor prints the processor to
# pin a benchmark's runs to.

# quiet_processor: among the processors this script may run on and those of
# them that were (nearly) idlest over the last two seconds, the one that took
# the fewest interrupts meanwhile: a processor that handles the disk's
# interrupts or many calls from other processors slows a run down by tens of
# per cent at times, though it looks idle. `quiet_processors N` prints the N
# best of them, separated by commas (for a program that runs threads).
quiet_processor() {
  quiet_processors 1
}

quiet_processors() {
  local count=${1:-1}
  local allowed
  allowed=$(taskset -cp $$ | sed 's/.*: //')
  interrupts() {  # processor number and its interrupts so far, a line each
    awk 'NR == 1 { n = NF; next } { for (i = 2; i <= n + 1; i++) if ($i ~ /^[0-9]+$/) sum[i - 2] += $i }
      END { for (c = 0; c < n; c++) print c, sum[c] }' /proc/interrupts
  }
  local before after irq_before irq_after
  before=$(grep '^cpu[0-9]' /proc/stat)
  irq_before=$(interrupts)
  sleep 2
  after=$(grep '^cpu[0-9]' /proc/stat)
  irq_after=$(interrupts)
  paste <(echo "$before") <(echo "$after") <(paste <(echo "$irq_before") <(echo "$irq_after")) | awk -v allowed="$allowed" -v count="$count" '
    BEGIN {
      n = split(allowed, ranges, ",")
      for (i = 1; i <= n; i++) {
        if (split(ranges[i], ends, "-") == 2) { for (c = ends[1]; c <= ends[2]; c++) ok[c] = 1 }
        else ok[ranges[i]] = 1
      }
    }
    {
      c = substr($1, 4)
      if (!(c in ok)) next
      half = (NF - 4) / 2
      idle[c] = ($(half + 5) + $(half + 6)) - ($5 + $6)
      irq[c] = $NF - $(NF - 2)
      if (idle[c] > most_idle) most_idle = idle[c]
    }
    END {
      for (k = 0; k < count; k++) {
        best = ""
        for (c in idle) {
          if (c in taken || idle[c] < 0.95 * most_idle) continue
          if (best == "" || irq[c] < irq[best]) best = c
        }
        if (best == "") {  # fewer quiet ones than asked: the idlest of the rest
          for (c in idle) if (!(c in taken) && (best == "" || idle[c] > idle[best])) best = c
        }
        if (best == "") break
        taken[best] = 1
        list = list (k ? "," : "") best
      }
      print list
    }'
}
