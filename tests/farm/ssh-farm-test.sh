#!/usr/bin/env bash
# The README's farm recipe, run word for word (host names apart) over a real ssh
# connection: an sshd of the test's own on two free 127.0.0.1 ports stands for two
# hosts, each port logging into a working folder of its own. The sshd has a throwaway
# host key, accepts one throwaway user key, and is given its configuration on the
# command line; no system ssh setting is read or changed.
#
# Usage: ssh-farm-test.sh SOURCE_ROOT BIN_DIR FIXTURES_DIR
# Checks: every output comes back and plays (ffprobe); the names with spaces, quotes,
# parentheses and Cyrillic letters survive; a broken source makes the recipe's status and
# parallel's count non-zero, the other outputs still arrive, and no host keeps a
# half-written output; the hosts keep nothing of the jobs that came back.
set -uo pipefail

root=${1:?source root}
bin=${2:?bin dir}
fixtures=${3:?fixtures dir}

fail() { echo "FAIL: $*" >&2; exit 1; }

sshd=$(command -v sshd || echo /usr/sbin/sshd)
[ -x "$sshd" ] || fail "sshd is not installed (scripts/install-deps.sh installs openssh-server)"
for tool in ssh ssh-keygen rsync parallel ffprobe; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vemaro-farm.XXXXXX")
sshd_pid=""
cleanup() {
  [ -n "$sshd_pid" ] && kill "$sshd_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A port nothing on 127.0.0.1 answers on.
free_port() {
  local p
  while :; do
    p=$((20000 + RANDOM % 40000))
    (: <"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
  done
}

mkdir -p "$work/keys" "$work/host1" "$work/host2" "$work/control" "$work/config"
ssh-keygen -q -t ed25519 -N '' -f "$work/keys/host" || fail "ssh-keygen"
ssh-keygen -q -t ed25519 -N '' -f "$work/keys/user" || fail "ssh-keygen"
cp "$work/keys/user.pub" "$work/keys/authorized"

# What a host's login runs before the command ssh was given: the programs of this build
# on PATH, the test's settings folder, the sanitizer options of the test run, and the
# host's own working folder.
session_env() {
  local v
  printf 'export PATH=%q:"$PATH" VEMARO_CONFIG_DIR=%q' "$bin" "$work/config"
  for v in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS; do
    [ -n "${!v:-}" ] && printf ' %s=%q' "$v" "${!v}"
  done
}
port1=$(free_port)
port2=$(free_port)
while [ "$port2" = "$port1" ]; do port2=$(free_port); done
cat > "$work/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $port1
Port $port2
HostKey $work/keys/host
PidFile $work/sshd.pid
AuthorizedKeysFile $work/keys/authorized
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
StrictModes no
UsePAM no
Match LocalPort $port1
  ForceCommand $(session_env); cd $work/host1 && eval "\$SSH_ORIGINAL_COMMAND"
Match LocalPort $port2
  ForceCommand $(session_env); cd $work/host2 && eval "\$SSH_ORIGINAL_COMMAND"
EOF
cat > "$work/ssh_config" <<EOF
Host farm1
  HostName 127.0.0.1
  Port $port1
Host farm2
  HostName 127.0.0.1
  Port $port2
Host *
  User $(id -un)
  IdentityFile $work/keys/user
  IdentitiesOnly yes
  BatchMode yes
  StrictHostKeyChecking no
  UserKnownHostsFile /dev/null
  LogLevel ERROR
EOF

# sshd's privilege separation needs its empty folder; a system without a running sshd
# may not have made it yet.
[ -d /run/sshd ] || mkdir -p /run/sshd 2>/dev/null || sudo -n mkdir -p /run/sshd 2>/dev/null
"$sshd" -D -f "$work/sshd_config" -E "$work/sshd.log" &
sshd_pid=$!
export PARALLEL_SSH="ssh -F $work/ssh_config"
for _ in $(seq 100); do
  $PARALLEL_SSH farm1 true 2>/dev/null && $PARALLEL_SSH farm2 true 2>/dev/null && break
  kill -0 "$sshd_pid" 2>/dev/null || break
  sleep 0.1
done
[ "$($PARALLEL_SSH farm1 pwd)" = "$work/host1" ] || { cat "$work/sshd.log" >&2; fail "cannot log into farm1"; }
[ "$($PARALLEL_SSH farm2 pwd)" = "$work/host2" ] || fail "cannot log into farm2"

# The recipe, from the README: host1/host2 become this test's two hosts.
recipe=$(sed -n '/^<!-- farm recipe/,/^<!-- end of farm recipe/p' "$root/README.md" | sed '1d;$d' |
         sed -e 's/^    //' -e 's/\bhost1\b/farm1/g' -e 's/\bhost2\b/farm2/g')
[ -n "$recipe" ] || fail "the README has no farm recipe"

run_recipe() {  # runs the recipe in $work/control over the sources in sources.txt
  (cd "$work/control" && bash -c "$recipe")
}

clips=("two words.mp4" "it's (quoted).mp4" "Привет мир.mp4")
cp "$fixtures/h264_aac.mp4" "$work/control/${clips[0]}"
cp "$fixtures/mpeg4_aac.mp4" "$work/control/${clips[1]}"
cp "$fixtures/h264_aac.ts" "$work/control/${clips[2]%.mp4}.mp4"
printf '%s\n' "${clips[@]}" > "$work/control/sources.txt"

# 1. Every source converted on the hosts, every output back and playing, hosts clean.
run_recipe > "$work/run1.log" 2>&1 || { cat "$work/run1.log" >&2; fail "the recipe failed on good sources"; }
used1=0 used2=0
for c in "${clips[@]}"; do
  out="$work/control/out/${c%.mp4}.mp4"
  [ -f "$out" ] || { cat "$work/run1.log" >&2; fail "no output came back for '$c'"; }
  streams=$(ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$out") || fail "ffprobe '$out'"
  grep -qx video <<<"$streams" && grep -qx audio <<<"$streams" || fail "'$out' lacks a stream: $streams"
done
grep -q '"state":"finished"' "$work/run1.log" || fail "no job reported finished"
for h in host1 host2; do
  left=$(find "$work/$h" -type f -name '*.mp4' | wc -l)
  [ "$left" -eq 0 ] || fail "$h kept $left files of jobs that came back"
done
# Both hosts took part: parallel's transfers leave the working folders' out/ behind.
[ -d "$work/host1/out" ] && [ -d "$work/host2/out" ] || fail "the jobs did not go to both hosts"

# 2. A broken source among good ones.
rm -rf "$work/control/out"
head -c 20000 /dev/urandom > "$work/control/broken (1).mp4"
printf '%s\n' "${clips[0]}" "broken (1).mp4" "${clips[2]}" > "$work/control/sources.txt"
run_recipe > "$work/run2.log" 2>&1 && { cat "$work/run2.log" >&2; fail "the recipe reported success with a broken source"; }
for c in "${clips[0]}" "${clips[2]}"; do
  [ -f "$work/control/out/${c%.mp4}.mp4" ] || { cat "$work/run2.log" >&2; fail "'$c' did not come back"; }
done
[ ! -e "$work/control/out/broken (1).mp4" ] || fail "the broken source has an output"
half=$(find "$work/host1" "$work/host2" -path '*/out/*' -type f | wc -l)
[ "$half" -eq 0 ] || fail "a host kept $half output files"
grep -q '"state":"failed"' "$work/run2.log" || fail "the broken job did not report failed"
# parallel's own exit status counts the failed conversion.
(cd "$work/control" && parallel -S 1/farm1,1/farm2 --transferfile {} \
   vemaro-cli convert -p 2702 --output 'out/{/.}.mp4' --if-exists number --progress none {} \
   ::: "broken (1).mp4" "${clips[0]}" > "$work/run3.log" 2>&1)
status=$?
[ "$status" -eq 1 ] || { cat "$work/run3.log" >&2; fail "parallel's status was $status, not 1 failed job"; }
echo "ssh farm: good and broken batches behave as the README says"
